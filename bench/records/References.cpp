/*
 * Times ways of turning logged rows into output files. LoadRows reads five columns per row from a
 * log snapshot into MemoryRows, which keeps a number for each cell and all the cell texts joined
 * with their end offsets. That in-memory copy then feeds an xlsx written through libxlsxwriter and
 * a PDF drawn with QPainter from already laid-out pages. ShellDumpSeconds times a CSV dump by the
 * sqlcipher shell. Each timer returns wall-clock seconds.
 */
#include "References.h"

#include "records/BandedReport.h"
#include "records/LogCursor.h"
#include "records/LoggedText.h"
#include "store/LogFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <xlsxwriter.h>

namespace benchref {

namespace {
// Five cells per row: numbers and ends are flat arrays indexed as row * 5 + column.
constexpr int kColumns = 5;
}

// A cell's text spans from the previous cell's end to its own. For example, with texts "123.5" and
// ends 3, 5, cell 1 starts at 3 and is 2 bytes long. fromRawData does not copy, so the result is
// only valid while texts is left unchanged.
QByteArray MemoryRows::Text(int row, int column) const {
    const size_t at = size_t(row) * kColumns + size_t(column);
    const int begin = at == 0 ? 0 : ends[at - 1];
    return QByteArray::fromRawData(texts.constData() + begin, ends[at] - begin);
}

MemoryRows LoadRows(const TLogSnapshot& snapshot, TADOConnection& connection) {
    MemoryRows rows;
    records::LogCursor cursor(snapshot, connection);
    // Only the two per-cell arrays can be sized in advance; the texts' total length is unknown.
    rows.numbers.reserve(size_t(cursor.Count()) * kColumns);
    rows.ends.reserve(size_t(cursor.Count()) * kColumns);
    while (cursor.Next()) {
        for (int c = 0; c < kColumns; ++c) {
            const records::StoredCell cell = cursor.Cell(c);
            QByteArray text;
            double number = 0;
            // Integer cells give both their number and their text. Other cells keep their text and
            // parse a number from it: column 4 as a date turned into a spreadsheet serial, the
            // others as logged numbers. The number stays 0 when parsing fails.
            if (cell.kind == records::CellKind::Integer) {
                number = double(cell.integer);
                text = QByteArray::number(cell.integer);
            } else {
                text = QByteArray(cell.text.data(), qsizetype(cell.text.size()));
                if (c == 4) {
                    if (const auto moment = records::OwnFormDate(cell.text))
                        number = records::SheetSerial(*moment);
                } else if (const auto value = records::LoggedNumber(cell.text)) {
                    number = *value;
                }
            }
            rows.numbers.push_back(number);
            rows.texts += text;
            // Recorded after appending, so each entry is an end offset; an empty text repeats the
            // previous end.
            rows.ends.push_back(int(rows.texts.size()));
        }
        ++rows.count;
    }
    return rows;
}

double ShellDumpSeconds(const QString& dbPath, qint64 lastRowId, const QString& out) {
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    // -1 marks that no sqlcipher shell was found.
    if (shell.isEmpty()) return -1;
    QString key = store::LogPassword();
    // Doubles single quotes so the key stays inside its SQL string literal.
    key.replace(u'\'', QStringLiteral("''"));
    const QByteArray script = QStringLiteral("PRAGMA key='%1';\n.mode csv\n.output %2\n"
                                             "select * from Drenavo where rowid <= %3;\n")
                                  .arg(key, out)
                                  .arg(lastRowId)
                                  .toUtf8();
    QElapsedTimer t;
    t.start();
    QProcess dump;
    // The CSV goes to the .output file, so the shell's standard output is discarded.
    dump.setStandardOutputFile(QProcess::nullDevice());
    // At the nice value the program's own jobs run at, as they are measured.
    dump.start(QStringLiteral("nice"), {QStringLiteral("-n"), QStringLiteral("10"), shell, dbPath});
    dump.write(script);
    dump.closeWriteChannel();
    dump.waitForFinished(-1);
    return t.nsecsElapsed() / 1e9;
}

double XlsxFromMemorySeconds(const MemoryRows& rows, const QString& out) {
    const QByteArray name = QFile::encodeName(out);
    QByteArray tmpDir = QFile::encodeName(QDir::tempPath());
    QElapsedTimer t;
    t.start();
    lxw_workbook_options options{};
    // Constant-memory mode writes rows out as they come, which needs them in row order; the loops
    // below write the titles and then rows 1 to count.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpDir.data();
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(name.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");
    worksheet_set_column(sheet, 4, 4, 19, nullptr);
    const char* titles[kColumns] = {"ID", "VolVal", "CurVal", "PowVal", "Date"};
    for (int c = 0; c < kColumns; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c], nullptr);
    // Data row r goes to sheet row r + 1, under the titles; column 4 takes the date format.
    for (int r = 0; r < rows.count; ++r) {
        const double* n = rows.numbers.data() + size_t(r) * kColumns;
        for (int c = 0; c < kColumns; ++c)
            worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(c), n[c],
                                   c == 4 ? date : nullptr);
    }
    // The timer stops after closing, because that is when the file is written out.
    workbook_close(book);
    return t.nsecsElapsed() / 1e9;
}

double BarePainterSeconds(const MemoryRows& rows, const records::BandedReport& layout,
                          const QList<records::LaidOutPage>& pages, const QString& out) {
    QElapsedTimer t;
    t.start();
    QPdfWriter pdf(out);
    pdf.setPageLayout(layout.page);
    QPainter painter(&pdf);
    // Millimetres to device units: at 1200 dpi this is 1200 / 25.4, about 47.2 per mm.
    const double sx = pdf.logicalDpiX() / 25.4;
    const double sy = pdf.logicalDpiY() / 25.4;
    const double top = layout.page.margins(QPageLayout::Millimeter).top();
    // Each control's font and baseline, looked up once.
    struct Place {
        QFont font;
        double x;
        double dy;
        int column;
        QString caption;
    };
    // A control whose field is not in this list gets column -1 and draws its caption instead.
    const QStringList fields{"ID", "VolVal", "CurVal", "PowVal", "TestDate"};
    QList<QList<Place>> bands;
    for (const records::Band& band : layout.bands) {
        QList<Place> places;
        for (const records::TextControl& c : band.controls) {
            const QFont font = c.font.value_or(layout.font);
            const QFontMetricsF metrics(font, &pdf);
            // The painter's origin is the corner inside the margins, where the bands begin.
            places << Place{font, c.rect.left() * sx, c.rect.top() * sy + metrics.ascent(),
                            int(fields.indexOf(c.field)), c.caption};
        }
        bands << places;
    }
    painter.setPen(Qt::black);
    const Place* last = nullptr;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0) pdf.newPage();
        for (const records::PlacedBand& placed : pages[p].bands) {
            // Band tops are measured from the page edge; removing the top margin makes them
            // relative to the painter's origin.
            const double y = (placed.top - top) * sy;
            for (const Place& place : bands[placed.band]) {
                // Data controls are skipped in bands with no row (row < 0); their captions are
                // still drawn.
                if (place.column >= 0 && placed.row < 0) continue;
                const QString text = place.column < 0
                                         ? place.caption
                                         : QString::fromUtf8(rows.Text(placed.row, place.column));
                // The font is set only when it changes. last points into bands, which is not
                // modified after being built, so the pointer stays valid.
                if (last == nullptr || last->font != place.font) painter.setFont(place.font);
                last = &place;
                painter.drawText(QPointF(place.x, y + place.dy), text);
            }
        }
    }
    painter.end();
    return t.nsecsElapsed() / 1e9;
}

} // namespace benchref
