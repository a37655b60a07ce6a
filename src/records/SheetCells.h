#pragma once

#include "records/DateReader.h"
#include "records/GridExport.h"
#include "records/LoggedText.h"

#include <QLocale>
#include <string_view>

// The cell rules the CSV and XLSX writers share: what a stored value becomes in a sheet, and
// walking a row cursor with errors that name the row.
namespace records {

// A cell as the sheet writers put it down. A text cell's text stays valid until the row
// source moves on.
struct SheetCell {
    enum Kind { Blank, Number, Date, Text } kind = Blank;
    double number = 0;
    records::LoggedMoment moment;
    std::string_view text;
};

// Reads the columns' values of a row into sheet cells: integers and reals as numbers, the texts
// of reading columns that read back as numbers as numbers, those of date columns that read back
// as dates as dates, anything else as text.
class CellReader {
public:
    explicit CellReader(const QLocale& hint) : hint_(hint), dates_(hint) {}

    SheetCell Read(const ExportColumn& column, RowCursor& rows);

private:
    QLocale hint_;
    records::DateReader dates_;
};

// The cursor's row count, -1 when it is told only by the end. Raises EExportError, also for
// more rows than `most`.
int CountRows(RowCursor& rows, int most);
// Row r (from 0) is still to be written: before the count when it is known, else as long as
// the cursor has rows. Raises EExportError naming the row when the source fails.
bool More(RowCursor& rows, int count, int r);
// Runs one row's reading, naming the row when the source fails.
void ForRow(int row, const std::function<void()>& step);

} // namespace records
