// The run chart: sequence-numbered points, a fixed left range, a bottom axis that follows.
#include "TLineChart.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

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
        QVERIFY(addMs < 5000);
        QVERIFY(replotMs < 2000);
    }

    void plainLeftAxisKeepsItsGrid() {
        TLineChart chart;
        chart.SetLeftTicksHidden(true);
        QVERIFY(!chart.yAxis->tickLabels());
        QCOMPARE(chart.yAxis->tickLengthIn() + chart.yAxis->tickLengthOut(), 0);
        QVERIFY(chart.yAxis->grid()->visible());
    }
};

QTEST_MAIN(TestLineChart)
#include "tst_line_chart.moc"
