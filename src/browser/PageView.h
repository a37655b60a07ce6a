#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <QSizeF>
#include <functional>

// The pages of a report stacked down a scrolling view. Only the pages in sight are painted,
// each into an image at the present zoom, and a few of those images are kept; so a report of
// tens of thousands of pages opens at once and costs the same to look through as a short one.
class TPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ZoomMode { FitToWidth, FitInView, Custom };
    // Paints page `page` (from 0) with painter onto device, whose logical resolution gives the
    // scale.
    using PagePainter = std::function<void(QPainter& painter, QPaintDevice& device, int page)>;

    explicit TPageView(QWidget* parent = nullptr);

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
    const QImage& PageImage(int page);

    int count_ = 0;
    QSizeF paperMm_{210, 297};
    PagePainter painter_;
    ZoomMode mode_ = ZoomMode::FitToWidth;
    double customScale_ = 3.0;
    int lastCurrent_ = 0;
    int pinnedPage_ = 0;
    int pinnedValue_ = 0;
    int painted_ = 0;
    QCache<int, QImage> images_{12};
    QSize imageSize_;
};
