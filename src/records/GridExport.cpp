/*
 * Turns grid values into cells for two kinds of writer. ExportRowsCursor presents an ExportRows
 * source as a RowCursor, and ExportAsXls writes the worksheet directly through TBiffWriter into a
 * QSaveFile that replaces the target only on commit. KindOf sorts each value into blank, integer,
 * real or text for both paths. In ExportAsXls every call into the row source goes through
 * FromSource, so whatever it raises becomes an EExportError naming the step and row.
 */
#include "records/GridExport.h"

#include <QSaveFile>
#include <exception>

namespace records {

// Null is tested before the type, so a null int variant is Blank; bools, strings and dates fall to
// Text.
CellKind KindOf(const QVariant& value) {
    if (value.isNull()) return CellKind::Blank;
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return CellKind::Integer;
    case QMetaType::Float:
    case QMetaType::Double:
        return CellKind::Real;
    default:
        return CellKind::Text;
    }
}

int ExportRowsCursor::Count() {
    if (!rows_.count || !rows_.value)
        throw EExportError(QStringLiteral("The export was given no row source"));
    // The source's count is asked once; -1 marks it as not yet asked.
    if (count_ < 0) count_ = rows_.count();
    return count_;
}

bool ExportRowsCursor::Next() {
    // row_ starts at -1, so the first Next() moves to row 0, and a count of 0 returns false at
    // once.
    if (row_ + 1 >= Count()) return false;
    ++row_;
    return true;
}

StoredCell ExportRowsCursor::Cell(int field) {
    const QVariant value = rows_.value(row_, field);
    StoredCell cell;
    cell.kind = KindOf(value);
    switch (cell.kind) {
    case CellKind::Blank:
        break;
    case CellKind::Integer:
        cell.integer = value.toLongLong();
        break;
    case CellKind::Real:
        cell.real = value.toDouble();
        break;
    case CellKind::Text: {
        // Each field keeps its own buffer, so the texts of several fields of one row can be held
        // at once; a later Cell call for the same field replaces that field's text.
        if (texts_.size() <= field) texts_.resize(field + 1);
        texts_[field] = (rows_.text ? rows_.text(value) : value.toString()).toUtf8();
        cell.text = std::string_view(texts_[field].constData(), size_t(texts_[field].size()));
        break;
    }
    }
    return cell;
}

namespace {

// Progress is reported after sheet rows 1000, 2000 and so on.
constexpr int kProgressRows = 1000;

// Runs one call into the row source, turning whatever it raises into an export error that
// names the step. The step's text is only put together when something failed, since this runs
// once per cell.
template <typename Call> auto FromSource(const char* step, int row, Call call) {
    // With row -1 the step stands alone ("Counting the rows failed: ..."); otherwise the row is
    // added ("Reading row 41 failed").
    const auto stepText = [&] {
        return row < 0 ? QString::fromLatin1(step) : QStringLiteral("%1 row %2").arg(step).arg(row);
    };
    try {
        return call();
    } catch (const std::exception& error) {
        throw EExportError(
            QStringLiteral("%1 failed: %2").arg(stepText(), QString::fromUtf8(error.what())));
    } catch (...) {
        throw EExportError(QStringLiteral("%1 failed").arg(stepText()));
    }
}

void WriteCell(TBiffWriter& writer, int row, int column, int field, const ExportRows& rows) {
    if (field < 0) {
        writer.WriteBlank(row, column);
        return;
    }
    // Sheet row 1 is data row 0, because row 0 holds the titles.
    const int dataRow = row - 1;
    const QVariant value =
        FromSource("Reading", dataRow, [&] { return rows.value(dataRow, field); });
    switch (KindOf(value)) {
    case CellKind::Blank:
        writer.WriteBlank(row, column);
        break;
    case CellKind::Integer:
        writer.WriteInteger(row, column, value.toLongLong());
        break;
    case CellKind::Real:
        writer.WriteNumber(row, column, value.toDouble());
        break;
    case CellKind::Text:
        writer.WriteLabel(row, column,
                          rows.text
                              ? FromSource("Formatting", dataRow, [&] { return rows.text(value); })
                              : value.toString());
        break;
    }
}

} // namespace

void ExportAsXls(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows) {
    if (!rows.count || !rows.value)
        throw EExportError(QStringLiteral("The export was given no row source"));
    // Column indexes run from 0 to MaxIndex, so MaxIndex + 1 columns fit.
    if (columns.size() > TBiffWriter::MaxIndex + 1)
        throw EExportError(QStringLiteral("%1 columns are more than a spreadsheet holds (%2)")
                               .arg(columns.size())
                               .arg(TBiffWriter::MaxIndex + 1));
    const int count = FromSource("Counting the rows", -1, [&] { return rows.count(); });
    // Limiting count to MaxExportRows keeps the footer row count + 1 within MaxIndex.
    if (count < 0 || count > MaxExportRows)
        throw EExportError(QStringLiteral("%1 rows cannot be exported; a spreadsheet holds %2")
                               .arg(count)
                               .arg(MaxExportRows));

    // The file is created only after the checks, so a refused export touches nothing on disk.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EExportError(
            QStringLiteral("Cannot create \"%1\": %2").arg(path, file.errorString()));

    TBiffWriter writer(file);
    writer.WriteBof();
    for (int c = 0; c < columns.size(); ++c)
        writer.WriteLabel(0, c, columns[c].title);
    for (int r = 1; r <= count; ++r) {
        for (int c = 0; c < columns.size(); ++c)
            WriteCell(writer, r, c, columns[c].field, rows);
        // A raise from progress unwinds past commit(), so the temporary file is discarded.
        if (rows.progress && r % kProgressRows == 0) rows.progress(r);
    }
    for (int c = 0; c < columns.size(); ++c)
        writer.WriteLabel(count + 1, c, QString());
    writer.WriteEof();

    // Any exception above discards the temporary file when `file` goes out of scope.
    if (!file.commit())
        throw EExportError(QStringLiteral("Cannot save \"%1\": %2").arg(path, file.errorString()));
}

} // namespace records
