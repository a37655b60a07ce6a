/*
 * Wraps QCustomPlot with one EnvelopeGraph, a title row and hand-made mouse gestures, keeping each
 * axis in a mode: the bottom AllPoints, Held or Following, the left Designed, Held or Fitted.
 * AddY, Clear and the menu choices go through ApplyView, which moves only the axes whose mode
 * tracks the data; zoom, pan and wheel set both modes to Held. Values live in the graph's
 * SeriesStore and their moments in m_times at the same index, so both always hold the same count.
 * The m_drag fields carry a gesture from press to release, and EndDrag resets them.
 */
#include "widgets/TLineChart.h"

#include "platform/DateTimeText.h"
#include "platform/ErrorReport.h"
#include "platform/MessageBoxes.h"
#include "widgets/ChartImage.h"
#include "widgets/ChartView.h"
#include "widgets/EnvelopeGraph.h"
#include "widgets/Fonts.h"
#include "widgets/ReadingTicker.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QRubberBand>
#include <QStandardPaths>
#include <QToolTip>
#include <algorithm>

namespace {
// Share of the plot area's height at which the left range's maximum is drawn.
constexpr double kTopFraction = 0.98;
// The size the window gives a run chart; pictures of it are never smaller.
constexpr QSize kDesignedSize(384, 155);
// However far the operator zooms: at least one reading across, a thousandth of a unit up, and
// never wider than an axis can label.
constexpr double kMinBottomSpan = 1.0;
constexpr double kMinLeftSpan = 1e-3;
constexpr double kMaxSpan = 1e12;
// A right-button press that moves less than this is a click, which opens the menu.
constexpr int kClickPixels = 4;
} // namespace

TLineChart::TLineChart(QWidget* parent) : QCustomPlot(parent) {
    QLocale numbers = QLocale::system();
    // Without group separators, tick labels and tool-tip values read 1234,5 rather than 1.234,5
    // under a comma locale.
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    setLocale(numbers);
    setBackground(Qt::white);
    legend->setVisible(false);
    setNoAntialiasingOnDrag(true);

    // A new row 0 above the axis rect puts the title over the plot.
    plotLayout()->insertRow(0);
    m_title = new QCPTextElement(this, QString(), DesignFont(QStringLiteral("MS Serif"), 11));
    m_title->setTextColor(Qt::blue);
    plotLayout()->addElement(0, 0, m_title);

    m_series = new EnvelopeGraph(xAxis, yAxis);
    m_series->setPen(QPen(Qt::red));
    xAxis->setTicker(QSharedPointer<ReadingTicker>::create());

    // Built before anything can call SetBottom, which dereferences m_follow.
    BuildMenu();
    // Places the left axis from the default bounds 0..1, so it first shows 0 to about 1.0204 (1 /
    // 0.98).
    SetLeftRange(m_leftMin, m_leftMax);
    ApplyView();
}

void TLineChart::BuildMenu() {
    m_menu = new QMenu(this);
    connect(m_menu->addAction(QStringLiteral("Fit to readings")), &QAction::triggered, this,
            platform::Guarded(this, &TLineChart::FitToReadings));
    m_follow = m_menu->addAction(QStringLiteral("Follow newest"));
    m_follow->setCheckable(true);
    // Listens to toggled, not triggered, so programmatic checks arrive too, except those from
    // SetBottom, which blocks the action's signals.
    connect(m_follow, &QAction::toggled, this,
            [this](bool on) { platform::RunGuarded([this, on] { SetFollowNewest(on); }); });
    connect(m_menu->addAction(QStringLiteral("Designed scale")), &QAction::triggered, this,
            platform::Guarded(this, &TLineChart::RestoreDesignedScale));
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Save image...")), &QAction::triggered, this,
            platform::Guarded(this, &TLineChart::SaveImageAsked));
    connect(m_menu->addAction(QStringLiteral("Copy image")), &QAction::triggered, this,
            platform::Guarded(this, &TLineChart::CopyImage));
}

