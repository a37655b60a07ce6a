// Looking closer at a run chart: zoom, pan, wheel, fit, follow, the tool tip, pictures of it,
// and an axis that counts readings in whole numbers.
#include "widgets/ChartImage.h"
#include "widgets/ChartView.h"
#include "widgets/SeriesStore.h"
#include "widgets/TLineChart.h"

#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <cmath>
#include <memory>

namespace {
// Top of the left axis at the designed scale; VerifyDesigned expects the axis to end 2% higher, at
// 360 / 0.98 ≈ 367.35.
constexpr double kTop = 360;

// A chart at its designed size, shown, laid out, holding `count` readings of a discharge from
// 12 V down to 9.1 V.
std::unique_ptr<TLineChart> Discharge(int count) {
    auto chart = std::make_unique<TLineChart>();
    chart->resize(384, 155);
    chart->SetLeftRange(0, kTop);
    chart->SetLeftTicksPlain();
    // Readings fall in a straight line and are rounded to hundredths. For count 1000, reading 0 is
    // 12.00 and reading 999 is 12 - 2.9 = 9.10. The max keeps count 1 from dividing by zero.
    for (int i = 0; i < count; ++i)
        chart->AddY(std::round((12.0 - 2.9 * i / std::max(1, count - 1)) * 100) / 100);
    chart->show();
    // Only warns; the test goes on with whatever geometry the chart has.
    if (!QTest::qWaitForWindowExposed(chart.get())) qWarning("chart not exposed");
    // Replotting lays out the axis rect, so pixel and coordinate conversions are right before any
    // gesture.
    chart->replot();
    return chart;
}

// A point of the plot area, by fractions of its width and height from its top left.
QPoint InPlot(const TLineChart& chart, double across, double down) {
    const QRect area = chart.axisRect()->rect();
    // Fractions are truncated to whole pixels, so 0.5 of a 301-pixel width lands 150 pixels in.
    return area.topLeft() + QPoint(int(area.width() * across), int(area.height() * down));
}

void Send(TLineChart& chart, QEvent::Type type, Qt::MouseButton button, QPoint pos,
          Qt::MouseButtons held) {
    // The global position is derived from the local one so both agree; sendEvent delivers
    // synchronously.
    QMouseEvent event(type, pos, chart.mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(&chart, &event);
}

// Presses `button` at `from`, moves to `to` in a few steps, releases there.
void Drag(TLineChart& chart, Qt::MouseButton button, QPoint from, QPoint to) {
    Send(chart, QEvent::MouseButtonPress, button, from, button);
    // Moves land on the quarter points of the line and are reported with the button held, so the
    // chart sees a real drag before the release.
    for (int step = 1; step <= 4; ++step)
        Send(chart, QEvent::MouseMove, Qt::NoButton, from + (to - from) * step / 4, button);
    Send(chart, QEvent::MouseButtonRelease, button, to, Qt::NoButton);
}

void Wheel(TLineChart& chart, QPoint pos, int notches) {
    // 120 is one wheel notch in Qt's angle delta; positive notches roll away from the user.
    QWheelEvent event(pos, chart.mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &event);
}

// The axes as they would be at the designed scale for `count` points.
void VerifyDesigned(const TLineChart& chart) {
    QVERIFY(chart.AtDesignedScale());
    // The bottom axis spans every point from 0 to count-1, but is never narrower than 0 to 1.
    QCOMPARE(chart.xAxis->range(), QCPRange(0, std::max(1, chart.PointCount() - 1)));
    QCOMPARE(chart.yAxis->range(), QCPRange(0, kTop / 0.98));
}

bool Near(const QCPRange& a, const QCPRange& b) {
    // The tolerance is a billionth of the expected range's size and never below 1e-9; for a range
    // 1000 wide that is 1e-6.
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(b.size()));
    return std::fabs(a.lower - b.lower) < tolerance && std::fabs(a.upper - b.upper) < tolerance;
}

QString Show(const QCPRange& r) {
    // Twelve significant digits make a near miss visible in a failure message.
    return QStringLiteral("[%1, %2]").arg(r.lower, 0, 'g', 12).arg(r.upper, 0, 'g', 12);
}

QAction* MenuAction(const TLineChart& chart, const QString& text) {
    for (QAction* action : chart.ContextMenu()->actions())
        if (action->text() == text) return action;
    // Null when no action has this text; callers use the result directly.
    return nullptr;
}

// What the tool tip shows for the pointer resting at `pos`.
QString HoverText(TLineChart& chart, QPoint pos) {
    QHelpEvent event(QEvent::ToolTip, pos, chart.mapToGlobal(pos));
    QApplication::sendEvent(&chart, &event);
    // Empty when the chart showed no tip.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

QImage Grab(TLineChart& chart) {
    // Converted to one format so PNG files, clipboard images and the grab compare pixel for pixel.
    return chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
} // namespace

class TestChartView : public QObject {
    Q_OBJECT

private slots:
    void dragDirections_data() {
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<int>("drag");
        // From (100,80), only down-right is a zoom and only up-left a restore; a nearly flat move
        // or a one-pixel click is no gesture.
        QTest::newRow("down-right zooms") << QPoint(60, 30) << int(ChartView::Drag::Zoom);
        QTest::newRow("up-left restores") << QPoint(-60, -30) << int(ChartView::Drag::Restore);
        QTest::newRow("down-left: nothing") << QPoint(-60, 30) << int(ChartView::Drag::None);
        QTest::newRow("up-right: nothing") << QPoint(60, -30) << int(ChartView::Drag::None);
        QTest::newRow("too flat to be a rectangle") << QPoint(60, 2) << int(ChartView::Drag::None);
        QTest::newRow("a click") << QPoint(1, 1) << int(ChartView::Drag::None);
    }
    void dragDirections() {
        QFETCH(QPoint, moved);
        QFETCH(int, drag);
        const QPoint from(100, 80);
        QCOMPARE(int(ChartView::ClassifyDrag(from, from + moved)), drag);
    }

    void leftDragZoomsIntoTheRectangleAndKeepsItWhilePointsArrive() {
        auto chart = Discharge(1000);
        const QPoint from = InPlot(*chart, 0.25, 0.2), to = InPlot(*chart, 0.75, 0.9);
        // The expected ranges come from the drag's corners before the drag changes the axes.
        // Screen y grows downward, so the lower value bound comes from the lower corner, `to`.
        const QCPRange x(chart->xAxis->pixelToCoord(from.x()), chart->xAxis->pixelToCoord(to.x()));
        const QCPRange y(chart->yAxis->pixelToCoord(to.y()), chart->yAxis->pixelToCoord(from.y()));
        Drag(*chart, Qt::LeftButton, from, to);
        QVERIFY2(Near(chart->xAxis->range(), x), qPrintable(Show(chart->xAxis->range())));
        QVERIFY2(Near(chart->yAxis->range(), y), qPrintable(Show(chart->yAxis->range())));
        QVERIFY(!chart->AtDesignedScale());

        // Fifty more readings must not pull a zoomed view back to the designed scale.
        for (int i = 0; i < 50; ++i)
            chart->AddY(9.0);
        QVERIFY(Near(chart->xAxis->range(), x));
        QVERIFY(Near(chart->yAxis->range(), y));
    }

    void upLeftDragAndDoubleClickReturnToTheDesignedScale() {
        auto chart = Discharge(1000);
        Drag(*chart, Qt::LeftButton, InPlot(*chart, 0.3, 0.3), InPlot(*chart, 0.6, 0.8));
        QVERIFY(!chart->AtDesignedScale());
        // Dragging back up-left over the same corners restores rather than zooms.
        Drag(*chart, Qt::LeftButton, InPlot(*chart, 0.6, 0.8), InPlot(*chart, 0.3, 0.3));
        VerifyDesigned(*chart);

        // Two notches zoom in; a double click must undo a wheel zoom as well as a drag.
        Wheel(*chart, InPlot(*chart, 0.5, 0.5), 2);
        QVERIFY(!chart->AtDesignedScale());
        QTest::mouseDClick(chart.get(), Qt::LeftButton, {}, InPlot(*chart, 0.5, 0.5));
        VerifyDesigned(*chart);
        // Back at the designed scale the bottom axis follows the points again.
        chart->AddY(9.0);
        VerifyDesigned(*chart);
    }

    void rightDragPansAndRightClickOpensTheMenu() {
        auto chart = Discharge(1000);
        // Zooming first leaves data on every side of the view to pan into.
        chart->ZoomToRect(QRect(InPlot(*chart, 0.2, 0.2), InPlot(*chart, 0.6, 0.7)));
        chart->replot();
        const QCPRange x = chart->xAxis->range(), y = chart->yAxis->range();
        const QPoint from = InPlot(*chart, 0.5, 0.5), to = from + QPoint(40, -20);
        // Dragging the line right and up shows what lay left of and below the view.
        const double dx = chart->xAxis->pixelToCoord(from.x()) - chart->xAxis->pixelToCoord(to.x());
        const double dy = chart->yAxis->pixelToCoord(from.y()) - chart->yAxis->pixelToCoord(to.y());
        // Both expected shifts are negative, so the pan moves the view toward smaller indexes and
        // values.
        QVERIFY(dx < 0 && dy < 0);
        Drag(*chart, Qt::RightButton, from, to);
        QVERIFY2(Near(chart->xAxis->range(), QCPRange(x.lower + dx, x.upper + dx)),
                 qPrintable(Show(chart->xAxis->range())));
        QVERIFY2(Near(chart->yAxis->range(), QCPRange(y.lower + dy, y.upper + dy)),
                 qPrintable(Show(chart->yAxis->range())));
        QVERIFY(!chart->ContextMenu()->isVisible());

        const QCPRange panned = chart->xAxis->range();
        // A one-pixel right drag counts as a click: it opens the menu and leaves the range alone.
        // QTRY waits in case the menu appears only after events are processed.
        Drag(*chart, Qt::RightButton, from, from + QPoint(1, 1));
        QTRY_VERIFY(chart->ContextMenu()->isVisible());
        QCOMPARE(chart->xAxis->range(), panned);
        chart->ContextMenu()->hide();
    }

    // A box that opens during a drag takes the button's release: the next gesture must still
    // work, and the half-drawn rectangle must not zoom.
    void aGestureCutShortLeavesTheChartUsable() {
        auto chart = Discharge(1000);
        const QPoint from = InPlot(*chart, 0.2, 0.2);
        Send(*chart, QEvent::MouseButtonPress, Qt::LeftButton, from, Qt::LeftButton);
        Send(*chart, QEvent::MouseMove, Qt::NoButton, InPlot(*chart, 0.6, 0.8), Qt::LeftButton);
        // No release; the pointer comes back with no button held.
        Send(*chart, QEvent::MouseMove, Qt::NoButton, InPlot(*chart, 0.7, 0.9), Qt::NoButton);
        // The half-drawn rectangle was dropped, so the axes are still at the designed scale.
        VerifyDesigned(*chart);
        Drag(*chart, Qt::RightButton, InPlot(*chart, 0.5, 0.5), InPlot(*chart, 0.4, 0.5));
        // Dragging the line left pans toward later readings and lifts the lower bound above 0,
        // showing the right button still works.
        QVERIFY(chart->xAxis->range().lower > 0);

        // The same with the next press arriving straight away.
        chart->RestoreDesignedScale();
        // A left press that is never released, followed at once by a right drag.
        Send(*chart, QEvent::MouseButtonPress, Qt::LeftButton, from, Qt::LeftButton);
        Drag(*chart, Qt::RightButton, InPlot(*chart, 0.5, 0.5), InPlot(*chart, 0.4, 0.5));
        QVERIFY(chart->xAxis->range().lower > 0);
    }

    void wheelZoomsAroundThePointer() {
        auto chart = Discharge(1000);
        const QPoint at = InPlot(*chart, 0.7, 0.4);
        // The data coordinates under the pointer before the notch, checked to stay under it
        // afterwards.
        const QPointF anchor(chart->xAxis->pixelToCoord(at.x()),
                             chart->yAxis->pixelToCoord(at.y()));
        const double width = chart->xAxis->range().size(), height = chart->yAxis->range().size();
        Wheel(*chart, at, 1);
        chart->replot();
        // One notch narrows each axis by more than a tenth.
        QVERIFY(chart->xAxis->range().size() < width * 0.9);
        QVERIFY(chart->yAxis->range().size() < height * 0.9);
        // The reading under the pointer stays under it.
        QVERIFY(std::fabs(chart->xAxis->coordToPixel(anchor.x()) - at.x()) < 0.01);
        QVERIFY(std::fabs(chart->yAxis->coordToPixel(anchor.y()) - at.y()) < 0.01);
        Wheel(*chart, at, -1);
        // A notch back out restores the width to within a billionth.
        QVERIFY(std::fabs(chart->xAxis->range().size() - width) < 1e-9 * width);

        // However far it goes in, at least one reading stays across the chart.
        for (int i = 0; i < 60; ++i)
            Wheel(*chart, at, 1);
        // Sixty notches in still leave at least one reading's width on the bottom axis and a
        // positive height on the left.
        QVERIFY(chart->xAxis->range().size() >= 1.0);
        QVERIFY(chart->yAxis->range().size() > 0);
    }

    void fitToReadingsFitsThePointsShownAndStaysFitted() {
        auto chart = Discharge(1000);
        MenuAction(*chart, QStringLiteral("Fit to readings"))->trigger();
        // 12 V down to 9.1 V, with a twentieth of the spread above and below.
        const double margin = 2.9 / 20;
        // 2.9 / 20 is 0.145, so the expected range is 8.955 to 12.145.
        QVERIFY2(Near(chart->yAxis->range(), QCPRange(9.1 - margin, 12.0 + margin)),
                 qPrintable(Show(chart->yAxis->range())));
        // At the designed bottom axis the fit takes in readings as they arrive.
        chart->AddY(8.5);
        // A new low of 8.5 widens the spread to 3.5, so the margin becomes 0.175 and the range
        // 8.325 to 12.175.
        QVERIFY2(Near(chart->yAxis->range(), QCPRange(8.5 - 3.5 / 20, 12.0 + 3.5 / 20)),
                 qPrintable(Show(chart->yAxis->range())));
        // With 1001 points, the designed bottom axis now ends at index 1000.
        QCOMPARE(chart->xAxis->range(), QCPRange(0, 1000));

        // Only what is in view counts.
        chart->xAxis->setRange(100, 200);
        chart->FitToReadings();
        // The readings fall, so the view's first point is its highest and its last its lowest.
        const double high = chart->PointAt(100).y(), low = chart->PointAt(200).y();
        QVERIFY2(Near(chart->yAxis->range(), *ChartView::Fitted(low, high)),
                 qPrintable(Show(chart->yAxis->range())));

        // A flat stretch gets room around it; an empty view leaves the axis alone.
        QCOMPARE(*ChartView::Fitted(12.0, 12.0), QCPRange(11.88, 12.12));
        // A flat 12 gets 0.12 on each side and a flat 0 gets 0.05; a NaN bound gives no range at
        // all.
        QCOMPARE(*ChartView::Fitted(0.0, 0.0), QCPRange(-0.05, 0.05));
        QVERIFY(!ChartView::Fitted(NAN, 1.0));
        // A view past the last reading holds none, so the fit leaves the left axis unchanged.
        chart->xAxis->setRange(5000, 6000);
        const QCPRange before = chart->yAxis->range();
        chart->FitToReadings();
        QCOMPARE(chart->yAxis->range(), before);

        chart->RestoreDesignedScale();
        VerifyDesigned(*chart);
    }

    void followNewestSlidesWithTheReadings() {
        auto chart = Discharge(100);
        chart->ZoomToRect(QRect(InPlot(*chart, 0.1, 0.1), InPlot(*chart, 0.3, 0.9)));
        const QCPRange zoomed = chart->xAxis->range();
        const double width = zoomed.size();
        // While zoomed, a new reading leaves the bottom axis where it is.
        chart->AddY(9.0);
        QCOMPARE(chart->xAxis->range(), zoomed);

        QAction* follow = MenuAction(*chart, QStringLiteral("Follow newest"));
        // Follow newest is a checkable action, off until triggered.
        QVERIFY(follow && follow->isCheckable() && !follow->isChecked());
        follow->trigger();
        QVERIFY(chart->FollowsNewest());
        // Following keeps the zoomed width and puts the newest index at the right edge: 100 once
        // there are 101 points.
        QVERIFY(Near(chart->xAxis->range(), QCPRange(100 - width, 100)));
        chart->AddY(9.0);
        QVERIFY(Near(chart->xAxis->range(), QCPRange(101 - width, 101)));

        // The operator moving the view stops the following.
        Drag(*chart, Qt::RightButton, InPlot(*chart, 0.5, 0.5), InPlot(*chart, 0.3, 0.5));
        QVERIFY(!chart->FollowsNewest());
        QVERIFY(!follow->isChecked());
        // The panned range must stay put through a new reading.
        const QCPRange held = chart->xAxis->range();
        chart->AddY(9.0);
        QCOMPARE(chart->xAxis->range(), held);

        // While too few points fill the window, it starts at the first.
        chart->Clear();
        // After Clear, following with a single point places the window at 0 with the width last
        // held.
        chart->SetFollowNewest(true);
        chart->AddY(1.0);
        QVERIFY(Near(chart->xAxis->range(), QCPRange(0, held.size())));
    }

    // The bottom axis' ticks and labels are whole readings at every width.
    void bottomAxisCountsWholeReadings_data() {
        QTest::addColumn<double>("upper");
        // Ranges run from 0 up to these bounds; each must get at least two ticks, all whole, with
        // labels printed as plain integers.
        QTest::newRow("one point") << 1.0;
        QTest::newRow("a few") << 3.0;
        QTest::newRow("steps of 2.5 before") << 12.0;
        QTest::newRow("tens") << 40.0;
        QTest::newRow("a million") << 1000000.0;
        QTest::newRow("three million") << 3000000.0;
    }
    void bottomAxisCountsWholeReadings() {
        QFETCH(double, upper);
        TLineChart chart; // under a German locale: a decimal comma would show up here
        chart.resize(384, 155);
        chart.xAxis->setRange(0, upper);
        chart.replot();
        const QVector<double> ticks = chart.xAxis->tickVector();
        const QVector<QString> labels = chart.xAxis->tickVectorLabels();
        QVERIFY(ticks.size() >= 2);
        for (int i = 0; i < ticks.size(); ++i) {
            // Each tick equals its own rounding, so none falls between readings.
            QCOMPARE(ticks[i], std::round(ticks[i]));
            // Labels must equal plain integer text, with no decimal separator or grouping.
            QCOMPARE(labels[i], QString::number(qlonglong(ticks[i])));
        }
    }

    void toolTipNamesTheReadingUnderThePointer() {
        TLineChart chart;
        chart.resize(384, 155);
        chart.SetLeftRange(0, 10);
        chart.SetValueUnit(QStringLiteral(" V"));
        // Readings 0 to 4 are a second apart from 09:24:06, so reading 2 falls at 09:24:08.
        const QDateTime start(QDate(2026, 12, 13), QTime(9, 24, 6));
        const QList<double> ys = {3.5, 1.0, 7.25, 7.25, 0.5};
        for (int i = 0; i < ys.size(); ++i)
            chart.AddY(ys[i], start.addSecs(i));
        chart.AddY(2.0); // a reading without a moment
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.replot();
        // Maps an index and a value to the nearest pixel of the plot.
        auto at = [&](double index, double value) {
            return QPoint(int(std::lround(chart.xAxis->coordToPixel(index))),
                          int(std::lround(chart.yAxis->coordToPixel(value))));
        };
        // The value shows with a decimal comma and two decimals, followed by the unit set above.
        QCOMPARE(HoverText(chart, at(2, 7.25)),
                 QStringLiteral("Reading 2\n13 Dec 2026 09:24:08\n7,25 V"));
        // Nearest by number: a little short of reading 4, and well above its line.
        QCOMPARE(HoverText(chart, at(3.7, 9)),
                 QStringLiteral("Reading 4\n13 Dec 2026 09:24:10\n0,50 V"));
        // Reading 5 was added without a moment, so its tip has no time line.
        QCOMPARE(HoverText(chart, at(5, 2)), QStringLiteral("Reading 5\n2,00 V"));
        QCOMPARE(chart.TimeAt(5), QDateTime());
        QCOMPARE(chart.TimeAt(1), start.addSecs(1));
        QCOMPARE(chart.LastValue(), std::optional<double>(2.0));
        // Outside the plot there is none.
        QVERIFY(chart.ToolTipAt(QPoint(2, 2)).isEmpty());
    }

    void toolTipFindsASpikeAmongManyReadingsAPixel() {
        // Hundreds of readings share each pixel column; one of them dips.
        constexpr int count = 200000, spike = 123457;
        TLineChart chart;
        chart.resize(384, 155);
        chart.SetLeftRange(0, 20);
        // 200000 readings across a plot under 384 pixels wide puts more than 500 in each pixel
        // column; only reading 123457 drops to 2.0.
        for (int i = 0; i < count; ++i)
            chart.AddY(i == spike ? 2.0 : 12.0 - 2.9 * i / count);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.replot();
        // floor picks the pixel column the spike's index falls in, at the height of its value.
        const QPoint at(int(std::floor(chart.xAxis->coordToPixel(spike))),
                        int(std::lround(chart.yAxis->coordToPixel(2.0))));
        const QString text = chart.ToolTipAt(at);
        QVERIFY2(text.startsWith(QStringLiteral("Reading 123457\n")), qPrintable(text));
        // No unit was set, so the value ends the text on its own.
        QVERIFY(text.endsWith(QStringLiteral("\n2,00")));
    }

    void savedAndCopiedImagesEqualTheChart() {
        auto chart = Discharge(1000);
        chart->FitToReadings();
        chart->replot();
        QTemporaryDir dir;
        const QImage shown = Grab(*chart);
        QCOMPARE(shown.size(), QSize(384, 155));

        const QString png = dir.filePath(QStringLiteral("chart.png"));
        // SaveImage returns an empty string on success and an error text otherwise.
        QCOMPARE(chart->SaveImage(png), QString());
        QCOMPARE(QImage(png).convertToFormat(QImage::Format_RGB32), shown);

        chart->CopyImage();
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 shown);

        // An upper-case suffix still selects SVG.
        const QString svg = dir.filePath(QStringLiteral("chart.SVG"));
        QCOMPARE(chart->SaveImage(svg), QString());
        QSvgRenderer drawing(svg);
        QVERIFY(drawing.isValid());
        // The drawing's view box equals the image size.
        QCOMPARE(drawing.viewBox(), QRect(0, 0, 384, 155));

        // Never smaller than the designed size.
        chart->resize(300, 120);
        // ImageSize never goes below the designed 384 by 155 but grows with a larger chart.
        QCOMPARE(chart->ImageSize(), QSize(384, 155));
        chart->resize(500, 200);
        QCOMPARE(chart->ImageSize(), QSize(500, 200));

        // An unsupported suffix is refused without creating a file, and so is a folder that does
        // not exist.
        QVERIFY(!chart->SaveImage(dir.filePath(QStringLiteral("chart.gif"))).isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("chart.gif"))));
        QVERIFY(!chart->SaveImage(dir.filePath(QStringLiteral("missing/chart.png"))).isEmpty());
    }

    void saveImageThroughTheDialogAddsTheChosenKind() {
        auto chart = Discharge(100);
        chart->SetTitle(QStringLiteral("Vol-Run chart"));
        QTemporaryDir dir;
        const QString typed = dir.filePath(QStringLiteral("discharge"));
        QString offered;
        // Queued before the trigger so it runs inside the modal file dialog's event loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            offered = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            // Choosing the PDF filter and typing a name with no suffix must give a file ending in
            // .pdf.
            dialog->selectNameFilter(QStringLiteral("PDF document (*.pdf)"));
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(typed);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        MenuAction(*chart, QStringLiteral("Save image..."))->trigger();
        // The offered name is the chart's title with .png added.
        QCOMPARE(offered, QStringLiteral("Vol-Run chart.png"));
        QFile pdf(typed + QStringLiteral(".pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // The file must start with the PDF header and be more than nearly empty.
        QVERIFY(pdf.read(5) == "%PDF-");
        QVERIFY(pdf.size() > 1000);

        // With no filter the name is kept as typed; with the SVG filter, .svg is appended even
        // after another suffix.
        QCOMPARE(ChartImage::WithSuffix(QStringLiteral("a.Png"), QString()),
                 QStringLiteral("a.Png"));
        QCOMPARE(
            ChartImage::WithSuffix(QStringLiteral("a.b"), QStringLiteral("SVG drawing (*.svg)")),
            QStringLiteral("a.b.svg"));
    }
};

// QTEST_MAIN makes a full GUI application, which the widgets, tool tips and clipboard need.
QTEST_MAIN(TestChartView)
#include "test_chart_view.moc"
