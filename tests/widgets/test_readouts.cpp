// The seven-segment clock and readout, and the decimal rounding behind what they show.
#include "widgets/DecimalRound.h"
#include "widgets/TClockDisplay.h"
#include "widgets/TSevenSegment.h"

#include <QImage>
#include <QtTest>
#include <limits>

namespace {
// Pixels in the lit-segment colour, allowing for antialiased edges.
int LitPixels(QWidget& widget) {
    // Counts by the green channel alone, so a pixel with green above half counts whatever its red
    // and blue are, and a black background adds nothing.
    const QImage image = widget.grab().toImage();
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)).green() > 128) ++lit;
    return lit;
}
} // namespace

class TestReadouts : public QObject {
    Q_OBJECT

private slots:
    // A fresh clock shows the all-zero time and has a fixed size of 95 by 28 pixels.
    void clockStartsAtMidnight() {
        TClockDisplay clock;
        QCOMPARE(clock.Text(), QStringLiteral("00:00:00"));
        QCOMPARE(clock.size(), QSize(95, 28));
    }

    void clockShowsPartsSetOneByOne() {
        TClockDisplay clock;
        clock.SetHours(9);
        QCOMPARE(clock.Text(), QStringLiteral("09:00:00"));
        clock.SetMinutes(5);
        clock.SetSeconds(7);
        QCOMPARE(clock.Text(), QStringLiteral("09:05:07"));
        clock.SetHours(23);
        clock.SetMinutes(59);
        clock.SetSeconds(58);
        QCOMPARE(clock.Text(), QStringLiteral("23:59:58"));
        QCOMPARE(clock.Hours(), 23);
        QCOMPARE(clock.Minutes(), 59);
        QCOMPARE(clock.Seconds(), 58);
    }

    // Out-of-range parts are clamped to the nearest value two digits of that part can show, not
    // wrapped: 24 shows as 23, -1 as 00 and 60 as 59.
    void clockClampsPartsItCannotShow() {
        TClockDisplay clock;
        clock.SetHours(24);
        clock.SetMinutes(-1);
        clock.SetSeconds(60);
        QCOMPARE(clock.Text(), QStringLiteral("23:00:59"));
    }

    void clockDrawsOnlyLitSegments() {
        // "1" lights two segments where "0" lights six: fewer lime pixels proves dark segments
        // are left out and that a change of time repaints.
        TClockDisplay clock;
        // Taken before any setter, so this measures the initial "00:00:00".
        const int zeros = LitPixels(clock);
        clock.SetHours(11);
        clock.SetMinutes(11);
        clock.SetSeconds(11);
        const int ones = LitPixels(clock);
        QVERIFY2(zeros > 0 && ones > 0, "nothing lit");
        // Six "1"s light 12 segments against 36 for six "0"s; asking only for fewer than half
        // leaves room for antialiased edges and for anything lit in both images.
        QVERIFY2(ones * 2 < zeros, qPrintable(QStringLiteral("%1 vs %2").arg(ones).arg(zeros)));
        // The top-left corner is background, which must be black, so that LitPixels counts no
        // background pixel.
        QCOMPARE(clock.grab().toImage().pixelColor(0, 0), QColor(Qt::black));
    }

    // The text is always seven characters: up to four whole digits right-aligned, a point and two
    // decimals, with no sign. A value whose rounded magnitude needs five whole digits, or that is
    // not finite, shows as dashes: 9999.995 rounds to 10000.00.
    void readoutText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("zero") << 0.0 << "   0.00";
        QTest::newRow("1.23") << 1.23 << "   1.23";
        QTest::newRow("12.35") << 12.35 << "  12.35";
        QTest::newRow("half rounds up") << 12.345 << "  12.35";
        // As a double, 1.005 lies just below the half, so this needs the decimal rounding tested
        // further down.
        QTest::newRow("half stored just below") << 1.005 << "   1.01";
        QTest::newRow("below half") << 12.344 << "  12.34";
        QTest::newRow("100") << 100.0 << " 100.00";
        QTest::newRow("negative shows magnitude") << -12.35 << "  12.35";
        // Rounds to zero and, since the sign is never shown, reads exactly like 0.0.
        QTest::newRow("tiny negative") << -0.004 << "   0.00";
        QTest::newRow("largest") << 9999.99 << "9999.99";
        QTest::newRow("rounds past largest") << 9999.995 << "----.--";
        QTest::newRow("too big") << 123456.0 << "----.--";
        QTest::newRow("huge") << 1e300 << "----.--";
        QTest::newRow("infinite") << -inf << "----.--";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "----.--";
    }

    void readoutText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        TSevenSegment readout;
        readout.SetValue(value);
        QCOMPARE(readout.DisplayText(), text);
        // Painting must cope with every text, dashes included.
        QVERIFY(LitPixels(readout) > 0);
    }

    // Value keeps what was given, even a value the display can only show as dashes; the readout's
    // fixed size is 100 by 28.
    void readoutStartsAtZeroAndKeepsTheValueGiven() {
        TSevenSegment readout;
        QCOMPARE(readout.Value(), 0.0);
        QCOMPARE(readout.DisplayText(), QStringLiteral("   0.00"));
        QCOMPARE(readout.size(), QSize(100, 28));
        readout.SetValue(-123456.5);
        QCOMPARE(readout.Value(), -123456.5);
    }

    void decimalRound_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("rounded");
        // Each of these lies just below the half as a double, so naive rounding goes down.
        QTest::newRow("1.005") << 1.005 << 2 << 1.01;
        QTest::newRow("2.675") << 2.675 << 2 << 2.68;
        QTest::newRow("negative half away from zero") << -2.675 << 2 << -2.68;
        // The carry runs through every digit: 9.995 becomes 10.00, a whole number.
        QTest::newRow("carry into whole part") << 9.995 << 2 << 10.0;
        QTest::newRow("no decimals") << 99.5 << 0 << 100.0;
        QTest::newRow("below half") << 0.124 << 2 << 0.12;
        QTest::newRow("already short") << 0.5 << 2 << 0.5;
        // A value this large must come back unchanged.
        QTest::newRow("beyond fractions") << 1e20 << 2 << 1e20;
    }

    void decimalRound() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(double, rounded);
        QCOMPARE(Decimal::Round(value, decimals), rounded);
    }
};

// QTEST_MAIN creates the application object the widgets need and runs the private slots as tests.
QTEST_MAIN(TestReadouts)
#include "test_readouts.moc"
