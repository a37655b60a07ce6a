/*
 * Turns stored cells into the cells a sheet writer puts down, and wraps the row cursor's calls so
 * that any std::exception becomes an EExportError that names the row or the counting. An
 * EExportError passes unchanged, so a message is never wrapped twice. CountRows checks the count
 * once before the rows; More then moves the cursor on for each row and ForRow runs that row's
 * reading.
 */
#include "records/SheetCells.h"

namespace records {

namespace {

// Any byte from 0x80 up belongs to a multi-byte UTF-8 character; pure ASCII text is not tried a
// second time.
bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

QString Utf16(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Moves the cursor on, naming the row when the source fails.
bool NextRow(RowCursor& rows, int row) {
    try {
        return rows.Next();
    } catch (const EExportError&) {
        throw;
    } catch (const std::exception& error) {
        throw EExportError(QStringLiteral("Reading row %1 failed: %2")
                               .arg(row)
                               .arg(QString::fromUtf8(error.what())));
    }
}

} // namespace

SheetCell CellReader::Read(const ExportColumn& column, RowCursor& rows) {
    // A column with a negative field has no source field and always gives a blank cell.
    if (column.field < 0) return {};
    const StoredCell stored = rows.Cell(column.field);
    switch (stored.kind) {
    case CellKind::Blank:
        return {};
    case CellKind::Integer:
        return {SheetCell::Number, double(stored.integer), {}, {}};
    case CellKind::Real:
        return {SheetCell::Number, stored.real, {}, {}};
    case CellKind::Text:
        break;
    }
    // The bytes are read with the logged separator first; only text with non-ASCII bytes is
    // converted and read again with the hint locale's decimal point.
    if (column.reading) {
        if (const auto number = records::LoggedNumber(stored.text))
            return {SheetCell::Number, *number, {}, {}};
        // Older logs may carry the locale's own separator (Arabic's, for one).
        if (!IsAscii(stored.text))
            if (const auto number =
                    records::LoggedNumber(Utf16(stored.text), hint_.decimalPoint().front()))
                return {SheetCell::Number, *number, {}, {}};
    }
    // The log's own date form is tried first, then the locale's forms through DateReader.
    if (column.date) {
        if (const auto moment = records::OwnFormDate(stored.text))
            return {SheetCell::Date, 0, *moment, {}};
        if (const auto moment = dates_.Read(Utf16(stored.text)))
            return {SheetCell::Date, 0, *moment, {}};
    }
    // Reading and date texts that read back as neither land here; the view points at the cursor's
    // bytes.
    return {SheetCell::Text, 0, {}, stored.text};
}

// -1 stands for a count known only at the end; for example a count of 5 with most 3 throws.
int CountRows(RowCursor& rows, int most) {
    int count = 0;
    try {
        count = rows.Count();
    } catch (const EExportError&) {
        throw;
    } catch (const std::exception& error) {
        throw EExportError(
            QStringLiteral("Counting the rows failed: %1").arg(QString::fromUtf8(error.what())));
    }
    if (count < -1 || count > most)
        throw EExportError(
            QStringLiteral("%1 rows cannot be exported; the file holds %2").arg(count).arg(most));
    return count;
}

bool More(RowCursor& rows, int count, int r) {
    // Short-circuits: with a count of 2, the cursor is moved for rows 0 and 1, and row 2 returns
    // false without calling Next.
    return (count < 0 || r < count) && NextRow(rows, r);
}

void ForRow(int row, const std::function<void()>& step) {
    try {
        step();
    } catch (const EExportError&) {
        throw;
    } catch (const std::exception& error) {
        throw EExportError(QStringLiteral("Reading row %1 failed: %2")
                               .arg(row)
                               .arg(QString::fromUtf8(error.what())));
    }
}

} // namespace records
