/*
 * Writes export rows as a one-sheet XLSX workbook. XlsxFile holds the workbook in a hidden
 * temporary file beside the target and removes that file unless Commit renames it over the target.
 * ExportAsXlsx counts the rows first, writes the title row as row 0, and then writes the cells
 * that a ReadAhead prepares in batches. The workbook is in constant-memory mode, so rows go in
 * strictly ascending order: the titles first, then each data row in turn.
 */
#include "records/XlsxExport.h"

#include "records/ReadAhead.h"
#include "records/SheetCells.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace records {

namespace {

// Progress is reported at 1000, 2000, … rows. A final partial thousand is not reported.
constexpr int kProgressRows = 1000;

// The workbook under construction in a temporary file beside the target; freed, and the
// temporary file removed, unless it was completed and renamed.
class XlsxFile {
public:
    explicit XlsxFile(const QString& path) : path_(path) {
        const QFileInfo target(path);
        // The file is created in the target's own directory so that the final rename stays within
        // one file system. The leading dot hides it while it is written.
        QTemporaryFile reserve(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                               QStringLiteral(".XXXXXX"));
        // Only the name is reserved here. The workbook library opens the file again by that name,
        // so the file must outlive this object.
        reserve.setAutoRemove(false);
        if (!reserve.open())
            throw EExportError(
                QStringLiteral("Cannot create \"%1\": %2").arg(path, reserve.errorString()));
        temp_ = reserve.fileName();
        reserve.close();
        // If Begin raises, the constructor never completes and the destructor never runs, so the
        // temporary file is removed here.
        try {
            Begin();
        } catch (...) {
            QFile::remove(temp_);
            throw;
        }
    }
    ~XlsxFile() {
        if (book_ != nullptr) lxw_workbook_free(book_);
        // Commit clears temp_ once the rename succeeds. Only an export that did not complete
        // removes its file.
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
        // 19 is the length of "yyyy-mm-dd hh:mm:ss", the format the date cells use.
        worksheet_set_column(sheet_, lxw_col_t(column), lxw_col_t(column), 19, nullptr);
    }

    void Commit() {
        lxw_workbook* book = book_;
        // workbook_close frees the workbook whether or not it succeeds. Clearing book_ first keeps
        // the destructor from freeing it a second time when Fail raises.
        book_ = nullptr;
        const lxw_error error = workbook_close(book);
        if (error != LXW_NO_ERROR) Fail(QString::fromUtf8(lxw_strerror(error)));
        // QTemporaryFile creates its file readable by the owner alone. The finished export is
        // given the usual owner read/write and read-only access for the others.
        QFile::setPermissions(temp_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                         QFile::ReadOther);
        // Renaming over the target replaces any earlier file of that name in one step, so a reader
        // sees either the old file or the new one.
        if (std::rename(tempName_.constData(), QFile::encodeName(path_).constData()) != 0)
            Fail(QString::fromLocal8Bit(std::strerror(errno)));
        temp_.clear();
    }

private:
    void Begin() {
        tempName_ = QFile::encodeName(temp_);
        tmpDir_ = QFile::encodeName(QDir::tempPath());
        lxw_workbook_options options{};
        // Constant-memory mode writes each row out once the next one starts, which is why cells
        // must arrive row by row in ascending order.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpDir_.data();
        // ZIP64 lets the package exceed the 4 GB limit of plain ZIP for very long logs.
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
    // CountRows refuses a log longer than MaxXlsxRows before any file is created.
    const int count = CountRows(rows, MaxXlsxRows);
    if (columns.size() > LXW_COL_MAX)
        throw EExportError(
            QStringLiteral("%1 columns are more than a sheet holds").arg(columns.size()));
    XlsxFile book(path);
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].date) book.WidenDateColumn(c);
    for (int c = 0; c < columns.size(); ++c) {
        // title must stay alive until Write returns, because the cell only holds a view into its
        // bytes.
        const QByteArray title = columns[c].title.toUtf8();
        book.Write(
            0, c,
            SheetCell{
                SheetCell::Text, 0, {}, std::string_view(title.constData(), size_t(title.size()))});
    }
    // The sheet's own writing is most of the work; the log is read meanwhile.
    ReadAhead ahead(rows, columns, hint, count, MaxXlsxRows);
    const int width = int(columns.size());
    int written = 0;
    while (const ReadAhead::Batch* batch = ahead.Next()) {
        for (int r = 0; r < batch->rows; ++r) {
            for (int c = 0; c < width; ++c) {
                // A batch stores its cells row after row. With a width of 4, row 2, column 1 is at
                // 2*4+1 = 9.
                const size_t at = size_t(r) * size_t(width) + size_t(c);
                SheetCell cell = batch->cells[at];
                if (cell.kind == SheetCell::Text) cell.text = batch->TextOf(at);
                // The row is offset by one because row 0 holds the titles.
                book.Write(written + 1, c, cell);
            }
            ++written;
            if (progress && written % kProgressRows == 0) progress(written);
        }
    }
    book.Commit();
}

void ExportAsXlsx(const QString& path, const QList<ExportColumn>& columns, const ExportRows& rows,
                  const QLocale& hint) {
    ExportRowsCursor cursor(rows);
    ExportAsXlsx(path, columns, cursor, hint, rows.progress);
}

} // namespace records
