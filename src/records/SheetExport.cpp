#include "SheetExport.h"

#include "DateReader.h"
#include "LoggedText.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace browser {

namespace {

constexpr int kProgressRows = 1000;
constexpr size_t kFlushBytes = 1 << 16;
// Below this magnitude a fixed-point text is never longer than the shortest exponent form
// needs to read back exactly; above it, the exponent form is kept.
constexpr double kFixedUpTo = 1e16;

// A cell as the sheet writers put it down.
struct SheetCell {
    enum Kind { Blank, Number, Date, Text } kind = Blank;
    double number = 0;
    records::LoggedMoment moment;
    // A text cell's text; for a number read from a reading's text, that text.
    std::string_view text;
};

// Reads the columns' values of one row into sheet cells: the rule both writers share.
class CellReader {
public:
    explicit CellReader(const QLocale& hint) : hint_(hint), dates_(hint) {}

    SheetCell Read(const ExportColumn& column, RowCursor& rows) {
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
        if (column.reading) {
            if (const auto number = records::LoggedNumber(stored.text))
                return {SheetCell::Number, *number, {}, stored.text};
            // Older logs may carry the locale's own separator (Arabic's, for one).
            if (!IsAscii(stored.text))
                if (const auto number =
                        records::LoggedNumber(Utf16(stored.text), hint_.decimalPoint().front()))
                    return {SheetCell::Number, *number, {}, {}};
        }
        if (column.date) {
            if (const auto moment = records::OwnFormDate(stored.text))
                return {SheetCell::Date, 0, *moment, {}};
            if (const auto moment = dates_.Read(Utf16(stored.text)))
                return {SheetCell::Date, 0, *moment, {}};
        }
        return {SheetCell::Text, 0, {}, stored.text};
    }

private:
    static bool IsAscii(std::string_view text) {
        for (const char c : text)
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        return true;
    }
    static QString Utf16(std::string_view text) {
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }

