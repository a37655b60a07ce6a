#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QPaintDevice;
class QPainter;

// Paints the pages of a preview into images on a thread of its own, so that the thread that
// polls the load never waits for a page to be drawn. The pages asked for last are the ones
// painted: a view that moved on no longer waits for the pages it has left.
class PageRenderer : public QObject {
    Q_OBJECT
public:
    // Paints page `page` (from 0) with painter onto device, on the renderer's thread: it must
    // touch nothing another thread uses. It is also freed there when the renderer ends.
    using Paint = std::function<void(QPainter& painter, QPaintDevice& device, int page)>;

    explicit PageRenderer(Paint paint, QObject* parent = nullptr);
    // Waits for the page being painted, if any, and ends the thread.
    ~PageRenderer() override;

    // The pages wanted now, at this size and resolution, in the order wanted: they replace
    // any asked for before and not painted yet.
    void Want(const QList<int>& pages, QSize size, int dotsPerMeter);

signals:
    // In the thread that made the renderer.
    void rendered(int page, const QImage& image);

private:
    struct Job {
        int page;
        QSize size;
        int dotsPerMeter;
    };
    void Run();

    Paint paint_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    Job inFlight_{-1, {}, 0};
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};
