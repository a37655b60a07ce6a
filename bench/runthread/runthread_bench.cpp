// What a blocked front-end thread does to a run, with the run on that thread (as the window had
// it) and on a run thread of its own (as now):
//
//  1. poll: a run::Session polls a load model over the serial library and a pseudo-terminal at
//     the interval; the front end's thread is blocked for some seconds in the middle. Printed:
//     the gaps between the status requests as the load received them (p50, p99, max, and the
//     largest deviation from the interval) outside the block and during it.
//  2. log: replies delivered to a session whose log is a real file (every commit synced to the
//     disk), written at once on the poll's thread (as before) and by a run::LogWriter on a thread
//     of its own (as now). Printed: how long each delivery held the poll's thread.
//
// Built with the rest, run by hand (not a CTest test):
//   runthread_bench [interval ms] [block ms] [replies]

#include "FilledLog.h"
#include "LoadModel.h"
#include "Replies.h"
#include "frames/Frames.h"
#include "platform/Clock.h"
#include "run/Deliveries.h"
#include "run/Link.h"
#include "run/LogWriter.h"
#include "run/RunThread.h"
#include "run/Session.h"
#include "serlynx/SerlynxObject.h"
#include "store/DataModdulADO.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

class LibraryLink : public run::Link {
public:
    void SendControl(std::uint8_t mode) override {
        frames::Frame frame{};
        frames::BuildControlCommand(frame, mode);
        WriteBuffToPort(frame.data(), frames::FrameLength);
    }
    void SendStatusRequest() override {
        const frames::Frame request = frames::BuildStatusRequest();
        WriteBuffToPort(request.data(), frames::FrameLength);
    }
};

class NoLink : public run::Link {
public:
    void SendControl(std::uint8_t) override {}
    void SendStatusRequest() override {}
};

void Serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Spread {
    std::size_t n = 0;
    double p50 = 0, p99 = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
    Spread s;
    s.n = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1))]; };
    s.p50 = at(0.50);
    s.p99 = at(0.99);
    s.max = values.back();
    return s;
}

void PrintGaps(const char* where, const char* part, const std::vector<double>& gaps,
               int intervalMs) {
    const Spread s = SpreadOf(gaps);
    double worst = 0;
    for (double g : gaps)
        worst = std::max(worst, std::abs(g - intervalMs));
    std::printf("poll  %-11s %-8s requests %4zu  gap p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  "
                "jitter max %7.1f ms\n",
                where, part, s.n, s.p50, s.p99, s.max, worst);
}

// Polls for 2 s, blocks the calling thread for blockMs, polls 2 s more.
void MeasurePoll(bool onRunThread, int intervalMs, int blockMs) {
    LoadModel load;
    if (!load.Open()) {
        std::fprintf(stderr, "runthread_bench: no pseudo-terminal\n");
        return;
    }
    const QByteArray device = load.Device().toLocal8Bit();
    if (OpenCommDevice(device.constData(), 9600, 0, 8, 1) <= 0) {
        std::fprintf(stderr, "runthread_bench: cannot open %s\n", device.constData());
        return;
    }
    LibraryLink link;
    std::unique_ptr<run::RunThread> thread;
    if (onRunThread) thread = std::make_unique<run::RunThread>();
    run::Session* session = nullptr;
    run::Deliveries* deliveries = nullptr;
    const auto onItsThread = [&](const std::function<void()>& work) {
        if (thread)
            thread->Call(work);
        else
            work();
    };
    onItsThread([&] {
        session = new run::Session(link, nullptr, run::Clock::System(), QStringLiteral("bench"),
                                   QStringLiteral("bench"));
        session->PollTimer()->setInterval(intervalMs);
        deliveries = new run::Deliveries(*session);
    });
    SetReceiverObject(deliveries);
    onItsThread([&] { session->Start(); });
    Serve(2000);
    const qint64 blockFrom = platform::MonotonicMs();
    QThread::msleep(static_cast<unsigned long>(blockMs));
    const qint64 blockTo = platform::MonotonicMs();
    Serve(2000);
    onItsThread([&] { session->Stop(run::EndReason::LoadOff); });
    Serve(300);
    SetReceiverObject(nullptr);
    onItsThread([&] {
        delete deliveries;
        delete session;
    });
    CloseComm();

    std::vector<double> outside, during;
    qint64 last = -1;
    for (const LoadModel::Frame& f : load.Frames()) {
        if (f.mode != -1) continue;
        if (last >= 0) {
            // A gap belongs to the block when it ends inside it or spans it.
            const bool inBlock = f.atMs > blockFrom && last < blockTo;
            (inBlock ? during : outside).push_back(double(f.atMs - last));
        }
        last = f.atMs;
    }
    const char* where = onRunThread ? "run thread" : "same thread";
    PrintGaps(where, "free", outside, intervalMs);
    PrintGaps(where, "blocked", during, intervalMs);
}

void MeasureLog(bool onItsOwnThread, int replies) {
    QTemporaryDir dir;
    benchsupport::MakeFilledLog(dir.filePath(QStringLiteral("Table/Drenavo.mdb")), 1000,
                                QStringLiteral("' 12.34', '  1.25', ' 15.43', "
                                               "'2024-03-06 14:07:09'"));
    TDataModdulADO::SetDatabaseFolder(dir.path());
    auto store = std::make_unique<TDataModdulADO>();
    NoLink link;
    run::Session session(link, nullptr, run::Clock::System(), QStringLiteral("bench"),
                         QStringLiteral("bench"));
    run::LogWriter writer(store.get());
    if (onItsOwnThread) {
        writer.Start();
        session.SetLog(&writer);
    } else {
        session.SetStore(store.get());
    }
    session.Start();
    const QByteArray reply = StatusReplyBytes(1000, 12'000, 120);
    std::vector<double> held;
    QElapsedTimer timer;
    for (int i = 0; i < replies; ++i) {
        timer.start();
        session.Deliver(reinterpret_cast<const std::uint8_t*>(reply.constData()), int(reply.size()),
                        -1);
        held.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The poll's thread is otherwise idle between replies, as at a fast poll.
        QThread::msleep(5);
        QCoreApplication::processEvents();
    }
    session.Stop(run::EndReason::LoadOff);
    const bool flushed = writer.Flush(30000);
    writer.Stop();
    const Spread s = SpreadOf(held);
    std::printf("log   %-11s          replies  %4zu  held p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms"
                "%s\n",
                onItsOwnThread ? "own thread" : "poll thread", s.n, s.p50, s.p99, s.max,
                flushed ? "" : "  (writer not done)");
    store.reset();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Drenavo"));
    const int intervalMs = argc > 1 ? std::max(50, std::atoi(argv[1])) : 200;
    const int blockMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 5000;
    const int replies = argc > 3 ? std::max(10, std::atoi(argv[3])) : 600;
    std::printf("interval %d ms, front end's thread blocked %d ms, %d replies logged\n", intervalMs,
                blockMs, replies);
    MeasurePoll(false, intervalMs, blockMs);
    MeasurePoll(true, intervalMs, blockMs);
    MeasureLog(false, replies);
    MeasureLog(true, replies);
    return 0;
}
