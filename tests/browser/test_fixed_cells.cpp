// The grid's title row and indicator column stay readable whatever the palette: money green
// with the theme's dark text under a light palette, as designed, and light text on a dark
// green under a dark one. Checked on the colours and on the pixels the header paints. Every
// fixed cell, the corner cell included, has the raised 3-D edge, and the indicator column keeps
// its width when the log empties.
#include "ModalAnswerer.h"
#include "TempLog.h"
#include "browser/FixedCellColours.h"
#include "browser/GridFooter.h"
#include "browser/ReadingsGrid.h"
#include "browser/ReadingsModel.h"
#include "browser/TSerchfrm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QStyleFactory>
#include <QTableView>
#include <QtTest>
#include <map>

namespace {
QPalette Dark(const QColor& text) {
    QPalette p(QColor(53, 53, 53), QColor(45, 45, 45));
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(role, text);
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    return p;
}

// The colour most pixels of the area have, and the largest contrast any pixel makes with it
// (the text's).
std::pair<QColor, double> BackgroundAndTextContrast(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (const auto& [rgb, n] : counts)
        if (n > most) most = n, background = rgb;
    double contrast = 1;
    for (const auto& [rgb, n] : counts)
        contrast = std::max(contrast, ContrastRatio(QColor(rgb), QColor(background)));
    return {QColor(background), contrast};
}

const QColor MoneyGreen(192, 220, 192);

// The raised edge around a fixed cell painted into `cell` of `image`: light at the top and left,
// the shadow line inside the dark edge at the bottom and right, money green inside.
void VerifyRaisedCell(const QImage& image, const QRect& cell, const QPalette& palette) {
    const auto at = [&](int x, int y) { return image.pixel(x, y); };
    const int midX = cell.center().x(), midY = cell.center().y();
    QCOMPARE(at(midX, cell.top()), palette.color(QPalette::Light).rgb());
    QCOMPARE(at(cell.left(), midY), palette.color(QPalette::Light).rgb());
    QCOMPARE(at(midX, cell.bottom()), palette.color(QPalette::Shadow).rgb());
    QCOMPARE(at(cell.right(), midY), palette.color(QPalette::Shadow).rgb());
    QCOMPARE(at(midX, cell.bottom() - 1), palette.color(QPalette::Dark).rgb());
    QCOMPARE(at(cell.right() - 1, midY), palette.color(QPalette::Dark).rgb());
    QCOMPARE(at(cell.left() + 2, cell.top() + 2), MoneyGreen.rgb());
}

// The indicator column's width in a records window once it shows `rows` rows; -1 if it never does.
int IndicatorWidthShowing(int rows) {
    TSerchfrm w;
    w.show();
    if (!QTest::qWaitFor([&] { return w.DataSourceGrid->TotalRows() == rows; })) return -1;
    QTest::qWait(50); // the grid lays its headers out after the rows came
    return w.DBGridEH->verticalHeader()->width();
}
} // namespace

class FixedCellsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempLog> log;

private slots:
    void initTestCase() {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        log = std::make_unique<TempLog>();
        QVERIFY(log->IsReady());
        log->Log(7, " 12.35");
    }
    void cleanupTestCase() { log.reset(); }
    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    void colours_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("designed");
        QTest::newRow("light") << QApplication::style()->standardPalette() << true;
        QTest::newRow("dark, white text") << Dark(Qt::white) << false;
        QTest::newRow("dark, grey text") << Dark(QColor(150, 150, 150)) << false;
    }
    void colours() {
        QFETCH(QPalette, palette);
        QFETCH(bool, designed);
        const FixedCellColours c = FixedCellColoursFor(palette);
        if (designed) {
            QCOMPARE(c.background, QColor(192, 220, 192));
            QVERIFY(!c.text.isValid());
        } else {
            QVERIFY(c.text.isValid());
            QVERIFY2(ContrastRatio(c.text, c.background) >= 4.5,
                     qPrintable(c.text.name() + " on " + c.background.name()));
        }
        const QColor text = c.text.isValid() ? c.text : palette.color(QPalette::ButtonText);
        QVERIFY(ContrastRatio(text, c.background) >= 4.5);
    }

    void paintedTitlesAreReadable_data() { colours_data(); }
    void paintedTitlesAreReadable() {
        QFETCH(QPalette, palette);
        QFETCH(bool, designed);
        QApplication::setPalette(palette);
        ModalAnswerer answerer;
        TSerchfrm w;
        w.show();
        QCoreApplication::processEvents();
        for (QHeaderView* header : {w.DBGridEH->horizontalHeader(), w.DBGridEH->verticalHeader()}) {
            const QImage image = header->grab().toImage();
            const bool across = header->orientation() == Qt::Horizontal;
            const int start = header->sectionViewportPosition(0);
            const QRect section = across ? QRect(start, 0, header->sectionSize(0), image.height())
                                         : QRect(0, start, image.width(), header->sectionSize(0));
            // Inside the border: background and caption only.
            const auto [background, contrast] =
                BackgroundAndTextContrast(image, section.adjusted(3, 3, -3, -3));
            if (designed) QCOMPARE(background, QColor(192, 220, 192));
            if (across) QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
        }
    }

    void cornerAndTitleCellsHaveTheRaisedEdge() {
        ModalAnswerer answerer;
        TSerchfrm w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The corner where the title row meets the indicator column is a fixed cell too.
        auto* corner = w.DBGridEH->findChild<QAbstractButton*>();
        QVERIFY(corner != nullptr && corner->isVisible());
        const QImage cornerImage = corner->grab().toImage();
        VerifyRaisedCell(cornerImage, cornerImage.rect(), corner->palette());

        // And the footer's cell under the indicator column.
        auto* footer = w.findChild<TGridFooter*>();
        QVERIFY(footer != nullptr && footer->isVisible());
        const QImage footerImage = footer->grab().toImage();
        VerifyRaisedCell(footerImage, footer->IndicatorRect(), footer->palette());

        QHeaderView* titles = w.DBGridEH->horizontalHeader();
        const QImage titleImage = titles->grab().toImage();
        for (int section = 0; section < titles->count() && !QTest::currentTestFailed(); ++section)
            VerifyRaisedCell(titleImage,
                             QRect(titles->sectionViewportPosition(section), 0,
                                   titles->sectionSize(section), titleImage.height()),
                             titles->palette());
    }

    void indicatorColumnKeepsItsWidthWhenTheLogEmpties() {
        ModalAnswerer answerer;
        const int withRows = IndicatorWidthShowing(1);
        log->Exec(QStringLiteral("delete from Drenavo"));
        const int empty = IndicatorWidthShowing(0);
        log->Log(7, " 12.35");
        QVERIFY(withRows > 0);
        QCOMPARE(empty, withRows);
        // Wide enough for the marker of the current row.
        QVERIFY(withRows >= QFontMetrics(QApplication::font()).horizontalAdvance(u'\u25B6'));
    }
};

QTEST_MAIN(FixedCellsTest)
#include "test_fixed_cells.moc"
