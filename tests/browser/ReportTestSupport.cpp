/*
 * Builds log databases of known readings for the report tests and runs statements on them, each
 * through a connection of its own. Brings up and tears down the global data module and report
 * holder. Reads rendered PDFs back by running poppler's pdfinfo and pdftotext through
 * storetest::RunTool, matching their output with regular expressions and converting PDF points to
 * millimetres. StartProgram and StopProgram go in pairs, with the report holder freed before the
 * data module.
 */
#include "ReportTestSupport.h"

#include "StoreTestSupport.h"
#include "browser/TSerchRep.h"
#include "platform/DateTimeText.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"

#include <QRegularExpression>

namespace reporttest {

namespace {

constexpr double kMmPerPoint = 25.4 / 72.0;

QString LogPath(const QString& folder) {
    return folder + QStringLiteral("/Table/Drenavo.mdb");
}

// Only the tool's output is used, decoded as UTF-8. Each caller turns output it cannot match into
// -1, an empty result or 0.
QString Poppler(const QString& tool, const QStringList& args) {
    return QString::fromUtf8(storetest::RunTool(tool, args).out);
}

} // namespace

// Row 7 gives " 17.07", "  0.07", "  7.50" and 31 December 2024 23:59:07. Taking i modulo 60 keeps
// the seconds valid for any row.
Reading MakeReading(int i) {
    // Two-digit fields keep the leading blanks the program's "%6.2f" texts have.
    return {i, QStringLiteral(" %1.%2").arg(10 + i).arg(i % 100, 2, 10, QLatin1Char('0')),
            QStringLiteral("  0.%1").arg(i % 100, 2, 10, QLatin1Char('0')),
            QStringLiteral("  %1.50").arg(i),
            platform::DateTimeText(QDateTime(QDate(2024, 12, 31), QTime(23, 59, i % 60)))};
}

// Any std::exception from connecting or executing turns into false, so callers only see success or
// failure.
bool ExecOnLog(const QString& folder, const QString& sql) {
    try {
        const auto connection = storetest::LogConnection(LogPath(folder));
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL(sql);
        query.ExecSQL();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool MakeLog(const QString& folder, int rows) {
    // The database file is made first. If that fails, no connection is tried.
    if (!storetest::MakeDatabase(LogPath(folder))) return false;
    try {
        const auto connection = storetest::LogConnection(LogPath(folder));
        TADOQuery query;
        query.SetConnection(connection.get());
        for (int i = 1; i <= rows; ++i) {
            const Reading r = MakeReading(i);
            // The statement is set again for every row, and the five parameters are bound by
            // position in the order of the column list.
            query.SetSQL(QStringLiteral("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) "
                                        "values(?,?,?,?,?)"));
            query.SetParameter(0, r.id);
            query.SetParameter(1, r.vol);
            query.SetParameter(2, r.cur);
            query.SetParameter(3, r.pow);
            query.SetParameter(4, r.date);
            // Each insert must affect exactly one row. Otherwise the function stops with false,
            // and the rows already written stay in the file.
            if (query.ExecSQL() != 1) return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void StartProgram(const QString& folder) {
    // The folder is set first, since the data module is made on the log in that folder.
    TDataModdulADO::SetDatabaseFolder(folder);
    DataModdulADO = new TDataModdulADO(nullptr);
    SerchRep = new TSerchRep(nullptr);
}

void StopProgram() {
    delete SerchRep;
    // Resetting the globals to null after each delete leaves no dangling pointer for a later
    // StartProgram or check.
    SerchRep = nullptr;
    delete DataModdulADO;
    DataModdulADO = nullptr;
}

int PdfPageCount(const QString& pdf) {
    // Multiline mode lets ^ match the "Pages:" line anywhere in pdfinfo's output. Without a match
    // the count is -1.
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                   QRegularExpression::MultilineOption);
    const auto match = pages.match(Poppler(QStringLiteral("pdfinfo"), {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString PdfTitle(const QString& pdf) {
    const QRegularExpression title(QStringLiteral("^Title:\\s+(.*)$"),
                                   QRegularExpression::MultilineOption);
    const auto match = title.match(Poppler(QStringLiteral("pdfinfo"), {pdf}));
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

QStringList PdfLines(const QString& pdf, int page) {
    // -layout keeps the columns apart, -f and -l limit the output to the one page, and "-" sends
    // the text to standard output.
    const QString text =
        Poppler(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                 QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        const QString simple = line.simplified().remove(u'\f');
        // Lines left empty after simplifying, such as blank lines between blocks, are dropped.
        if (!simple.isEmpty()) lines << simple;
    }
    return lines;
}

double PdfRightmost(const QString& pdf, int page) {
    const QString html =
        Poppler(QStringLiteral("pdftotext"),
                {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                 QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    // -bbox output is HTML with one word element per word. Only the xMax attribute is read, and a
    // page with no words gives 0.
    const QRegularExpression box(QStringLiteral("<word [^>]*xMax=\"([\\d.]+)\""));
    double rightmost = 0;
    for (auto it = box.globalMatch(html); it.hasNext();)
        rightmost = qMax(rightmost, it.next().captured(1).toDouble() * kMmPerPoint);
    return rightmost;
}

QList<QRectF> PdfWordBoxes(const QString& pdf, int page, const QString& word) {
    const QString html =
        Poppler(QStringLiteral("pdftotext"),
                {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                 QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    // The pattern expects the attributes in the order xMin, yMin, xMax, yMax.
    const QRegularExpression box(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<QRectF> boxes;
    for (auto it = box.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // The word must match exactly, so a search for "Report" does not match "Report:".
        if (m.captured(5) != word) continue;
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        boxes << QRectF(topLeft * kMmPerPoint, bottomRight * kMmPerPoint);
    }
    return boxes;
}

} // namespace reporttest
