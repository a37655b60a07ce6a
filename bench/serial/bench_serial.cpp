// The serial library's figures over a pseudo-terminal:
//  (a) delivery latency: from the write of a reply's last byte on the pty master to the arrival
//      of its delivery in the window's event handler (median, p90, max);
//  (b) idle cost: CPU time of the library's I/O thread (and of the whole process) with the
//      port open and nothing on the line.
// Usage: bench_serial [replies=400] [idle seconds=2]

#include "PtyMaster.h"
#include "Receiver.h"
#include "serlynx.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
    double median, p90, max;
};

Stats Summarise(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) {
        return us[std::min(us.size() - 1, size_t(q * (us.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.9), us.back()};
}

// Writes `count` replies, each in `pieces` writes 1 ms apart, waiting for each delivery before
// the next; returns the latencies in microseconds.
std::vector<double> MeasureLatency(QApplication& app, PtyMaster& master, Receiver& window,
                                   int count, int pieces) {
    std::mutex m;
    std::condition_variable delivered;
    Clock::time_point lastByte, arrival;
    bool got = false;
    std::vector<double> latencies;
    window.onDelivery = [&](const QByteArray&) {
        const auto now = Clock::now();
        std::lock_guard lock(m);
        arrival = now;
        got = true;
        delivered.notify_one();
    };
    std::thread writer([&] {
        for (int i = 0; i < count; ++i) {
            const QByteArray reply = StatusReply(quint16(i));
            const int step = (26 + pieces - 1) / pieces;
            for (int at = 0; at < 26; at += step) {
                if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                master.write(reply.mid(at, step));
            }
            const auto written = Clock::now();
            std::unique_lock lock(m);
            if (!delivered.wait_for(lock, std::chrono::seconds(2), [&] { return got; })) {
                std::fprintf(stderr, "reply %d never arrived\n", i);
                break;
            }
            got = false;
            latencies.push_back(
                std::chrono::duration<double, std::micro>(arrival - written).count());
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    writer.join();
    window.onDelivery = nullptr;
    return latencies;
}

// CPU time of one thread of this process, in microseconds (schedstat has nanoseconds).
double ThreadCpuUs(const QString& tid) {
    QFile f("/proc/self/task/" + tid + "/schedstat");
    if (f.open(QIODevice::ReadOnly)) return f.readAll().split(' ').value(0).toDouble() / 1000.0;
    QFile stat("/proc/self/task/" + tid + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1e6 / sysconf(_SC_CLK_TCK);
}

QString FindThread(const QByteArray& name) {
    const QStringList tasks = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : tasks) {
        QFile comm("/proc/self/task/" + tid + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) return tid;
    }
    return {};
}

double ProcessCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int replies = argc > 1 ? std::max(10, atoi(argv[1])) : 400;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 2;

    PtyMaster master;
    if (!master.isOpen()) return 1;
    qputenv("DRENAVO_COM1", master.slavePath().toLocal8Bit());
    Receiver window;
    SetWinHandle(static_cast<intptr_t>(window.winId()));
    if (OpenComm(1, 9600, 0, 8, 1) <= 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(master.slavePath()));
        return 1;
    }

    std::printf("serlynx over a pty, 9600 8N1\n");
    for (int pieces : {1, 3}) {
        const std::vector<double> us = MeasureLatency(app, master, window, replies, pieces);
        if (us.size() != size_t(replies)) return 1;
        const Stats s = Summarise(us);
        std::printf("(a) delivery latency, reply in %d piece%s, %d replies: median %.3f ms, "
                    "p90 %.3f ms, max %.3f ms\n",
                    pieces, pieces == 1 ? "" : "s", replies, s.median / 1000, s.p90 / 1000,
                    s.max / 1000);
    }

    const QString io = FindThread("serlynx-io");
    if (io.isEmpty()) {
        std::fprintf(stderr, "no serlynx-io thread\n");
        return 1;
    }
    const double io0 = ThreadCpuUs(io), proc0 = ProcessCpuUs();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(idleSeconds * 1000, Qt::PreciseTimer, &app, &QCoreApplication::quit);
    app.exec();
    const double seconds = wall.elapsed() / 1000.0;
    const double ioUs = ThreadCpuUs(io) - io0, procUs = ProcessCpuUs() - proc0;
    std::printf("(b) idle, port open, %.2f s: I/O thread CPU %.3f ms (%.4f%%), whole process "
                "%.3f ms (%.4f%%)\n",
                seconds, ioUs / 1000, ioUs / 1e4 / seconds, procUs / 1000, procUs / 1e4 / seconds);
    return 0;
}
