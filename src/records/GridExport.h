#pragma once

#include "records/BiffWriter.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <string_view>

namespace records {

// How a cell value is written: nothing, a whole number, a real number or a text.
enum class CellKind { Blank, Integer, Real, Text };
CellKind KindOf(const QVariant& value);

// A visible grid column: its title and the field behind it (-1 when there is none). The cells
// of a reading column hold the reading's text, those of a date column the logged date's text;
// the CSV and XLSX writers give them as numbers and dates.
struct ExportColumn {
    QString title;
    int field = -1;
    bool reading = false;
    bool date = false;
};

// A value as the log stores it, unconverted: an integer, a real, or text as UTF-8 (which stays
// valid until the row source moves on).
struct StoredCell {
    CellKind kind = CellKind::Blank;
    qint64 integer = 0;
    double real = 0;
    std::string_view text;
};

// Rows front to back, for the writers that take logs of any length: Count() once, then Next()
// before each row. Any call may raise; the export then fails.
class RowCursor {
public:
    virtual ~RowCursor() = default;
    virtual int Count() = 0;
    // False after the last row.
    virtual bool Next() = 0;
    virtual StoredCell Cell(int field) = 0;
};

// Where the exported rows come from. Both `count` and `value` may raise; the export then fails.
// `text` gives the text a cell shows for a value that is neither null nor a number; when left
// empty, QVariant::toString() is used, which is what the grid shows for its text columns.
struct ExportRows {
    std::function<int()> count;
    std::function<QVariant(int row, int field)> value;
    std::function<QString(const QVariant& value)> text;
    // Called now and then with the number of data rows written so far; it may raise (e.g.
    // records::Cancelled) to stop the export, which then leaves no file behind.
    std::function<void(int done)> progress;
    // CSV only: records written before the title row, then an empty record (what a file of one
    // run says about it: its id, station, labels...).
    QList<QStringList> preamble;
};

// ExportRows walked as a cursor: each value read once through `value`, texts through `text`.
class ExportRowsCursor : public RowCursor {
public:
    explicit ExportRowsCursor(const ExportRows& rows) : rows_(rows) {}
    int Count() override;
    bool Next() override;
    StoredCell Cell(int field) override;

private:
    const ExportRows& rows_;
    int count_ = -1;
    int row_ = -1;
    QList<QByteArray> texts_; // the current row's texts, by field
};

// Row 0 holds the titles and the row after the data an empty footer, so the 16-bit row field
// leaves room for this many data rows. A longer log is refused rather than wrapped.
inline constexpr int MaxExportRows = TBiffWriter::MaxIndex - 1;

// Writes the grid as a worksheet file: the title row, one row per data row and an empty footer
// row, each with one cell per column in the given order. Null values and columns without a
// field give blank cells, integers RK cells, floating-point values NUMBER cells and everything
// else LABEL cells.
//
// The sheet is written to a temporary file beside `path` and renamed over it only once
// complete, so a failed export leaves any earlier file of that name as it was and no partial
// file behind. Raises EExportError when the file cannot be created or written, when the row
// source raises or when there are more than MaxExportRows rows.
void ExportAsXls(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows);

} // namespace records
