// The serial library's figures over a pseudo-terminal:
//  (a) delivery latency: from the write of a reply's last byte on the pty master to the arrival
//      of its delivery in the window's event handler (median, p90, p99, max), for a reply in one
//      piece, in three pieces 1 ms apart, and in three pieces 40 ms apart (a busy USB host or a
//      wireless bridge). Replies are recognised by their own bytes, so the target is a median
//      under 5 ms whatever the pieces;
//  (b) idle cost: CPU time of the library's I/O thread (and of the whole process) with the
//      port open and nothing on the line;
//  (c) replies at the poll's floor, with loadsim answering at the line's speed (--baud) with
//      numbered replies (--numbered) and line faults: requests handed over and sent, replies sent,
//      replies delivered, replies lost (sent intact, never delivered), false readings (26-byte
//      deliveries that are no reply sent, or one delivered twice), other deliveries (of another
//      length, which a window drops) and the blocks the library dropped (targets: nothing lost
//      but the damaged replies, never a false reading).
// Usage: bench_serial [replies=400] [idle seconds=2] [poll seconds=4]

#include "PtyMaster.h"
#include "Receiver.h"
#include "serlynx/PortMap.h"
#include "serlynx/serlynx.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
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
    double median, p90, p99, max;
};

Stats Summarise(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) {
        return us[std::min(us.size() - 1, size_t(q * (us.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.9), at(0.99), us.back()};
}

// Writes `count` replies, each in `pieces` writes `pauseMs` apart, waiting for each delivery
// before the next; returns the latencies from the last write to the delivery, in microseconds.
std::vector<double> MeasureLatency(QApplication& app, PtyMaster& master, Receiver& window,
                                   int count, int pieces, int pauseMs) {
    std::mutex m;
    std::condition_variable delivered;
    Clock::time_point arrival;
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
                if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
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

// The number of the reply a delivery is with loadsim --numbered (10 K mA, 10000 + 10 K mV, 100 dW,
// checksum right), or -1.
int NumberOf(const QByteArray& d) {
    if (d.size() != 26 || quint8(d[0]) != 0xAA) return -1;
    quint8 sum = 0;
    for (int i = 0; i < 25; ++i)
        sum = quint8(sum + quint8(d[i]));
    if (sum != quint8(d[25])) return -1;
    const int mA = quint8(d[3]) | (quint8(d[4]) << 8);
    const qint32 mV = qint32(quint32(quint8(d[5])) | (quint32(quint8(d[6])) << 8) |
                             (quint32(quint8(d[7])) << 16) | (quint32(quint8(d[8])) << 24));
    const int dW = quint8(d[9]) | (quint8(d[10]) << 8);
    const int k = (mV - 10000) / 10;
    return k >= 1 && mV == 10000 + 10 * k && mA == ((10 * k) & 0xFFFF) && dW == 100 ? k : -1;
}

struct PollFigures {
    int handed = 0, requests = 0, sent = 0, delivered = 0, lost = 0, falseOnes = 0, other = 0;
    qint64 dropped = 0;
};

// Runs loadsim at `baud` with `extra` options on a pty of its own, polls it every `intervalMs`
// for `seconds` through the library and counts what comes back.
PollFigures MeasurePolls(QApplication& app, Receiver& window, int baud, const QStringList& extra,
                         int intervalMs, int seconds, int flipEvery) {
    PollFigures f;
    QProcess sim;
    sim.start(QStringLiteral(LOADSIM_PATH),
              QStringList{"--baud", QString::number(baud), "--numbered", "--verbose"} + extra);
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) return f;
    const QString device = QString::fromLocal8Bit(sim.readLine().trimmed());
    qputenv("DRENAVO_COM2", device.toLocal8Bit());
    if (OpenComm(2, baud, 0, 8, 1) <= 0) return f;
    window.deliveries.clear();
    const qint64 droppedBefore = GetDroppedBlocks();
    const QByteArray request = StatusRequest();
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++f.handed;
        if (WriteBuffToPort(reinterpret_cast<const unsigned char*>(request.constData()), 26) == 26)
            ++f.requests;
    });
    poll.start(intervalMs);
    QTimer::singleShot(seconds * 1000, &poll, &QTimer::stop);
    // Then until the answers have come in.
    QTimer::singleShot(seconds * 1000 + 1500, &app, &QCoreApplication::quit);
    app.exec();
    f.dropped = GetDroppedBlocks() - droppedBefore;
    sim.terminate();
    sim.waitForFinished(3000);
    f.sent = int(sim.readAllStandardError().count("drenavo-loadsim: reply "));
    QSet<int> seen;
    for (const QByteArray& d : window.deliveries) {
        if (d.size() != 26) {
            ++f.other;
            continue;
        }
        const int k = NumberOf(d);
        if (k < 1 || k > f.sent || seen.contains(k)) {
            ++f.falseOnes;
            continue;
        }
        seen.insert(k);
        ++f.delivered;
    }
    for (int k = 1; k <= f.sent; ++k) {
        const bool damaged = flipEvery > 0 && k % flipEvery == 0;
        if (!damaged && !seen.contains(k)) ++f.lost;
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int replies = argc > 1 ? std::max(10, atoi(argv[1])) : 400;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 2;
    const int pollSeconds = argc > 3 ? std::max(1, atoi(argv[3])) : 4;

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
    struct Shape {
        int pieces, pauseMs;
    };
    for (const Shape shape : {Shape{1, 0}, Shape{3, 1}, Shape{3, 40}}) {
        const int count = shape.pauseMs > 10 ? std::max(10, replies / 4) : replies;
        const std::vector<double> us =
            MeasureLatency(app, master, window, count, shape.pieces, shape.pauseMs);
        if (us.size() != size_t(count)) return 1;
        const Stats s = Summarise(us);
        std::printf("(a) delivery latency, reply in %d piece%s %d ms apart, %d replies: median "
                    "%.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                    shape.pieces, shape.pieces == 1 ? "" : "s", shape.pauseMs, count,
                    s.median / 1000, s.p90 / 1000, s.p99 / 1000, s.max / 1000);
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

    auto floorMs = [](int baud) {
        const auto line = *serlynx::CheckLineSettings(baud, 0, 8, 1);
        return int(std::ceil(52 * serlynx::CharTimeMs(line))) + int(serlynx::SilenceGapMs(line));
    };
    std::printf("(c) polling at the floor for %d s, loadsim at line speed with numbered replies\n",
                pollSeconds);
    struct Case {
        const char* name;
        int baud;
        QStringList options;
        int flipEvery;
    };
    const Case cases[] = {
        {"bytes at line speed", 9600, {}, 0},
        {"16 ms USB chunks", 9600, {"--chunk-ms", "16"}, 0},
        {"16 ms chunks, stray byte every 3rd", 9600, {"--chunk-ms", "16", "--stray-every", "3"}, 0},
        {"2 pieces 60 ms apart", 9600, {"--split", "2", "--split-pause-ms", "60"}, 0},
        {"3 pieces 29-60 ms apart", 9600, {"--split", "3", "--split-pause-ms", "29-60"}, 0},
        {"bit flipped in every 5th", 9600, {"--flip-every", "5"}, 5},
        {"2 pieces 35 ms apart", 19200, {"--split", "2", "--split-pause-ms", "35"}, 0},
    };
    for (const Case& c : cases) {
        const int interval = floorMs(c.baud);
        const PollFigures f =
            MeasurePolls(app, window, c.baud, c.options, interval, pollSeconds, c.flipEvery);
        if (f.handed == 0) {
            std::fprintf(stderr, "loadsim did not start\n");
            return 1;
        }
        std::printf("    %-36s %5d baud, every %3d ms: %3d handed over, %3d sent, %3d replies, "
                    "%3d delivered, %3d lost, %3d false, %3d other, %3lld dropped\n",
                    c.name, c.baud, interval, f.handed, f.requests, f.sent, f.delivered, f.lost,
                    f.falseOnes, f.other, qlonglong(f.dropped));
    }
    return 0;
}
