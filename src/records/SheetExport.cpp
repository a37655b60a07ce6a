/*
 * Writes a log as CSV: the preamble's records and a blank line when there are any, a line of
 * column titles, then one line per row, every line ending in CRLF. Text builds up in a std::string
 * and is written to the device once it reaches kFlushBytes; StreamedPages is told each block
 * written. Integers, reals, plain text and readings whose digits give their number go straight
 * out; dates and anything else pass through CellReader. Progress is reported every kProgressRows
 * rows and once more for the rest. ExportAsCsv puts the writing in a QSaveFile, so the file at
 * path is replaced only on commit.
 */
#include "records/SheetExport.h"

#include "records/LoggedText.h"
#include "records/SheetCells.h"
#include "records/StreamedPages.h"

#include <QSaveFile>
#include <charconv>
#include <climits>
#include <cmath>

namespace records {

namespace {

constexpr int kProgressRows = 1000;
// 64 KiB a block.
constexpr size_t kFlushBytes = 1 << 16;
// Below this magnitude a fixed-point text is never longer than the shortest exponent form
// needs to read back exactly; above it, the exponent form is kept.
constexpr double kFixedUpTo = 1e16;

// Quoted only for a comma, quote, CR or LF; quotes inside are doubled, so a"b is written as
// "a""b".
void AppendCsvField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

void AppendCsvInteger(std::string& out, qint64 value) {
    // 24 characters hold any qint64, sign included, so to_chars cannot run out of room here.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendCsvNumber(std::string& out, double value) {
    char buffer[400];
    // to_chars without a precision gives the shortest text that reads back to the same double: 0.1
    // as "0.1", 1e20 as "1e+20"; NaN and infinities take the general form.
    const auto format = std::isfinite(value) && std::fabs(value) < kFixedUpTo
                            ? std::chars_format::fixed
                            : std::chars_format::general;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    // Should the text not fit, 17 significant digits still read back to the same double.
    if (result.ec != std::errc()) {
        out += QByteArray::number(value, 'g', 17).toStdString();
        return;
    }
    out.append(buffer, result.ptr);
}

QString CsvNumber(double value) {
    std::string out;
    AppendCsvNumber(out, value);
    // The number's text is ASCII, so Latin-1 reads it unchanged.
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

void ExportAsCsv(const QString& path, const QList<ExportColumn>& columns, RowCursor& rows,
                 const QLocale& hint, const ExportProgress& progress,
                 const QList<QStringList>& preamble) {
    // QSaveFile writes elsewhere until commit; leaving by an exception keeps any file already at
    // path.
    QSaveFile file(path);
    // Written in large blocks of its own; a second buffer would only copy them once more.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EExportError(
            QStringLiteral("Cannot create \"%1\": %2").arg(path, file.errorString()));
    WriteCsv(file, path, columns, rows, hint, progress, preamble);
    if (!file.commit())
        throw EExportError(QStringLiteral("Cannot save \"%1\": %2").arg(path, file.errorString()));
}

void WriteCsv(QIODevice& file, const QString& name, const QList<ExportColumn>& columns,
              RowCursor& rows, const QLocale& hint, const ExportProgress& progress,
              const QList<QStringList>& preamble) {
    // INT_MAX: no limit but an int's range.
    const int count = CountRows(rows, INT_MAX);
    std::string out;
    out.reserve(kFlushBytes + 4096);
    // Written straight to its descriptor when it is an unbuffered file (see ExportAsCsv).
    const auto* onDisk = qobject_cast<const QFileDevice*>(&file);
    // StreamedPages gets the descriptor only for an unbuffered file device, and -1 for any other.
    StreamedPages pages(
        onDisk != nullptr && (file.openMode() & QIODevice::Unbuffered) ? onDisk->handle() : -1);
    auto flush = [&] {
        // A short write is taken as failure.
        if (file.write(out.data(), qint64(out.size())) != qint64(out.size()))
            throw EExportError(
                QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString()));
        pages.Written(qint64(out.size()));
        out.clear();
    };
    for (const QStringList& record : preamble) {
        for (int c = 0; c < record.size(); ++c) {
            if (c > 0) out += ',';
            // Preamble texts are written as UTF-8.
            AppendCsvField(out, record[c].toStdString());
        }
        out += "\r\n";
    }
    if (!preamble.isEmpty()) out += "\r\n";
    for (int c = 0; c < columns.size(); ++c) {
        if (c > 0) out += ',';
        AppendCsvField(out, columns[c].title.toStdString());
    }
    out += "\r\n";
    CellReader reader(hint);
    records::LocalOffsets offsets;
    int r = 0;
    for (; More(rows, count, r); ++r) {
        ForRow(r, [&] {
            for (int c = 0; c < columns.size(); ++c) {
                if (c > 0) out += ',';
                const ExportColumn& column = columns[c];
                // Date columns skip this path, so every date goes through the reader and is
                // written as ISO.
                if (column.field >= 0 && !column.date) {
                    // Integers stay integers; a reading's own digits give its number's
                    // shortest text at once. Anything else is read back below.
                    const StoredCell stored = rows.Cell(column.field);
                    if (stored.kind == CellKind::Integer) {
                        AppendCsvInteger(out, stored.integer);
                        continue;
                    }
                    if (stored.kind == CellKind::Real) {
                        AppendCsvNumber(out, stored.real);
                        continue;
                    }
                    // A blank cell writes nothing between its commas.
                    if (stored.kind == CellKind::Blank) continue;
                    if (!column.reading) {
                        AppendCsvField(out, stored.text);
                        continue;
                    }
                    // When the reading's digits give no number at once, the reader below reads the
                    // cell again.
                    if (records::AppendShortestReading(out, stored.text)) continue;
                }
                const SheetCell cell = reader.Read(column, rows);
                switch (cell.kind) {
                case SheetCell::Blank:
                    break;
                case SheetCell::Number:
                    AppendCsvNumber(out, cell.number);
                    break;
                case SheetCell::Date:
                    offsets.AppendIso(cell.moment, out);
                    break;
                case SheetCell::Text:
                    AppendCsvField(out, cell.text);
                    break;
                }
            }
        });
        out += "\r\n";
        // Checked at each row's end, so a block may pass kFlushBytes by one row; the 4096 extra
        // bytes reserved cover that.
        if (out.size() >= kFlushBytes) flush();
        if (progress && (r + 1) % kProgressRows == 0) progress(r + 1);
    }
    flush();
    // With 2500 rows the calls give 1000, 2000 and then 2500; with 2000 rows the last in-loop call
    // already gave 2000, and no rows give no call.
    if (progress && r % kProgressRows != 0) progress(r); // the last rows, and how many in all
}

// Takes the progress callback and the preamble from rows and reads them through a cursor over
// them.
void ExportAsCsv(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows,
                 const QLocale& hint) {
    ExportRowsCursor cursor(rows);
    ExportAsCsv(path, columns, cursor, hint, rows.progress, rows.preamble);
}

} // namespace records
