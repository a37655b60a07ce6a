#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The tests' own reading and building of worksheet records, kept apart from the writer so that
// a layout mistake in one does not hide the same mistake in the other.
namespace biff {

struct Record {
    quint16 id = 0;
    QByteArray data;
    bool operator==(const Record&) const = default;
};

// Splits a byte stream into records; `ok` turns false when the last one is cut short.
QList<Record> Parse(const QByteArray& bytes, bool* ok);

QByteArray Le16(quint16 value);
QByteArray Le32(quint32 value);
QByteArray Cell(int row, int column, quint16 format);

Record Bof();
Record Label(int row, int column, const QByteArray& ansi);
Record Number(int row, int column, double value);
Record Rk(int row, int column, quint32 field);
Record Blank(int row, int column);
Record Eof();

// The records as one stream, as a file would hold them.
QByteArray Stream(const QList<Record>& records);

// Readable record dumps for failure messages.
char* toString(const Record& record);

} // namespace biff