void TLineChart::SetTitle(const QString& title) {
    m_title->setText(title);
    replot(rpQueuedReplot);
}

QString TLineChart::Title() const {
    return m_title->text();
}

void TLineChart::SetLeftRange(double min, double max) {
    // Reversed bounds are accepted: SetLeftRange(10, 0) stores 0..10.
    if (max < min) std::swap(min, max);
    m_leftMin = min;
    m_leftMax = max;
    // A held or fitted left axis keeps its range; the new bounds show at the next return to the
    // designed scale.
    if (m_left == Left::Designed) yAxis->setRange(DesignedLeft());
    replot(rpQueuedReplot);
}

QCPRange TLineChart::DesignedLeft() const {
    // A flat range gets a span of 1, so 5..5 shows 5 to about 6.02; dividing by 0.98 puts the
    // maximum at 98% of the height, so 0..49 shows 0..50.
    const double span = m_leftMax > m_leftMin ? m_leftMax - m_leftMin : 1.0;
    return {m_leftMin, m_leftMin + span / kTopFraction};
}

void TLineChart::SetLeftTicksPlain() {
    yAxis->setTickLabels(true);
    yAxis->setTickLength(0, 0);
    yAxis->setSubTicks(false);
    yAxis->setSubTickLength(0, 0);
    yAxis->grid()->setVisible(true);
    yAxis->grid()->setSubGridVisible(false);
    replot(rpQueuedReplot);
}

void TLineChart::SetValueUnit(const QString& unit) {
    m_unit = unit;
}

void TLineChart::AddY(double y) {
    AddY(y, QDateTime());
}

void TLineChart::AddY(double y, const QDateTime& time) {
    m_series->Values().Append(y);
    // One slot per reading, None when no valid time came, so TimeAt(i) matches value i.
    m_times.Append(time.isValid() ? time.toMSecsSinceEpoch() : PointTimes::None);
    ApplyView();
    replot(rpQueuedReplot);
}

int TLineChart::PointCount() const {
    return int(m_series->Values().Count());
}

QPointF TLineChart::PointAt(int index) const {
    // Out-of-range indices give the default QPointF, (0, 0).
    if (index < 0 || index >= PointCount()) return {};
    return {double(index), m_series->Values().At(index)};
}

std::optional<double> TLineChart::LastValue() const {
    const SeriesStore& values = m_series->Values();
    if (values.Count() == 0) return std::nullopt;
    return values.At(values.Count() - 1);
}

QDateTime TLineChart::TimeAt(int index) const {
    if (index < 0 || index >= m_times.Count()) return {};
    const std::int64_t ms = m_times.At(index);
    // The None marker turns back into an invalid QDateTime.
    return ms == PointTimes::None ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms);
}

void TLineChart::Clear() {
    m_series->Values().Clear();
    m_times.Clear();
    ApplyView();
    replot(rpQueuedReplot);
}

const SeriesStore& TLineChart::Points() const {
    return m_series->Values();
}

std::size_t TLineChart::MemoryBytes() const {
    return m_series->Values().MemoryBytes() + m_times.MemoryBytes();
}

void TLineChart::SetBottom(Bottom mode) {
    m_bottom = mode;
    // Blocked so that mirroring the mode in the check box does not re-enter SetFollowNewest
    // through toggled.
    const QSignalBlocker quiet(m_follow);
    m_follow->setChecked(mode == Bottom::Following);
}

void TLineChart::ApplyView() {
    const std::int64_t count = m_series->Values().Count();
    // Held modes fall through every branch: the operator's view is left untouched.
    if (m_bottom == Bottom::AllPoints) xAxis->setRange(ChartView::AllPoints(count));
    if (m_bottom == Bottom::Following)
        xAxis->setRange(ChartView::Following(xAxis->range().size(), count));
    if (m_left == Left::Designed) yAxis->setRange(DesignedLeft());
    // Fitting comes after the bottom axis is placed, since it fits the readings within the new x
    // range.
    if (m_left == Left::Fitted) FitLeftAxis();
}

