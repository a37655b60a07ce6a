// The run chart: sequence-numbered points, a fixed left range, a bottom axis that follows.
#include "widgets/EnvelopeColumns.h"
#include "widgets/EnvelopeGraph.h"
#include "widgets/PointTimes.h"
#include "widgets/SeriesStore.h"
#include "widgets/TLineChart.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>

class TestLineChart : public QObject {
    Q_OBJECT

private slots:
    void pointsAreNumberedFromZero() {
        TLineChart chart;
        QCOMPARE(chart.PointCount(), 0);
        const QList<double> ys = {3.5, -1.0, 7.25, 7.25, 0.0};
        for (double y : ys)
            chart.AddY(y);
        QCOMPARE(chart.PointCount(), ys.size());
        for (int i = 0; i < ys.size(); ++i)
            QCOMPARE(chart.PointAt(i), QPointF(i, ys[i]));
        QCOMPARE(chart.xAxis->range(), QCPRange(0, ys.size() - 1));

        chart.Clear();
        QCOMPARE(chart.PointCount(), 0);
        chart.AddY(9.0);
        QCOMPARE(chart.PointAt(0), QPointF(0, 9.0));
    }

    void leftRangeStaysFixedWithMaxAt98Percent() {
        TLineChart chart;
        chart.resize(400, 250);
        chart.SetLeftRange(0, 20);
        // Readings far outside the range must not move it.
        chart.AddY(-50);
        chart.AddY(500);
        chart.replot();
        QCOMPARE(chart.LeftMin(), 0.0);
        QCOMPARE(chart.LeftMax(), 20.0);
        QCOMPARE(chart.yAxis->range().lower, 0.0);

        const QRect area = chart.axisRect()->rect();
        QCOMPARE(chart.yAxis->coordToPixel(0), double(area.bottom()));
        // The range's maximum lies 2% of the plot area's height below its top.
        const double expected = area.bottom() - 0.98 * area.height();
        QVERIFY(qAbs(chart.yAxis->coordToPixel(20) - expected) < 0.01);
    }

    void burstOfPointsCostsOneReplot() {
        TLineChart chart;
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QSignalSpy replots(&chart, &QCustomPlot::afterReplot);
        for (int i = 0; i < 100; ++i)
            chart.AddY(i);
        QTRY_COMPARE(replots.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(replots.count(), 1);
    }

    void manyPointsStayCheap() {
        // Appending must not copy or re-sort what is held: a per-point cost that grows with the
        // count would take minutes here, not the milliseconds this takes.
        TLineChart chart;
        chart.resize(600, 300);
        chart.SetLeftRange(0, 30);
        constexpr int count = 300000;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i)
            chart.AddY(15 + 10 * std::sin(i / 500.0));
        const qint64 addMs = timer.restart();
        chart.replot();
        const qint64 replotMs = timer.elapsed();
        qInfo("%d points: appended in %lld ms, replotted in %lld ms", count, addMs, replotMs);
        QCOMPARE(chart.PointCount(), count);
        QCOMPARE(chart.PointAt(count - 1).x(), double(count - 1));
        QCOMPARE(chart.xAxis->range().upper, double(count - 1));
    }

    void plainLeftAxisKeepsItsLabelsAndGrid() {
        TLineChart chart;
        chart.resize(384, 155);
        chart.SetLeftRange(0, 360);
        chart.SetLeftTicksPlain();
        chart.replot();
        QVERIFY(chart.yAxis->tickLabels());
        QVERIFY(!chart.yAxis->tickVectorLabels().isEmpty());
        QCOMPARE(chart.yAxis->tickLengthIn() + chart.yAxis->tickLengthOut(), 0);
        QCOMPARE(chart.yAxis->subTickLengthIn() + chart.yAxis->subTickLengthOut(), 0);
        QVERIFY(!chart.yAxis->subTicks());
        QVERIFY(chart.yAxis->grid()->visible());
        QVERIFY(!chart.yAxis->grid()->subGridVisible());
    }

    void axisLabelsUseTheSystemsDecimalSeparator() {
        // The test runs under a German locale (see CMakeLists.txt); a default locale set to
        // something else must not leak into the labels.
        QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
        const QLocale before;
        QLocale::setDefault(QLocale::c());
        TLineChart chart;
        QLocale::setDefault(before);
        chart.resize(384, 155);
        chart.SetLeftRange(0, 1);
        chart.replot();
        const QString labels = chart.yAxis->tickVectorLabels().join(u' ');
        QVERIFY2(labels.contains(u',') && !labels.contains(u'.'), qPrintable(labels));
        // No thousands separator on the labels either.
        chart.SetLeftRange(0, 4000);
        chart.replot();
        QVERIFY(chart.yAxis->tickVectorLabels().contains(QStringLiteral("1000")));
    }

