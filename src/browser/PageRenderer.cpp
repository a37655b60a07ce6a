#include "browser/PageRenderer.h"

#include <QPainter>

PageRenderer::PageRenderer(Paint paint, QObject* parent)
    : QObject(parent), paint_(std::move(paint)) {
    thread_ = std::thread(&PageRenderer::Run, this);
}

PageRenderer::~PageRenderer() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void PageRenderer::Want(const QList<int>& pages, QSize size, int dotsPerMeter) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.clear();
        for (int page : pages)
            if (!(busy_ && page == inFlight_.page && size == inFlight_.size))
                jobs_.push_back({page, size, dotsPerMeter});
    }
    wake_.notify_all();
}

void PageRenderer::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_) break;
            job = jobs_.front();
            jobs_.pop_front();
            inFlight_ = job;
            busy_ = true;
        }
        QImage image(job.size, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The image's resolution is the zoom, so the page paints at the size it is shown.
        image.setDotsPerMeterX(job.dotsPerMeter);
        image.setDotsPerMeterY(job.dotsPerMeter);
        if (paint_) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing);
            try {
                paint_(painter, image, job.page);
            } catch (...) {
                // A page that cannot be painted stays blank; the preview goes on.
            }
        }
        QMetaObject::invokeMethod(
            this, [this, page = job.page, image] { emit rendered(page, image); },
            Qt::QueuedConnection);
        const std::lock_guard lock(mutex_);
        busy_ = false;
    }
    // What the painting holds (its connection to the log) goes in this thread, where it was
    // made.
    paint_ = nullptr;
}