void TLineChart::FitLeftAxis() {
    const SeriesStore& values = m_series->Values();
    const ChartView::Indices shown = ChartView::InView(xAxis->range(), values.Count());
    // When the indices in view coincide, the left axis keeps its range.
    if (shown.first == shown.last) return;
    const SeriesStore::Extent extent = values.Range(shown.first, shown.last);
    // When Fitted gives nothing the axis stays; otherwise its span is held between a thousandth
    // and 1e12.
    if (const auto fitted = ChartView::Fitted(extent.min, extent.max))
        yAxis->setRange(ChartView::Bounded(*fitted, kMinLeftSpan, kMaxSpan));
}

void TLineChart::ZoomToRect(const QRect& pixels) {
    const QRect r = pixels.normalized();
    const QCPRange x(xAxis->pixelToCoord(r.left()), xAxis->pixelToCoord(r.right()));
    // Pixel y grows downward, so the rectangle's bottom gives the lower value and its top the
    // upper.
    const QCPRange y(yAxis->pixelToCoord(r.bottom()), yAxis->pixelToCoord(r.top()));
    // The limits keep a one-pixel drag from zooming below one reading across or a thousandth up.
    xAxis->setRange(ChartView::Bounded(x, kMinBottomSpan, kMaxSpan));
    yAxis->setRange(ChartView::Bounded(y, kMinLeftSpan, kMaxSpan));
    // Through SetBottom, so the "Follow newest" check is cleared as well.
    SetBottom(Bottom::Held);
    m_left = Left::Held;
    replot(rpQueuedReplot);
}

void TLineChart::PanBy(QPointF pixels) {
    // Dragging the line right shows what lies to its left: the range moves against the pointer.
    xAxis->moveRange(xAxis->pixelToCoord(0) - xAxis->pixelToCoord(pixels.x()));
    yAxis->moveRange(yAxis->pixelToCoord(0) - yAxis->pixelToCoord(pixels.y()));
    SetBottom(Bottom::Held);
    m_left = Left::Held;
    replot(rpQueuedReplot);
}

void TLineChart::ZoomAt(QPointF pixel, double wheelSteps) {
    const double factor = ChartView::WheelFactor(wheelSteps);
    // Both axes scale by the same factor about the pointer's coordinates, each then held within
    // its span limits.
    xAxis->setRange(ChartView::Bounded(
        ChartView::ZoomedAround(xAxis->range(), xAxis->pixelToCoord(pixel.x()), factor),
        kMinBottomSpan, kMaxSpan));
    yAxis->setRange(ChartView::Bounded(
        ChartView::ZoomedAround(yAxis->range(), yAxis->pixelToCoord(pixel.y()), factor),
        kMinLeftSpan, kMaxSpan));
    SetBottom(Bottom::Held);
    m_left = Left::Held;
    replot(rpQueuedReplot);
}

void TLineChart::FitToReadings() {
    // Fitted persists, so ApplyView refits as readings arrive or the bottom axis moves.
    m_left = Left::Fitted;
    FitLeftAxis();
    replot(rpQueuedReplot);
}

void TLineChart::SetFollowNewest(bool follow) {
    if (follow) {
        SetBottom(Bottom::Following);
        // Jumps to the newest points at once rather than at the next reading.
        ApplyView();
    } else if (m_bottom == Bottom::Following) {
        SetBottom(Bottom::Held);
    }
    replot(rpQueuedReplot);
}

bool TLineChart::FollowsNewest() const {
    return m_bottom == Bottom::Following;
}

void TLineChart::RestoreDesignedScale() {
    SetBottom(Bottom::AllPoints);
    // Both axes return to their data-tracking modes, and ApplyView places them now.
    m_left = Left::Designed;
    ApplyView();
    replot(rpQueuedReplot);
}

