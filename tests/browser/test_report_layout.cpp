// The readings report's layout and its pages: which band lands where on A4 pages with 10 mm
// margins, the texts each band prints from a real log, and the PDF the render step writes.
#include "ReportTestSupport.h"
#include "browser/TSerchRep.h"
#include "records/LogRows.h"
#include "records/ReadingsReport.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"
#include "widgets/Fonts.h"

#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>

using records::BandKind;
using records::LaidOutPage;
using records::PlacedBand;

namespace {

constexpr double kTitle = 13.23;
constexpr double kHeader = 10.32;
constexpr double kDetail = 11.38;
constexpr double kTop = 10.0;
constexpr double kBottom = 287.0;
constexpr int kTitleBand = 0;
constexpr int kHeaderBand = 1;
constexpr int kDetailBand = 2;

const int kFirstPageRows = int(std::floor((277 - kTitle - kHeader) / kDetail));
const int kLaterPageRows = int(std::floor((277 - kHeader) / kDetail));

// The kind of every band on a page, in order, e.g. "T H D D".
QString Kinds(const records::BandedReport& r, const LaidOutPage& page) {
    QStringList kinds;
    for (const PlacedBand& b : page.bands)
        kinds << QStringLiteral("THD").mid(int(r.bands[b.band].kind), 1);
    return kinds.join(u' ');
}

int DetailCount(const LaidOutPage& page) {
    return int(std::count_if(page.bands.begin(), page.bands.end(),
                             [](const PlacedBand& b) { return b.band == kDetailBand; }));
}

QString JoinItems(const QList<records::PlacedItem>& items) {
    QStringList texts;
    for (const auto& item : items)
        texts << item.text;
    return texts.join(u'|');
}

} // namespace

class TestReportLayout : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;

    // A log of rows readings, with the data module and the holder on it and the readings open.
    void OpenLog(int rows) {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(reporttest::MakeLog(dir_->path(), rows));
        reporttest::StartProgram(dir_->path());
        SerchRep->OpenReadings();
        QVERIFY(SerchRep->ReadingsOpen());
        QCOMPARE(SerchRep->RowCount(), rows);
    }

    QString Pdf(const QString& name) const { return dir_->filePath(name); }

