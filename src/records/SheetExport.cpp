#include "SheetExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace browser {

namespace {

constexpr int kProgressRows = 1000;
constexpr qsizetype kFlushBytes = 1 << 16;

struct Cell {
    enum Kind { Blank, Number, Text } kind = Blank;
    double number = 0;
    QString text;
};

Cell CellOf(const ExportColumn& column, const QVariant& value, const ExportRows& rows,
            QChar decimalPoint) {
    if (column.field < 0) return {};
    switch (KindOf(value)) {
    case CellKind::Blank:
        return {};
    case CellKind::Integer:
    case CellKind::Real:
        return {Cell::Number, value.toDouble(), {}};
    case CellKind::Text:
        break;
    }
    const QString text = rows.text ? rows.text(value) : value.toString();
    if (column.reading)
        if (const auto number = ReadingNumber(text, decimalPoint))
            return {Cell::Number, *number, {}};
    return {Cell::Text, 0, text};
}

// Reads one value from the row source, naming the row when the source fails.
QVariant ValueAt(const ExportRows& rows, int row, int field) {
    try {
        return rows.value(row, field);
    } catch (const EExportError&) {
        throw;
    } catch (const std::exception& error) {
        throw EExportError(QStringLiteral("Reading row %1 failed: %2")
                               .arg(row)
                               .arg(QString::fromUtf8(error.what())));
    }
}

int CountRows(const ExportRows& rows, int most) {
    if (!rows.count || !rows.value)
        throw EExportError(QStringLiteral("The export was given no row source"));
    int count = 0;
    try {
        count = rows.count();
    } catch (const std::exception& error) {
        throw EExportError(
            QStringLiteral("Counting the rows failed: %1").arg(QString::fromUtf8(error.what())));
    }
    if (count < 0 || count > most)
        throw EExportError(
            QStringLiteral("%1 rows cannot be exported; the file holds %2").arg(count).arg(most));
    return count;
}

void AppendCsvField(QByteArray& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const bool quote =
        bytes.contains(',') || bytes.contains('"') || bytes.contains('\r') || bytes.contains('\n');
    if (!quote) {
        out += bytes;
        return;
    }
    out += '"';
    for (const char c : bytes) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

std::optional<double> ReadingNumber(const QString& text, QChar decimalPoint) {
    qsizetype at = 0;
    while (at < text.size() && text[at] == u' ')
        ++at;
    std::string plain;
    plain.reserve(size_t(text.size() - at));
    bool digits = false;
    bool point = false;
    for (qsizetype i = at; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit() && c.unicode() < 0x80) {
            plain += char(c.unicode());
            digits = true;
        } else if ((c == u'-' || c == u'+') && i == at) {
            if (c == u'-') plain += '-';
        } else if (c == decimalPoint && !point) {
            plain += '.';
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    return value;
}

QString CsvNumber(double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return QString::number(value, 'g', 17);
    return QString::fromLatin1(buffer, end - buffer);
}

void ExportAsCsv(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows,
                 QChar decimalPoint) {
    const int count = CountRows(rows, INT_MAX);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EExportError(
            QStringLiteral("Cannot create \"%1\": %2").arg(path, file.errorString()));
    QByteArray out;
    out.reserve(kFlushBytes + 4096);
    auto flush = [&] {
        if (file.write(out) != out.size())
            throw EExportError(
                QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
        out.clear();
    };
    for (int c = 0; c < columns.size(); ++c) {
        if (c > 0) out += ',';
        AppendCsvField(out, columns[c].title);
    }
    out += "\r\n";
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < columns.size(); ++c) {
            if (c > 0) out += ',';
            const ExportColumn& column = columns[c];
            const QVariant value = column.field < 0 ? QVariant() : ValueAt(rows, r, column.field);
            const Cell cell = CellOf(column, value, rows, decimalPoint);
            if (cell.kind == Cell::Number)
                out += CsvNumber(cell.number).toLatin1();
            else if (cell.kind == Cell::Text)
                AppendCsvField(out, cell.text);
        }
        out += "\r\n";
        if (out.size() >= kFlushBytes) flush();
        if (rows.progress && (r + 1) % kProgressRows == 0) rows.progress(r + 1);
    }
    flush();
    if (!file.commit())
        throw EExportError(QStringLiteral("Cannot save \"%1\": %2").arg(path, file.errorString()));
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
    }
    ~XlsxFile() {
        if (book_ != nullptr) lxw_workbook_free(book_);
        if (!temp_.isEmpty()) QFile::remove(temp_);
    }
    XlsxFile(const XlsxFile&) = delete;
    XlsxFile& operator=(const XlsxFile&) = delete;

    void Write(int row, int column, const Cell& cell) {
        lxw_error error = LXW_NO_ERROR;
        if (cell.kind == Cell::Number) {
            error = worksheet_write_number(sheet_, lxw_row_t(row), lxw_col_t(column), cell.number,
                                           nullptr);
        } else if (cell.kind == Cell::Text) {
            const QByteArray text = cell.text.toUtf8();
            error = worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(column),
                                           text.constData(), nullptr);
        }
        if (error != LXW_NO_ERROR) Fail(QString::fromUtf8(lxw_strerror(error)));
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
    [[noreturn]] void Fail(const QString& why) {
        throw EExportError(QStringLiteral("Cannot write \"%1\": %2").arg(path_, why));
    }

    QString path_;
    QString temp_;
    QByteArray tempName_;
    QByteArray tmpDir_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
};

} // namespace

void ExportAsXlsx(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows,
                  QChar decimalPoint) {
    const int count = CountRows(rows, MaxXlsxRows);
    if (columns.size() > LXW_COL_MAX)
        throw EExportError(
            QStringLiteral("%1 columns are more than a sheet holds").arg(columns.size()));
    XlsxFile book(path);
    for (int c = 0; c < columns.size(); ++c)
        book.Write(0, c, Cell{Cell::Text, 0, columns[c].title});
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < columns.size(); ++c) {
            const ExportColumn& column = columns[c];
            const QVariant value = column.field < 0 ? QVariant() : ValueAt(rows, r, column.field);
            book.Write(r + 1, c, CellOf(column, value, rows, decimalPoint));
        }
        if (rows.progress && (r + 1) % kProgressRows == 0) rows.progress(r + 1);
    }
    book.Commit();
}

} // namespace browser
