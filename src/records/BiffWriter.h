#pragma once

#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;

// A failed grid export: its text says what went wrong (the file, the row, the reason).
class EExportError : public Exception {
public:
    using Exception::Exception;
};

// Writes a bare stream of spreadsheet worksheet records (no compound-document container) to a
// device: BOF, then cells, then EOF. Every record is a 16-bit identifier, a 16-bit data length
// and the data, all little-endian.
//
// Rows and columns are 16-bit fields. An index outside 0..65535 raises EExportError instead of
// being wrapped, because a wrapped row would silently overwrite an earlier row in a reader.
// A text that encodes to more than MaxLabelBytes bytes is cut to MaxLabelBytes, the most the
// record's 16-bit length can carry after the cell header. A device that refuses the bytes
// raises EExportError.
class TBiffWriter {
public:
    static constexpr int MaxIndex = 0xFFFF;
    static constexpr int MaxLabelBytes = 0xFFFF - 8;

    explicit TBiffWriter(QIODevice& out);

    void WriteBof();
    void WriteLabel(int row, int column, const QString& text);
    void WriteNumber(int row, int column, double value);
    // An RK cell: value*4 + 2 in 32 bits, so only -536870912..536870911 survive; larger
    // magnitudes lose their top bits, as the record format does.
    void WriteInteger(int row, int column, qint64 value);
    void WriteBlank(int row, int column);
    void WriteEof();

    // The text in Windows-1252; every code point it cannot hold becomes one '?'.
    static QByteArray AnsiText(const QString& text);
    static quint32 RkInteger(qint64 value);

private:
    void WriteRecord(quint16 id, const char* data, int length);
    static void PutCellHeader(char* at, int row, int column, quint16 format);

    QIODevice& out_;
};