bool TLineChart::AtDesignedScale() const {
    return m_bottom == Bottom::AllPoints && m_left == Left::Designed;
}

bool TLineChart::InPlot(QPoint pos) const {
    // The far edges of the axes fall one pixel past the plot area's last row and column: the
    // newest point at the designed scale lies there.
    return axisRect()->rect().adjusted(0, 0, 1, 1).contains(pos);
}

QString TLineChart::ToolTipAt(QPoint pos) const {
    if (!InPlot(pos)) return {};
    // The x span of this whole pixel column, since many readings can share one column.
    const QCPRange column(xAxis->pixelToCoord(pos.x()), xAxis->pixelToCoord(pos.x() + 1));
    const QPointF pointer(xAxis->pixelToCoord(pos.x()), yAxis->pixelToCoord(pos.y()));
    const auto index = ChartView::ReadingUnder(m_series->Values(), column, pointer);
    if (!index) return {};
    // Numbers are the 0-based indices the bottom axis counts.
    QStringList lines{QStringLiteral("Reading %1").arg(*index)};
    const QDateTime time = TimeAt(int(*index));
    if (time.isValid()) lines << platform::DateTimeText(time);
    // Two decimals in the chart's locale, the unit appended as given: "3,14 V".
    lines << locale().toString(m_series->Values().At(*index), 'f', 2) + m_unit;
    return lines.join(u'\n');
}

QSize TLineChart::ImageSize() const {
    // Each side is raised alone: 300×200 exports at 384×200, 500×100 at 500×155.
    return size().expandedTo(kDesignedSize);
}

QImage TLineChart::Image() {
    const QSize size = ImageSize();
    // At a larger size the chart is rendered afresh off screen.
    if (size != this->size()) return toPixmap(size.width(), size.height()).toImage();
    // Drawing afresh for export renders text a shade differently from the screen, whose axis
    // labels come from a cache: a picture at the chart's own size is taken from the screen's.
    replot(rpImmediateRefresh);
    // The rubber band is a child widget that grab() would capture, so it is hidden for the grab
    // and restored after.
    const bool band = m_band && m_band->isVisible();
    if (band) m_band->hide();
    QImage image = grab().toImage();
    if (band) m_band->show();
    return image;
}

QString TLineChart::SaveImage(const QString& path) {
    return ChartImage::Save(*this, path, Image(), Title());
}

void TLineChart::CopyImage() {
    QGuiApplication::clipboard()->setImage(Image());
}

void TLineChart::SaveImageAsked() {
    // The folder last saved to, for the next picture of any chart.
    static QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Falls back to the home folder when there is no pictures folder or the remembered one has
    // gone.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    QString filter;
    const QString chosen = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save image"), QDir(folder).filePath(Title() + QStringLiteral(".png")),
        ChartImage::DialogFilters(), &filter);
    // An empty name means the dialog was cancelled.
    if (chosen.isEmpty()) return;
    const QString path = ChartImage::WithSuffix(chosen, filter);
    // Remembered before saving, so it is kept even when the save fails.
    folder = QFileInfo(path).absolutePath();
    const QString error = SaveImage(path);
    if (!error.isEmpty())
        platform::ShowPlainMessage(QStringLiteral("The image was not saved."),
                                   QDir::toNativeSeparators(path) + QStringLiteral(": ") + error);
}

bool TLineChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Qt delivers ToolTip events as QHelpEvent.
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Shown while the pointer stays in the same pixel column.
            const QRect column(help->pos().x(), 0, 1, height());
            // The column rectangle keeps the tip up while the pointer stays in that pixel column.
            QToolTip::showText(help->globalPos(), text, this, column);
        }
        // ToolTip events stop here either way; QCustomPlot never sees them.
        return true;
    }
    return QCustomPlot::event(event);
}

