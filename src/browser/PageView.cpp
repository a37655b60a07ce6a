/*
 * Shows a report's pages stacked down a scroll area at a scale set by the zoom mode. Page size,
 * stride and the scroll ranges all come from Scale(). Painting draws the cached page images that
 * are in sight and passes the missing pages to a PageRenderer, whose rendered signal fills the
 * cache. The current page is worked out from the vertical scroll value, unless a page set through
 * SetCurrentPage is still pinned. Every zoom change keeps the current page in place by recording
 * it first, then updating the scroll bars, then scrolling back to it.
 */
#include "browser/PageView.h"

#include "browser/PageRenderer.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
constexpr int kGap = 10;
constexpr double kZoomStep = 1.25;
constexpr double kMinScale = 0.3;
constexpr double kMaxScale = 20.0;
} // namespace

TPageView::TPageView(QWidget* parent) : QAbstractScrollArea(parent) {
    setBackgroundRole(QPalette::Dark);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        NoteCurrentPage();
        viewport()->update();
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(),
            qOverload<>(&QWidget::update));
}

TPageView::~TPageView() = default;

void TPageView::SetPages(int count, QSizeF paperMm, PagePainter painter) {
    count_ = qMax(count, 0);
    paperMm_ = paperMm;
    // The old renderer is destroyed first, which waits for any page it is still painting, so none
    // of its images can arrive under the new page set.
    renderer_.reset();
    if (painter) {
        renderer_ = std::make_unique<PageRenderer>(std::move(painter));
        connect(renderer_.get(), &PageRenderer::rendered, this, &TPageView::Rendered);
    }
    images_.clear();
    pinnedPage_ = 0;
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    NoteCurrentPage();
    emit pagesChanged();
    viewport()->update();
}

double TPageView::Scale() const {
    const QSize room = viewport()->size() - QSize(2 * kGap, 2 * kGap);
    switch (mode_) {
    case ZoomMode::FitToWidth:
        // For example, a viewport 650 pixels wide leaves 630 after the gaps: 630 / 210 mm gives
        // 3.0 pixels per millimetre, never less than kMinScale.
        return qMax(kMinScale, room.width() / paperMm_.width());
    case ZoomMode::FitInView:
        return qMax(kMinScale,
                    qMin(room.width() / paperMm_.width(), room.height() / paperMm_.height()));
    case ZoomMode::Custom:
        break;
    }
    return customScale_;
}

QSize TPageView::PageSize() const {
    const double scale = Scale();
    return QSize(qMax(1, qRound(paperMm_.width() * scale)),
                 qMax(1, qRound(paperMm_.height() * scale)));
}

int TPageView::Stride() const {
    return PageSize().height() + kGap;
}

void TPageView::UpdateScrollBars() {
    const QSize page = PageSize();
    // The total height is counted in 64 bits and clamped to INT_MAX, because many pages can
    // overflow an int: 50000 pages with a 900-pixel stride already do.
    const qint64 height = qint64(count_) * Stride() + kGap;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, int(qBound(qint64(0), height - viewport()->height(), qint64(INT_MAX))));
    v->setPageStep(viewport()->height());
    v->setSingleStep(qMax(1, page.height() / 20));
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, qMax(0, page.width() + 2 * kGap - viewport()->width()));
    h->setPageStep(viewport()->width());
}

int TPageView::CurrentPage() const {
    if (count_ == 0) return 0;
    const QScrollBar* v = verticalScrollBar();
    // A page asked for stays current while the view stands where that put it, also when the
    // view could not scroll its top to the page (the last pages).
    if (pinnedPage_ > 0 && v->value() == pinnedValue_) return pinnedPage_;
    // At the very bottom the last page is current, even if its top never reaches the upper quarter
    // of the view.
    if (v->maximum() > 0 && v->value() == v->maximum()) return count_;
    // The page that holds the middle of the view's top half.
    const qint64 y = qint64(verticalScrollBar()->value()) + viewport()->height() / 4;
    return int(qBound(qint64(1), y / Stride() + 1, qint64(count_)));
}

void TPageView::SetCurrentPage(int page) {
    if (count_ == 0) return;
    page = qBound(1, page, count_);
    // The pin is cleared before scrolling because setValue triggers NoteCurrentPage, which would
    // otherwise still report the old pin. It is then set using the value actually reached, which
    // may be less than asked for when the page is near the end.
    pinnedPage_ = 0;
    verticalScrollBar()->setValue(int(qMin<qint64>(qint64(page - 1) * Stride(), INT_MAX)));
    pinnedPage_ = page;
    pinnedValue_ = verticalScrollBar()->value();
    NoteCurrentPage();
}

