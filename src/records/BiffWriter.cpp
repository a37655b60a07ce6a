/*
 * Writes spreadsheet records to a device in little-endian form. Each Write method fills its
 * record's data in a local buffer. PutCellHeader checks the row and column and stores them with
 * the format in the first six bytes. WriteRecord then sends the identifier, the data length and
 * the data, raising EExportError when the device takes fewer bytes. The writer holds only the
 * device, so it does not enforce the BOF, cells, EOF order.
 */
#include "records/BiffWriter.h"

#include <QIODevice>
#include <QtEndian>
#include <bit>
#include <cstring>

namespace {

constexpr quint16 BofId = 0x0809;
constexpr quint16 LabelId = 0x0204;
constexpr quint16 NumberId = 0x0203;
constexpr quint16 RkId = 0x027E;
constexpr quint16 BlankId = 0x0201;
constexpr quint16 EofId = 0x000A;

constexpr quint16 BlankFormat = 0x0017;
constexpr int CellHeaderSize = 6;

// Windows-1252 bytes 0x80..0x9F. Five of them have no assigned character; the code page maps
// them to and from the C1 controls of the same number, so those round-trip as well.
constexpr char16_t HighBlock[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points below 0x80 and from 0xA0 to 0xFF are the same byte in Windows-1252. Those between
// are looked up in HighBlock, and a match at index i gives byte 0x80 + i.
char AnsiByte(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return char(code);
    for (int i = 0; i < 32; ++i)
        if (HighBlock[i] == code) return char(0x80 + i);
    return '?';
}

void Put16(char* at, quint16 value) {
    qToLittleEndian(value, at);
}

} // namespace

TBiffWriter::TBiffWriter(QIODevice& out) : out_(out) {}

void TBiffWriter::WriteBof() {
    char data[8];
    Put16(data, 0x0000);
    Put16(data + 2, 0x0010);
    Put16(data + 4, 0x0000);
    Put16(data + 6, 0x0000);
    WriteRecord(BofId, data, sizeof data);
}

void TBiffWriter::WriteLabel(int row, int column, const QString& text) {
    // The cut counts bytes, which equal code points here because AnsiText writes one byte for
    // each. Six header bytes plus two length bytes keep the data at most 0xFFFF.
    const QByteArray bytes = AnsiText(text).left(MaxLabelBytes);
    QByteArray data(CellHeaderSize + 2 + bytes.size(), Qt::Uninitialized);
    PutCellHeader(data.data(), row, column, 0);
    Put16(data.data() + CellHeaderSize, quint16(bytes.size()));
    std::memcpy(data.data() + CellHeaderSize + 2, bytes.constData(), size_t(bytes.size()));
    WriteRecord(LabelId, data.constData(), int(data.size()));
}

void TBiffWriter::WriteNumber(int row, int column, double value) {
    char data[CellHeaderSize + 8];
    PutCellHeader(data, row, column, 0);
    qToLittleEndian(std::bit_cast<quint64>(value), data + CellHeaderSize);
    WriteRecord(NumberId, data, sizeof data);
}

void TBiffWriter::WriteInteger(int row, int column, qint64 value) {
    char data[CellHeaderSize + 4];
    PutCellHeader(data, row, column, 0);
    // For example, 5 becomes 5 * 4 + 2 = 22.
    qToLittleEndian(RkInteger(value), data + CellHeaderSize);
    WriteRecord(RkId, data, sizeof data);
}

void TBiffWriter::WriteBlank(int row, int column) {
    char data[CellHeaderSize];
    PutCellHeader(data, row, column, BlankFormat);
    WriteRecord(BlankId, data, sizeof data);
}

void TBiffWriter::WriteEof() {
    WriteRecord(EofId, nullptr, 0);
}

QByteArray TBiffWriter::AnsiText(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    // toUcs4 joins surrogate pairs, so a character outside the basic plane gives one '?', not two.
    for (const char32_t code : text.toUcs4())
        bytes.append(AnsiByte(code));
    return bytes;
}

// For example, -1 shifts to 0xFFFFFFFC and, with 2 or'ed in, gives 0xFFFFFFFE.
quint32 TBiffWriter::RkInteger(qint64 value) {
    // Unsigned arithmetic: the top bits fall off instead of overflowing a signed type.
    return quint32(quint64(value) << 2) | 2u;
}

void TBiffWriter::WriteRecord(quint16 id, const char* data, int length) {
    char head[4];
    Put16(head, id);
    Put16(head + 2, quint16(length));
    // Either write falling short raises, and bytes already on the device stay there.
    if (out_.write(head, sizeof head) != qint64(sizeof head) ||
        (length > 0 && out_.write(data, length) != length))
        throw EExportError(
            QStringLiteral("Cannot write the spreadsheet: %1").arg(out_.errorString()));
}

void TBiffWriter::PutCellHeader(char* at, int row, int column, quint16 format) {
    // Checked before the 16-bit narrowing, which would turn row 65536 into row 0.
    if (row < 0 || row > MaxIndex)
        throw EExportError(QStringLiteral("Row %1 is outside the spreadsheet's rows 0 to %2")
                               .arg(row)
                               .arg(MaxIndex));
    if (column < 0 || column > MaxIndex)
        throw EExportError(QStringLiteral("Column %1 is outside the spreadsheet's columns 0 to %2")
                               .arg(column)
                               .arg(MaxIndex));
    Put16(at, quint16(row));
    Put16(at + 2, quint16(column));
    Put16(at + 4, format);
}