void TLineChart::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const Qt::MouseButton button = event->button();
    // A box or menu that opened during a drag takes the release with it: a gesture whose
    // button is no longer held is over.
    if (m_dragButton != Qt::NoButton && !(event->buttons() & m_dragButton)) EndDrag();
    // One gesture at a time, left or right button only, inside the plot only; anything else is
    // ignored and passes to the parent.
    if (m_dragButton != Qt::NoButton || (button != Qt::LeftButton && button != Qt::RightButton) ||
        !InPlot(pos)) {
        event->ignore();
        return;
    }
    m_dragButton = button;
    m_dragFrom = m_dragLast = pos;
    m_dragMoved = false;
    if (button == Qt::LeftButton) {
        // Made on first use and kept; later drags reuse it.
        if (!m_band) m_band = new QRubberBand(QRubberBand::Rectangle, this);
        m_band->setGeometry(QRect(pos, QSize()));
        m_band->show();
    }
    event->accept();
}

void TLineChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_dragButton != Qt::NoButton && !(event->buttons() & m_dragButton)) EndDrag();
    if (m_dragButton == Qt::LeftButton) {
        // Normalized, so a drag up or left still gives a proper rectangle.
        m_band->setGeometry(QRect(m_dragFrom, pos).normalized());
    } else if (m_dragButton == Qt::RightButton) {
        // Until the pointer is 4 pixels (Manhattan) from the press it is still a click: 2 right
        // and 1 down makes 3 and does not pan.
        if (!m_dragMoved && (pos - m_dragFrom).manhattanLength() < kClickPixels) return;
        // The cursor changes once, when panning starts; EndDrag restores it only then.
        if (!m_dragMoved) setCursor(Qt::ClosedHandCursor);
        m_dragMoved = true;
        // The step since the last move, not since the press, since each PanBy has already moved
        // the range.
        PanBy(pos - m_dragLast);
        m_dragLast = pos;
    }
    event->accept();
}

void TLineChart::mouseReleaseEvent(QMouseEvent* event) {
    // Releases of another button, or with no gesture under way, are ignored.
    if (event->button() != m_dragButton || m_dragButton == Qt::NoButton) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (m_dragButton == Qt::LeftButton) {
        switch (ChartView::ClassifyDrag(m_dragFrom, pos)) {
        case ChartView::Drag::Zoom:
            ZoomToRect(QRect(m_dragFrom, pos));
            break;
        case ChartView::Drag::Restore:
            RestoreDesignedScale();
            break;
        case ChartView::Drag::None:
            break;
        }
    } else if (!m_dragMoved) {
        m_menu->popup(mapToGlobal(pos));
    }
    // Runs whatever the outcome, so the next press starts a fresh gesture.
    EndDrag();
    event->accept();
}

void TLineChart::EndDrag() {
    if (m_band) m_band->hide();
    if (m_dragMoved) unsetCursor();
    m_dragButton = Qt::NoButton;
    m_dragMoved = false;
}

void TLineChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !InPlot(event->position().toPoint())) {
        event->ignore();
        return;
    }
    RestoreDesignedScale();
    event->accept();
}

void TLineChart::wheelEvent(QWheelEvent* event) {
    const QPointF pos = event->position();
    const QPoint delta = event->angleDelta();
    // A horizontal wheel zooms too when there is no vertical delta.
    const int notches = delta.y() != 0 ? delta.y() : delta.x();
    if (notches == 0 || !InPlot(pos.toPoint())) {
        event->ignore();
        return;
    }
    // One standard notch is 120 eighths of a degree, so it gives 1.0 step and a half notch from a
    // fine wheel 0.5.
    ZoomAt(pos, notches / 120.0);
    event->accept();
}

void TLineChart::contextMenuEvent(QContextMenuEvent* event) {
    // The mouse's right button opens the menu on release, once it is clear it did not pan.
    if (event->reason() != QContextMenuEvent::Mouse)
        m_menu->popup(mapToGlobal(axisRect()->rect().center()));
    // Accepted either way, so the event does not pass on to the parent.
    event->accept();
}
