/*
 * Builds and reads little-endian record streams for tests. Each record is a 16-bit id, a 16-bit
 * data length and that many data bytes. The record helpers make the data of single records with
 * fixed ids. Stream joins records with their headers, Parse splits bytes back into records, and
 * toString lets QCOMPARE print a record.
 */
#include "BiffRecords.h"

#include <QtTest>
#include <bit>

namespace biff {

// Stops at the first header of fewer than 4 bytes, or data shorter than its length, setting *ok
// false and returning the records read before it. Empty input gives no records and true.
QList<Record> Parse(const QByteArray& bytes, bool* ok) {
    QList<Record> records;
    qsizetype at = 0;
    *ok = true;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) {
            *ok = false;
            break;
        }
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const quint16 id = quint16(p[0] | p[1] << 8);
        const quint16 length = quint16(p[2] | p[3] << 8);
        if (bytes.size() - at - 4 < length) {
            *ok = false;
            break;
        }
        records.append({id, bytes.mid(at + 4, length)});
        at += 4 + length;
    }
    return records;
}

// Low byte first: 0x1234 gives 34 12.
QByteArray Le16(quint16 value) {
    QByteArray bytes;
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
    return bytes;
}

QByteArray Le32(quint32 value) {
    return Le16(quint16(value)) + Le16(quint16(value >> 16));
}

QByteArray Cell(int row, int column, quint16 format) {
    return Le16(quint16(row)) + Le16(quint16(column)) + Le16(format);
}

Record Bof() {
    return {0x0809, Le16(0) + Le16(0x0010) + Le16(0) + Le16(0)};
}

Record Label(int row, int column, const QByteArray& ansi) {
    return {0x0204, Cell(row, column, 0) + Le16(quint16(ansi.size())) + ansi};
}

Record Number(int row, int column, double value) {
    // The double's 64 bits go out low half first, each half little-endian, so all eight bytes are
    // little-endian.
    const quint64 bits = std::bit_cast<quint64>(value);
    return {0x0203, Cell(row, column, 0) + Le32(quint32(bits)) + Le32(quint32(bits >> 32))};
}

Record Rk(int row, int column, quint32 field) {
    return {0x027E, Cell(row, column, 0) + Le32(field)};
}

Record Blank(int row, int column) {
    return {0x0201, Cell(row, column, 0x0017)};
}

Record Eof() {
    return {0x000A, {}};
}

QByteArray Stream(const QList<Record>& records) {
    QByteArray bytes;
    for (const Record& r : records)
        bytes += Le16(r.id) + Le16(quint16(r.data.size())) + r.data;
    return bytes;
}

// QTest finds this through argument-dependent lookup and frees the qstrdup copy; data beyond 64
// bytes is cut and marked with "...".
char* toString(const Record& record) {
    const QByteArray shown = record.data.size() > 64 ? record.data.left(64) + "..." : record.data;
    return qstrdup(QByteArray("0x" + QByteArray::number(record.id, 16) + " [" +
                              QByteArray::number(record.data.size()) + "] " + shown.toHex(' '))
                       .constData());
}

} // namespace biff