    // The lowest and highest of a stretch against a plain scan, across the block sizes.
    void storeRanges() {
        SeriesStore store;
        QRandomGenerator random(7);
        QList<double> values;
        for (int i = 0; i < 70000; ++i) {
            values << random.bounded(1000.0) - 500.0;
            store.Append(values.back());
        }
        QCOMPARE(store.Count(), 70000);
        const QList<QPair<int, int>> stretches = {
            {0, 1},     {5, 6},         {0, 16},       {3, 40},       {15, 17},
            {0, 256},   {100, 5000},    {255, 4097},   {4095, 65537}, {1, 69999},
            {0, 70000}, {65535, 70000}, {69999, 70000}};
        for (const auto& [first, last] : stretches) {
            double low = values[first], high = values[first];
            for (int i = first; i < last; ++i) {
                low = qMin(low, values[i]);
                high = qMax(high, values[i]);
            }
            const SeriesStore::Extent extent = store.Range(first, last);
            QCOMPARE(extent.min, low);
            QCOMPARE(extent.max, high);
        }
        for (int i : {0, 4095, 4096, 65536, 69999})
            QCOMPARE(store.At(i), values[i]);
        store.Clear();
        QCOMPARE(store.Count(), 0);
        store.Append(1.5);
        QCOMPARE(store.Range(0, 1).max, 1.5);
    }

    // Moments across chunks, with a stretch of points given none between them.
    void pointTimesAcrossChunks() {
        PointTimes times;
        QCOMPARE(times.MemoryBytes(), std::size_t(0));
        for (std::int64_t i = 0; i < 10000; ++i)
            times.Append(i >= 3000 && i < 9000 ? PointTimes::None : 1000 * i);
        QCOMPARE(times.Count(), 10000);
        const QList<QPair<int, std::int64_t>> expected = {{0, 0},
                                                          {2999, 2999000},
                                                          {3000, PointTimes::None},
                                                          {4095, PointTimes::None},
                                                          {4096, PointTimes::None},
                                                          {8999, PointTimes::None},
                                                          {9000, 9000000},
                                                          {9999, 9999000}};
        for (const auto& [index, moment] : expected)
            QCOMPARE(times.At(index), moment);
        times.Clear();
        QCOMPARE(times.Count(), 0);
    }