private slots:
    void initTestCase() {
        RegisterFontSubstitutions();
        QCOMPARE(kFirstPageRows, 22);
        QCOMPARE(kLaterPageRows, 23);
    }

    void cleanup() { reporttest::StopProgram(); }

    void emptyLogGivesTitleAndOneBlankDetail() {
        OpenLog(0);
        const records::BandedReport& r = SerchRep->Report;
        const records::SnapshotRows rows(SerchRep->Snapshot(), *DataModdulADO->ADOConnection1);
        const QList<LaidOutPage> pages = r.Layout(rows.RowCount());

        QCOMPARE(pages.size(), 1);
        const QList<PlacedBand> expected{{kTitleBand, kTop, -1}, {kDetailBand, kTop + kTitle, -1}};
        QCOMPARE(pages[0].bands, expected);
        QCOMPARE(JoinItems(r.Items(pages[0].bands[0], rows)), QStringLiteral("DRENAVO REPORT"));
        QCOMPARE(JoinItems(r.Items(pages[0].bands[1], rows)), QStringLiteral("||||"));
    }

    // Page breaks for row counts around the page capacities.
    void pagination_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("perPage");
        const int a = kFirstPageRows, b = kLaterPageRows;
        QTest::newRow("one row") << 1 << QList<int>{1};
        QTest::newRow("first page full") << a << QList<int>{a};
        QTest::newRow("one over") << a + 1 << QList<int>{a, 1};
        QTest::newRow("two pages full") << a + b << QList<int>{a, b};
        QTest::newRow("four pages") << a + 2 * b + 5 << QList<int>{a, b, b, 5};
    }

    void pagination() {
        QFETCH(int, rows);
        QFETCH(QList<int>, perPage);
        const records::BandedReport r = MakeReadingsReport();
        const QList<LaidOutPage> pages = r.Layout(rows);

        QList<int> counts;
        int nextRow = 0;
        for (int p = 0; p < pages.size(); ++p) {
            counts << DetailCount(pages[p]);
            const QString kinds = Kinds(r, pages[p]);
            const QString head = p == 0 ? QStringLiteral("T H") : QStringLiteral("H");
            QVERIFY2(kinds.startsWith(head + QStringLiteral(" D")), qPrintable(kinds));
            QVERIFY2(!kinds.mid(head.size()).contains(u'T') &&
                         !kinds.mid(head.size()).contains(u'H'),
                     qPrintable(kinds));
            // Bands follow each other without gaps, from the top margin, above the bottom one.
            double y = kTop;
            for (const PlacedBand& b : pages[p].bands) {
                QVERIFY(qAbs(b.top - y) < 1e-9);
                y += r.bands[b.band].height;
                if (b.band == kDetailBand) QCOMPARE(b.row, nextRow++);
            }
            QVERIFY(y <= kBottom + 1e-9);
            // The page was full: one more detail would have crossed the bottom margin.
            if (p + 1 < pages.size()) QVERIFY(y + kDetail > kBottom);
        }
        QCOMPARE(counts, perPage);
        QCOMPARE(nextRow, rows);
        // Any one page comes out the same without laying out those before it.
        QCOMPARE(r.PageCount(rows), pages.size());
        for (int p = 0; p < pages.size(); ++p)
            QCOMPARE(r.LayoutPage(rows, p).bands, pages[p].bands);
    }

    // The page count and the last page of a million rows, worked out without the pages before.
    void millionRowsLastPage() {
        const records::BandedReport r = MakeReadingsReport();
        const int rows = 1000000;
        const int pages = 1 + (rows - kFirstPageRows + kLaterPageRows - 1) / kLaterPageRows;
        QCOMPARE(r.PageCount(rows), pages);
        const LaidOutPage last = r.LayoutPage(rows, pages - 1);
        QCOMPARE(last.bands.first().band, kHeaderBand);
        QCOMPARE(last.bands.last().row, rows - 1);
        QCOMPARE(DetailCount(last), (rows - kFirstPageRows - 1) % kLaterPageRows + 1);
        QVERIFY(r.LayoutPage(rows, pages).bands.isEmpty());
    }

    // Details alone on a page, at heights where the page's sum is exact in decimal but not in
    // binary, or where a band cannot fit on any page.
    void detailsOnlyPagination_data() {
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("perPage");
        QTest::newRow("exact fit") << 11.08 << 50 << QList<int>{25, 25};
        QTest::newRow("taller than a page") << 300.0 << 2 << QList<int>{1, 1};
    }

    void detailsOnlyPagination() {
        QFETCH(double, height);
        QFETCH(int, rows);
        QFETCH(QList<int>, perPage);
        records::BandedReport r;
        r.bands = {{QStringLiteral("Rows"), BandKind::Detail, height, {}}};
        QList<int> counts;
        const QList<LaidOutPage> pages = r.Layout(rows);
        for (const LaidOutPage& page : pages)
            counts << int(page.bands.size());
        QCOMPARE(counts, perPage);
        QCOMPARE(r.PageCount(rows), pages.size());
        for (int p = 0; p < pages.size(); ++p)
            QCOMPARE(r.LayoutPage(rows, p).bands, pages[p].bands);
    }

    // A log longer than a page: the rows in the order the query delivers them, page by page.
    void longLogFromDatabase() {
        const int total = kFirstPageRows + kLaterPageRows + 5;
        OpenLog(total);
        const records::BandedReport& r = SerchRep->Report;
        const records::SnapshotRows rows(SerchRep->Snapshot(), *DataModdulADO->ADOConnection1);
        const QList<LaidOutPage> pages = r.Layout(rows.RowCount());

        QCOMPARE(pages.size(), 3);
        QCOMPARE(DetailCount(pages[0]), kFirstPageRows);
        QCOMPARE(DetailCount(pages[1]), kLaterPageRows);
        QCOMPARE(DetailCount(pages[2]), 5);
        QCOMPARE(JoinItems(r.Items(pages[1].bands[0], rows)),
                 QStringLiteral("Index|VolVal|CurVal|PowVal|Date"));
        int id = 1;
        for (const LaidOutPage& page : pages)
            for (const PlacedBand& b : page.bands) {
                if (b.band != kDetailBand) continue;
                const reporttest::Reading e = reporttest::MakeReading(id++);
                QCOMPARE(
                    JoinItems(r.Items(b, rows)),
                    QStringList({QString::number(e.id), e.vol, e.cur, e.pow, e.date}).join(u'|'));
            }
        // The first detail's ID sits 4.76 mm into its band, 8.20 mm from the band's left edge.
        const auto first = r.Items(pages[0].bands[2], rows);
        QCOMPARE(first[0].rect.topLeft(), QPointF(10 + 8.20, kTop + kTitle + kHeader + 4.76));
        QCOMPARE(first[0].font.family(), QStringLiteral("Arial"));
        QCOMPARE(first[0].font.pointSize(), 10);
    }

    // The same pages through both kinds of paged device the program paints on.
    void rendersPdf_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("printer");
        QTest::addColumn<int>("pages");
        const int total = kFirstPageRows + kLaterPageRows + 5;
        QTest::newRow("long log, pdf writer") << total << false << 3;
        QTest::newRow("long log, printer") << total << true << 3;
        QTest::newRow("empty log, printer") << 0 << true << 1;
    }

    void rendersPdf() {
        QFETCH(int, rows);
        QFETCH(bool, printer);
        QFETCH(int, pages);
        OpenLog(rows);
        const QString pdf = Pdf(QStringLiteral("report.pdf"));
        int painted = 0;
        if (printer) {
            QPrinter device(QPrinter::HighResolution);
            device.setOutputFormat(QPrinter::PdfFormat);
            device.setOutputFileName(pdf);
            painted = SerchRep->RenderReport(device);
        } else {
            QPdfWriter device(pdf);
            painted = SerchRep->RenderReport(device);
        }
        QCOMPARE(painted, pages);
        QCOMPARE(reporttest::PdfPageCount(pdf), pages);

        const QStringList lines = reporttest::PdfLines(pdf, 1);
        QVERIFY2(lines.size() >= 1, qPrintable(pdf));
        QCOMPARE(lines.value(0), QStringLiteral("DRENAVO REPORT"));
        // Paper A4, and the title where it was designed: 10 mm margin plus its place on the band.
        const auto title = reporttest::PdfWordBoxes(pdf, 1, QStringLiteral("DRENAVO"));
        QCOMPARE(title.size(), 1);
        QVERIFY2(qAbs(title[0].left() - (10 + 59.53)) < 0.6,
                 qPrintable(QString::number(title[0].left())));
        QVERIFY2(qAbs(title[0].top() - (10 + 2.91)) < 1.0,
                 qPrintable(QString::number(title[0].top())));

        if (rows == 0) {
            QCOMPARE(lines.size(), 1);
            return;
        }
        QCOMPARE(lines.value(1), QStringLiteral("Index VolVal CurVal PowVal Date"));
        // Each row on one line: no field, not even the long date, wraps or is cut.
        for (int i = 1; i <= kFirstPageRows; ++i) {
            const reporttest::Reading e = reporttest::MakeReading(i);
            QCOMPARE(lines.value(1 + i),
                     QStringList({QString::number(e.id), e.vol, e.cur, e.pow, e.date})
                         .join(u' ')
                         .simplified());
        }
        QCOMPARE(lines.size(), 2 + kFirstPageRows);

        // Later pages open with the column header, without the title.
        const QStringList second = reporttest::PdfLines(pdf, 2);
        QCOMPARE(second.value(0), QStringLiteral("Index VolVal CurVal PowVal Date"));
        QVERIFY(second.value(1).startsWith(QString::number(kFirstPageRows + 1) + u' '));
        const auto index = reporttest::PdfWordBoxes(pdf, 2, QStringLiteral("Index"));
        QCOMPARE(index.size(), 1);
        QVERIFY(qAbs(index[0].left() - (10 + 9.00)) < 0.6);
        QVERIFY(qAbs(index[0].top() - (10 + 2.91)) < 1.0);
    }

    // A text wider than the room up to the bands' right edge is set narrower to end inside it;
    // so is one that would reach into a printer's hardware margin, where that comes first.
    void textsEndInsideTheBandAndThePrintableArea_data() {
        QTest::addColumn<double>("bandWidth");
        QTest::addColumn<double>("hardwareMargin");
        QTest::addColumn<double>("edge");
        QTest::newRow("band edge") << 189.97 << 0.0 << 10 + 189.97;
        QTest::newRow("printable area") << 197.0 << 4.2 << 210 - 4.2;
    }
    void textsEndInsideTheBandAndThePrintableArea() {
        QFETCH(double, bandWidth);
        QFETCH(double, hardwareMargin);
        QFETCH(double, edge);
        dir_ = std::make_unique<QTemporaryDir>();
        records::BandedReport r = MakeReadingsReport();
        r.bandWidth = bandWidth;
        // The widest dates of the program's own form and of the older locale forms.
        struct Rows : records::RowSource {
            QStringList dates{"28 May 2026 23:58:58", "12/28/26 12:58:58 PM", "28.12.26 23:58:58",
                              "1 Jan 2026"};
            int RowCount() const override { return int(dates.size()); }
            QString Text(int row, const QString& field) const override {
                return field == QLatin1String("TestDate") ? dates.value(row)
                                                          : QStringLiteral("100.00");
            }
        } rows;
        const QString pdf = Pdf(QStringLiteral("edge.pdf"));
        {
            QPdfWriter device(pdf);
            QPageLayout layout = device.pageLayout();
            layout.setUnits(QPageLayout::Millimeter);
            layout.setMinimumMargins(
                QMarginsF(hardwareMargin, hardwareMargin, hardwareMargin, hardwareMargin));
            device.setPageLayout(layout);
            QCOMPARE(r.Render(device, rows), 1);
        }
        const double rightmost = reporttest::PdfRightmost(pdf, 1);
        QVERIFY2(rightmost <= edge, qPrintable(QString::number(rightmost)));
        // Narrowed, not cut: every date is there whole, on its row.
        const QStringList lines = reporttest::PdfLines(pdf, 1);
        for (const QString& date : rows.dates)
            QVERIFY2(lines.join(u'|').contains(date), qPrintable(date));
        // A date that fits keeps its designed width: it ends where its text ends.
        const auto fits = reporttest::PdfWordBoxes(pdf, 1, QStringLiteral("Jan"));
        QCOMPARE(fits.size(), 1);
        QVERIFY(fits[0].right() < edge - 5);
    }
};

QTEST_MAIN(TestReportLayout)
#include "test_report_layout.moc"
