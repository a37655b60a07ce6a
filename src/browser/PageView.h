#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <QSizeF>
#include <functional>
#include <memory>

class PageRenderer;

// The pages of a report stacked down a scrolling view. Only the pages in sight are painted,
// each into an image at the present zoom on a thread of its own (a page shows blank until its
// image is in), and a few of those images are kept; so a report of tens of thousands of pages
// opens at once, costs the same to look through as a short one, and never keeps the thread
// that polls the load waiting.
class TPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ZoomMode { FitToWidth, FitInView, Custom };
    // Paints page `page` (from 0) with painter onto device, whose logical resolution gives the
    // scale; called on the view's painting thread (see PageRenderer).
    using PagePainter = std::function<void(QPainter& painter, QPaintDevice& device, int page)>;

    explicit TPageView(QWidget* parent = nullptr);
    ~TPageView() override;

    void SetPages(int count, QSizeF paperMm, PagePainter painter);
    int PageCount() const { return count_; }
    // From 1; 0 when there are no pages.
    int CurrentPage() const;
    void SetCurrentPage(int page);

    ZoomMode Mode() const { return mode_; }
    void FitToWidth();
    void FitInView();
    void ZoomIn();
    void ZoomOut();
    // Pixels per millimetre of paper.
    double Scale() const;
    // Pages painted so far (each painted once per zoom while it stays in the kept images).
    int PagesPainted() const { return painted_; }
    // Waits (serving events) until every page in sight is painted, at most timeoutMs; true
    // when they are.
    bool WaitForPages(int timeoutMs);

signals:
    void currentPageChanged(int page);
    void pagesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize PageSize() const;
    int Stride() const;
    void UpdateScrollBars();
    void NoteCurrentPage();
    // The pages in sight now, top to bottom.
    QList<int> PagesInSight() const;
    int DotsPerMeter() const;
    void Rendered(int page, const QImage& image);

    int count_ = 0;
    QSizeF paperMm_{210, 297};
    std::unique_ptr<PageRenderer> renderer_;
    ZoomMode mode_ = ZoomMode::FitToWidth;
    double customScale_ = 3.0;
    int lastCurrent_ = 0;
    int pinnedPage_ = 0;
    int pinnedValue_ = 0;
    int painted_ = 0;
    QCache<int, QImage> images_{12};
    QSize imageSize_;
};