    // Columns worked out from the previous redraw's against the store asked afresh, while
    // values stream in (edges move by an index), after a zoom (they move a lot) and after the
    // store was cleared and refilled (same stretches, other values).
    void reusedColumnsMatchTheStore_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("noise") << 0;
        QTest::newRow("ties: lost values often equal the lowest or highest") << 1;
        QTest::newRow("NaNs among the values") << 2;
    }
    void reusedColumnsMatchTheStore() {
        QFETCH(int, kind);
        QRandomGenerator random(kind + 1);
        auto value = [&](int i) {
            if (kind == 1) return double((i / 7 + random.bounded(3)) % 5);
            if (kind == 2 && random.bounded(40) == 0) return std::nan("");
            return random.bounded(100.0) + (i % 1000) / 10.0;
        };
        auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };

        SeriesStore store;
        EnvelopeColumns columns;
        int mismatches = 0;
        // One redraw: `width` columns over [from, to), as a chart cuts them.
        auto redraw = [&](std::int64_t from, std::int64_t to, int width) {
            columns.Begin(store);
            for (int c = 0; c < width; ++c) {
                const std::int64_t first = from + (to - from) * c / width;
                const std::int64_t last = from + (to - from) * (c + 1) / width;
                const EnvelopeColumns::Summary got = columns.Of(first, last);
                const SeriesStore::Extent want = store.Range(first, last);
                if (!same(got.first, store.At(first)) || !same(got.last, store.At(last - 1)) ||
                    !same(got.extent.min, want.min) || !same(got.extent.max, want.max)) {
                    if (++mismatches < 5)
                        qInfo("[%lld, %lld): got %g %g..%g %g, store %g %g..%g %g",
                              qlonglong(first), qlonglong(last), got.first, got.extent.min,
                              got.extent.max, got.last, store.At(first), want.min, want.max,
                              store.At(last - 1));
                }
            }
        };
        for (int i = 0; i < 30000; ++i)
            store.Append(value(i));
        for (int step = 0; step < 400; ++step) {
            store.Append(value(int(store.Count())));
            redraw(0, store.Count(), 300);
        }
        redraw(5000, 9000, 300);
        redraw(0, store.Count(), 300);
        const std::int64_t count = store.Count();
        store.Clear();
        for (int i = 0; i < count; ++i)
            store.Append(value(i + 12345));
        redraw(0, count, 300);
        QCOMPARE(mismatches, 0);
    }

    // A redraw builds on the one before; it must draw, pixel for pixel, what a chart drawing the
    // same points for the first time draws.
    void streamedChartLooksLikeAFreshOne() {
        QRandomGenerator random(9);
        QList<double> ys;
        auto next = [&] {
            const int i = int(ys.size());
            ys << 50 + 30 * std::sin(i / 4000.0) + random.bounded(16.0);
            return ys.back();
        };
        auto fresh = [&](const QCPRange& keys) {
            auto chart = std::make_unique<TLineChart>();
            chart->resize(384, 155);
            chart->SetLeftRange(0, 100);
            for (double y : ys)
                chart->AddY(y);
            chart->xAxis->setRange(keys);
            return chart->toPixmap().toImage();
        };
        TLineChart streamed;
        streamed.resize(384, 155);
        streamed.SetLeftRange(0, 100);
        for (int i = 0; i < 20000; ++i)
            streamed.AddY(next());
        // A redraw after each new point, as readings arrive; every so often that redraw is the
        // one compared. (Drawn into a pixmap: a hidden widget keeps its first size for replot.)
        for (int i = 1; i <= 1000; ++i) {
            streamed.AddY(next());
            const QImage drawn = streamed.toPixmap().toImage();
            if (i % 250 == 0) QCOMPARE(drawn, fresh(streamed.xAxis->range()));
        }
        // Zoomed in, where columns hold a few points, and back out.
        streamed.xAxis->setRange(3000, 5000);
        QCOMPARE(streamed.toPixmap().toImage(), fresh(streamed.xAxis->range()));
        streamed.xAxis->setRange(0, double(ys.size() - 1));
        QCOMPARE(streamed.toPixmap().toImage(), fresh(streamed.xAxis->range()));
    }

    // The drawn line against a plain line through every point: per pixel column, the red
    // pixels reach as high and as low, within a pixel.
    void envelopeLooksLikeTheFullLine_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("fewer points than pixels") << 150;
        QTest::newRow("a few per pixel") << 900;
        QTest::newRow("many per pixel") << 200000;
    }
    void envelopeLooksLikeTheFullLine() {
        QFETCH(int, count);
        TLineChart chart;
        chart.resize(384, 155);
        chart.SetLeftRange(0, 360);
        QRandomGenerator random(11);
        QVector<double> keys, values;
        for (int i = 0; i < count; ++i) {
            const double y = 180 + 120 * std::sin(i * 12.0 / count) + random.bounded(40.0) - 20;
            chart.AddY(y);
            keys << i;
            values << y;
        }
        const QImage drawn = chart.toPixmap(384, 155).toImage();

        auto* envelope = dynamic_cast<EnvelopeGraph*>(chart.plottable(0));
        QVERIFY(envelope);
        envelope->setVisible(false);
        QCPGraph* full = chart.addGraph(chart.xAxis, chart.yAxis);
        full->setPen(QPen(Qt::red));
        full->setAdaptiveSampling(false);
        full->setData(keys, values, true);
        const QImage reference = chart.toPixmap(384, 155).toImage();

        const QRect area = chart.axisRect()->rect();
        auto extent = [&](const QImage& image, int x) {
            int top = -1, bottom = -1;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() - c.green() < 80) continue; // not (mostly) red
                if (top < 0) top = y;
                bottom = y;
            }
            return QPair<int, int>(top, bottom);
        };
        int differing = 0;
        for (int x = area.left() + 1; x < area.right(); ++x) {
            const auto a = extent(drawn, x);
            const auto b = extent(reference, x);
            if (qAbs(a.first - b.first) > 1 || qAbs(a.second - b.second) > 1) {
                ++differing;
                qInfo("column %d: drawn %d..%d, full line %d..%d", x, a.first, a.second, b.first,
                      b.second);
            }
        }
        QCOMPARE(differing, 0);
    }
};

QTEST_MAIN(TestLineChart)
#include "test_line_chart.moc"