void TPageView::NoteCurrentPage() {
    const int current = CurrentPage();
    if (current == lastCurrent_) return;
    lastCurrent_ = current;
    emit currentPageChanged(current);
}

void TPageView::FitToWidth() {
    const int page = CurrentPage();
    mode_ = ZoomMode::FitToWidth;
    UpdateScrollBars();
    SetCurrentPage(page);
    viewport()->update();
}

void TPageView::FitInView() {
    const int page = CurrentPage();
    mode_ = ZoomMode::FitInView;
    UpdateScrollBars();
    SetCurrentPage(page);
    viewport()->update();
}

void TPageView::ZoomIn() {
    const int page = CurrentPage();
    // Zooming starts from the scale in effect, even in a fit mode: for example, 3.0 becomes 3.75,
    // at most kMaxScale.
    customScale_ = qMin(kMaxScale, Scale() * kZoomStep);
    mode_ = ZoomMode::Custom;
    UpdateScrollBars();
    SetCurrentPage(page);
    viewport()->update();
}

void TPageView::ZoomOut() {
    const int page = CurrentPage();
    customScale_ = qMax(kMinScale, Scale() / kZoomStep);
    mode_ = ZoomMode::Custom;
    UpdateScrollBars();
    SetCurrentPage(page);
    viewport()->update();
}

int TPageView::DotsPerMeter() const {
    // This uses the rounded page width, so the image's resolution matches the pixels actually
    // shown: 630 pixels / 210 mm × 1000 gives 3000 dots per metre.
    return qRound(PageSize().width() / paperMm_.width() * 1000.0);
}

QList<int> TPageView::PagesInSight() const {
    QList<int> pages;
    if (count_ == 0) return pages;
    const int stride = Stride();
    const qint64 top = verticalScrollBar()->value();
    // The first page in sight starts from (top - kGap) / stride. The loop stops at the first page
    // whose top lies at or below the viewport's bottom edge.
    for (int p = int(qMax<qint64>(0, (top - kGap) / stride)); p < count_; ++p) {
        if (qint64(p) * stride + kGap - top >= viewport()->height()) break;
        pages << p;
    }
    return pages;
}

void TPageView::Rendered(int page, const QImage& image) {
    // An image painted for a zoom that has changed since is of no use.
    if (image.size() != PageSize()) return;
    if (image.size() != imageSize_) {
        images_.clear();
        // A new image size means the zoom changed, so the cached images of the old size are
        // dropped. The cache keeps at most 12 pages and takes ownership of each inserted image.
        imageSize_ = image.size();
    }
    images_.insert(page, new QImage(image));
    ++painted_;
    viewport()->update();
}

bool TPageView::WaitForPages(int timeoutMs) {
    const qint64 until = platform::MonotonicMs() + timeoutMs;
    for (;;) {
        // A cache built for a different size counts as not painted, even if it holds the pages in
        // sight.
        bool all = PageSize() == imageSize_;
        for (int page : PagesInSight())
            all = all && images_.contains(page);
        if (all) return true;
        if (platform::MonotonicMs() > until) return false;
        // The update makes paintEvent ask the renderer for whatever is still missing; events are
        // then served for up to 10 ms per pass.
        viewport()->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void TPageView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (count_ == 0) return;
    const QSize page = PageSize();
    if (page != imageSize_) {
        images_.clear();
        imageSize_ = page;
    }
    const int stride = Stride();
    const qint64 top = verticalScrollBar()->value();
    // A page narrower than the viewport is centred; a wider one starts kGap in and moves with the
    // horizontal scroll.
    const int left =
        qMax(kGap, (viewport()->width() - page.width()) / 2) - horizontalScrollBar()->value();
    QList<int> missing;
    for (int p : PagesInSight()) {
        const qint64 y = qint64(p) * stride + kGap - top;
        const QRect box(left, int(y), page.width(), page.height());
        painter.fillRect(box.translated(3, 3), palette().shadow());
        if (const QImage* image = images_.object(p))
            painter.drawImage(box.topLeft(), *image);
        else {
            painter.fillRect(box, Qt::white);
            missing << p;
        }
    }
    // Whatever is still missing is what the painting thread does next.
    if (renderer_ && !missing.isEmpty()) renderer_->Want(missing, page, DotsPerMeter());
}

void TPageView::resizeEvent(QResizeEvent* event) {
    const int page = CurrentPage();
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    // In the fit modes a resize changes the scale, so the view scrolls back to the page it showed.
    // A custom zoom keeps its scroll value instead.
    if (mode_ != ZoomMode::Custom) SetCurrentPage(page);
}
