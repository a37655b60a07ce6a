// The status bar, the font substitutions and the pictures the program draws.
#include "widgets/Fonts.h"
#include "widgets/Glyphs.h"
#include "widgets/TBevelPanel.h"
#include "widgets/TStatusBar.h"

#include <QFontInfo>
#include <QLabel>
#include <QMainWindow>
#include <QSet>
#include <QtTest>

class TestPanels : public QObject {
    Q_OBJECT

private slots:
    void statusBarPanels() {
        TStatusBar bar;
        for (int i = 0; i < TStatusBar::PanelCount; ++i)
            QCOMPARE(bar.PanelText(i), QString());
        bar.SetPanelText(0, QStringLiteral("COM1"));
        bar.SetPanelText(2, QStringLiteral("Running"));
        bar.SetPanelText(3, QStringLiteral("ignored"));
        bar.SetPanelText(-1, QStringLiteral("ignored"));
        QCOMPARE(bar.PanelText(0), QStringLiteral("COM1"));
        QCOMPARE(bar.PanelText(1), QString());
        QCOMPARE(bar.PanelText(2), QStringLiteral("Running"));
        QCOMPARE(bar.PanelText(3), QString());
    }

    void statusBarPanelWidths() {
        QMainWindow window;
        auto* bar = new TStatusBar;
        window.setStatusBar(bar);
        window.resize(500, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A long text must not widen its panel or push the others.
        bar->SetPanelText(0, QString(80, u'W'));
        bar->SetPanelText(2, QString(80, u'W'));
        QTRY_COMPARE(bar->Panel(0)->width(), 100);
        QCOMPARE(bar->Panel(1)->width(), 120);
        QVERIFY(bar->Panel(2)->width() >= 50);
        QVERIFY(bar->Panel(0)->geometry().right() < bar->Panel(1)->geometry().left());
        QVERIFY(bar->Panel(1)->geometry().right() < bar->Panel(2)->geometry().left());
        // The last panel takes up the rest of the bar.
        QVERIFY(bar->Panel(2)->geometry().right() > bar->width() - 20);
    }

    void statusBarTextsKeepTheirDescenders() {
        // The main window's font in the designed 19-pixel bar: every panel has room for the
        // font's full height, so the tail of the "g" in "Not logged!" is drawn.
        RegisterFontSubstitutions();
        QWidget window;
        window.setFont(DesignFont(QStringLiteral("Times New Roman"), 13));
        auto* bar = new TStatusBar(&window);
        bar->setGeometry(0, 100, 665, 19);
        window.resize(665, 119);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bar->SetPanelText(1, QStringLiteral("Not logged!"));
        for (int i = 0; i < TStatusBar::PanelCount; ++i) {
            const QLabel* panel = bar->Panel(i);
            QVERIFY(panel->geometry().bottom() <= bar->height() - 1);
            QVERIFY2(panel->contentsRect().height() >= panel->fontMetrics().height(),
                     qPrintable(QStringLiteral("panel %1: %2 < %3")
                                    .arg(i)
                                    .arg(panel->contentsRect().height())
                                    .arg(panel->fontMetrics().height())));
        }
        QCOMPARE(bar->Panel(0)->width(), 100);
        QCOMPARE(bar->Panel(1)->width(), 120);
    }

    void bevelPanelDrawsOuterLoweredInnerRaised() {
        TBevelPanel panel;
        panel.resize(60, 44);
        const QImage image = panel.grab().toImage();
        const QPalette& pal = panel.palette();
        const QRgb dark = pal.color(QPalette::Dark).rgb();
        const QRgb light = pal.color(QPalette::Light).rgb();
        QVERIFY(dark != light);
        // Outer ring: lowered, dark at top and left, light at bottom and right.
        QCOMPARE(image.pixel(30, 0), dark);
        QCOMPARE(image.pixel(0, 20), dark);
        QCOMPARE(image.pixel(30, 43), light);
        QCOMPARE(image.pixel(59, 20), light);
        // Inner ring: raised, the other way round.
        QCOMPARE(image.pixel(30, 1), light);
        QCOMPARE(image.pixel(1, 20), light);
        QCOMPARE(image.pixel(30, 42), dark);
        QCOMPARE(image.pixel(58, 20), dark);
    }

    void gridFontHasTheDesignedMetrics() {
        // The CJK cell font of the records grid at 16 pixels: 8-pixel digits and a 16-pixel
        // line, so rows are 20 pixels high and six digits fit the 60-pixel ID column.
        RegisterFontSubstitutions();
        const QFont font = DesignFont(QStringLiteral("宋体"), 16);
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("AR PL UMing CN"));
        const QFontMetrics metrics(font);
        QCOMPARE(metrics.height(), 16);
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("999999")), 48);
    }

    void designedFamiliesMapToLiberation_data() {
        QTest::addColumn<QString>("designed");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("MS Sans Serif") << "MS Sans Serif"
                                       << "Liberation Sans";
        QTest::newRow("MS Serif") << "MS Serif"
                                  << "Liberation Serif";
        QTest::newRow("Times New Roman") << "Times New Roman"
                                         << "Liberation Serif";
        QTest::newRow("Arial") << "Arial"
                               << "Liberation Sans";
    }

    void designedFamiliesMapToLiberation() {
        QFETCH(QString, designed);
        QFETCH(QString, resolved);
        RegisterFontSubstitutions();
        const QFont font = DesignFont(designed, 11);
        QCOMPARE(font.pixelSize(), 11);
        QCOMPARE(QFontInfo(font).family(), resolved);
    }

    void glyphs_data() {
        QTest::addColumn<QPixmap>("pixmap");
        QTest::addColumn<QSize>("size");
        QTest::newRow("Setting") << Glyphs::Setting() << QSize(34, 25);
        QTest::newRow("Query") << Glyphs::Query() << QSize(20, 18);
        QTest::newRow("About") << Glyphs::About() << QSize(40, 16);
        QTest::newRow("Close") << Glyphs::Close() << QSize(16, 16);
        QTest::newRow("AboutLogo") << Glyphs::AboutLogo() << QSize(185, 50);
        const QIcon icon = Glyphs::ProgramIcon();
        QTest::newRow("icon 32") << icon.pixmap(QSize(32, 32), 1.0) << QSize(32, 32);
        QTest::newRow("icon 48") << icon.pixmap(QSize(48, 48), 1.0) << QSize(48, 48);
    }

    void glyphs() {
        QFETCH(QPixmap, pixmap);
        QFETCH(QSize, size);
        QCOMPARE(pixmap.size(), size);
        QCOMPARE(pixmap.devicePixelRatio(), 1.0);
        // A picture, not an empty or single-colour square: a good share of it drawn, in
        // several colours.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 0) continue;
                ++drawn;
                colours.insert(image.pixel(x, y));
            }
        }
        QVERIFY2(drawn * 5 > size.width() * size.height(), qPrintable(QString::number(drawn)));
        QVERIFY2(colours.size() >= 3, qPrintable(QString::number(colours.size())));
    }

    void iconOffersEachSizeDrawn() {
        const QList<QSize> sizes = Glyphs::ProgramIcon().availableSizes();
        QVERIFY(sizes.contains(QSize(32, 32)));
        QVERIFY(sizes.contains(QSize(48, 48)));
    }
};

QTEST_MAIN(TestPanels)
#include "test_panels.moc"