    QLocale hint_;
    records::DateReader dates_;
};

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

// Row r (from 0) is still to be written: before the count when it is known, else as long as
// the cursor has rows.
bool More(RowCursor& rows, int count, int r) {
    return (count < 0 || r < count) && NextRow(rows, r);
}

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

// Runs one row-reading step of a writer, naming the row when the source fails.
template <typename Step> void ForRow(int row, Step step) {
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

} // namespace

void AppendCsvInteger(std::string& out, qint64 value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendCsvNumber(std::string& out, double value) {
    char buffer[400];
    const auto format = std::isfinite(value) && std::fabs(value) < kFixedUpTo
                            ? std::chars_format::fixed
                            : std::chars_format::general;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    if (result.ec != std::errc()) {
        out += QByteArray::number(value, 'g', 17).toStdString();
        return;
    }
    out.append(buffer, result.ptr);
}

QString CsvNumber(double value) {
    std::string out;
    AppendCsvNumber(out, value);
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

void ExportAsCsv(const QString& path, const QList<ExportColumn>& columns, RowCursor& rows,
                 const QLocale& hint, const ExportProgress& progress) {
    const int count = CountRows(rows, INT_MAX);
    QSaveFile file(path);
    // Written in large blocks of its own; a second buffer would only copy them once more.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EExportError(
            QStringLiteral("Cannot create \"%1\": %2").arg(path, file.errorString()));
    std::string out;
    out.reserve(kFlushBytes + 4096);
    auto flush = [&] {
        if (file.write(out.data(), qint64(out.size())) != qint64(out.size()))
            throw EExportError(
                QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
        out.clear();
    };
    for (int c = 0; c < columns.size(); ++c) {
        if (c > 0) out += ',';
        AppendCsvField(out, columns[c].title.toStdString());
    }
    out += "\r\n";
    CellReader reader(hint);
    records::LocalOffsets offsets;
    for (int r = 0; More(rows, count, r); ++r) {
        ForRow(r, [&] {
            for (int c = 0; c < columns.size(); ++c) {
                if (c > 0) out += ',';
                const ExportColumn& column = columns[c];
                if (column.field >= 0 && !column.reading && !column.date) {
                    // Plain columns need no reading back; integers stay integers.
                    const StoredCell stored = rows.Cell(column.field);
                    if (stored.kind == CellKind::Integer)
                        AppendCsvInteger(out, stored.integer);
                    else if (stored.kind == CellKind::Real)
                        AppendCsvNumber(out, stored.real);
                    else if (stored.kind == CellKind::Text)
                        AppendCsvField(out, stored.text);
                    continue;
                }
                const SheetCell cell = reader.Read(column, rows);
                switch (cell.kind) {
                case SheetCell::Blank:
                    break;
                case SheetCell::Number:
                    // A reading's own digits give the number's shortest text at once.
                    if (cell.text.empty() || !records::AppendShortestReading(out, cell.text))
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
        if (out.size() >= kFlushBytes) flush();
        if (progress && (r + 1) % kProgressRows == 0) progress(r + 1);
    }
    flush();
    if (!file.commit())
        throw EExportError(QStringLiteral("Cannot save \"%1\": %2").arg(path, file.errorString()));
}

void ExportAsCsv(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows,
                 const QLocale& hint) {
    ExportRowsCursor cursor(rows);
    ExportAsCsv(path, columns, cursor, hint, rows.progress);
}

namespace {

// The workbook under construction in a temporary file beside the target; freed, and the
// temporary file removed, unless it was completed and renamed.
class XlsxFile {
public:
    explicit XlsxFile(const QString& path) : path_(path) {
        const QFileInfo target(path);
        QTemporaryFile reserve(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                               QStringLiteral(".XXXXXX"));
        reserve.setAutoRemove(false);
        if (!reserve.open())
            throw EExportError(
                QStringLiteral("Cannot create \"%1\": %2").arg(path, reserve.errorString()));
        temp_ = reserve.fileName();
        reserve.close();
        try {
            Begin();
        } catch (...) {
            QFile::remove(temp_);
            throw;
        }
    }
    ~XlsxFile() {
        if (book_ != nullptr) lxw_workbook_free(book_);
        if (!temp_.isEmpty()) QFile::remove(temp_);
    }
    XlsxFile(const XlsxFile&) = delete;
    XlsxFile& operator=(const XlsxFile&) = delete;

    void Write(int row, int column, const SheetCell& cell) {
        lxw_error error = LXW_NO_ERROR;
        switch (cell.kind) {
        case SheetCell::Blank:
            return;
        case SheetCell::Number:
            error = worksheet_write_number(sheet_, lxw_row_t(row), lxw_col_t(column), cell.number,
                                           nullptr);
            break;
        case SheetCell::Date:
            error = worksheet_write_number(sheet_, lxw_row_t(row), lxw_col_t(column),
                                           records::SheetSerial(cell.moment), dateFormat_);
            break;
        case SheetCell::Text:
            // The writer takes texts ending in a zero byte.
            text_.assign(cell.text);
            error = worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(column), text_.c_str(),
                                           nullptr);
            break;
        }
        if (error != LXW_NO_ERROR) Fail(QString::fromUtf8(lxw_strerror(error)));
    }
    // Date columns wide enough for their date and time.
    void WidenDateColumn(int column) {
        worksheet_set_column(sheet_, lxw_col_t(column), lxw_col_t(column), 19, nullptr);
    }

    void Commit() {
        lxw_workbook* book = book_;
        book_ = nullptr;
        const lxw_error error = workbook_close(book);
        if (error != LXW_NO_ERROR) Fail(QString::fromUtf8(lxw_strerror(error)));
        QFile::setPermissions(temp_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                         QFile::ReadOther);
        if (std::rename(tempName_.constData(), QFile::encodeName(path_).constData()) != 0)
            Fail(QString::fromLocal8Bit(std::strerror(errno)));
        temp_.clear();
    }

private:
    void Begin() {
        tempName_ = QFile::encodeName(temp_);
        tmpDir_ = QFile::encodeName(QDir::tempPath());
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpDir_.data();
        options.use_zip64 = LXW_TRUE;
        book_ = workbook_new_opt(tempName_.constData(), &options);
        if (book_ == nullptr) Fail(QStringLiteral("the workbook cannot be made"));
        sheet_ = workbook_add_worksheet(book_, nullptr);
        if (sheet_ == nullptr) Fail(QStringLiteral("the sheet cannot be made"));
        dateFormat_ = workbook_add_format(book_);
        if (dateFormat_ == nullptr) Fail(QStringLiteral("the date format cannot be made"));
        format_set_num_format(dateFormat_, XlsxDateFormat);
    }

    [[noreturn]] void Fail(const QString& why) {
        throw EExportError(QStringLiteral("Cannot write \"%1\": %2").arg(path_, why));
    }

    QString path_;
    QString temp_;
    QByteArray tempName_;
    QByteArray tmpDir_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* dateFormat_ = nullptr;
    std::string text_;
};

} // namespace

void ExportAsXlsx(const QString& path, const QList<ExportColumn>& columns, RowCursor& rows,
                  const QLocale& hint, const ExportProgress& progress) {
    const int count = CountRows(rows, MaxXlsxRows);
    if (columns.size() > LXW_COL_MAX)
        throw EExportError(
            QStringLiteral("%1 columns are more than a sheet holds").arg(columns.size()));
    XlsxFile book(path);
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].date) book.WidenDateColumn(c);
    for (int c = 0; c < columns.size(); ++c) {
        const QByteArray title = columns[c].title.toUtf8();
        book.Write(
            0, c,
            SheetCell{
                SheetCell::Text, 0, {}, std::string_view(title.constData(), size_t(title.size()))});
    }
    CellReader reader(hint);
    for (int r = 0; More(rows, count, r); ++r) {
        if (r >= MaxXlsxRows)
            throw EExportError(
                QStringLiteral("The log holds more rows than an XLSX sheet (%1)").arg(MaxXlsxRows));
        ForRow(r, [&] {
            for (int c = 0; c < columns.size(); ++c)
                book.Write(r + 1, c, reader.Read(columns[c], rows));
        });
        if (progress && (r + 1) % kProgressRows == 0) progress(r + 1);
    }
    book.Commit();
}

void ExportAsXlsx(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows,
                  const QLocale& hint) {
    ExportRowsCursor cursor(rows);
    ExportAsXlsx(path, columns, cursor, hint, rows.progress);
}

} // namespace browser
