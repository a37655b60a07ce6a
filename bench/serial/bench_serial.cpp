// The serial library's figures over a pseudo-terminal:
//  (a) delivery latency: from the write of a reply's last byte on the pty master to the arrival
//      of its delivery in the window's event handler (median, p90, max); a delivery waits for
//      the line's silence (SilenceGapMs), so the target is a median of at most that plus 5 ms;
//  (b) idle cost: CPU time of the library's I/O thread (and of the whole process) with the
//      port open and nothing on the line;
//  (c) replies lost when polling at 9600 baud, with loadsim answering at the line's speed
//      (--baud 9600; byte by byte, and in 16 ms chunks as a USB adapter hands them over), at
//      intervals from the line floor (request + reply + silence) upward, and with a stray byte
//      before every third reply: the share of requests without a 26-byte delivery, and how
//      many deliveries of 26 bytes were not a reply sent (target: none lost at or above the
//      floor, never a false one).
// Usage: bench_serial [replies=400] [idle seconds=2] [polls per interval=60]

#include "PortMap.h"
#include "PtyMaster.h"
#include "Receiver.h"
#include "serlynx.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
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

// loadsim's reply for --values 1000,12000,120: 1000 mA, 12000 mV, 120 dW, checksum right.
bool IsTheReply(const QByteArray& d) {
    if (d.size() != 26 || quint8(d[0]) != 0xAA || quint8(d[2]) != 0x91) return false;
    if (d.mid(3, 8) != QByteArray::fromHex("e803e02e00007800")) return false;
    quint8 sum = 0;
    for (int i = 0; i < 25; ++i)
        sum = quint8(sum + quint8(d[i]));
    return sum == quint8(d[25]);
}

struct LossFigures {
    int polls = 0, replies = 0, false26 = 0, other = 0;
};

// Runs loadsim with `extra` options on a pty of its own, polls it `polls` times every
// `intervalMs` through the library and counts what comes back.
LossFigures MeasureLoss(QApplication& app, Receiver& window, const QStringList& extra,
                        int intervalMs, int polls) {
    LossFigures f;
    QProcess sim;
    sim.start(QStringLiteral(LOADSIM_PATH),
              QStringList{"--baud", "9600", "--values", "1000,12000,120"} + extra);
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) return f;
    const QString device = QString::fromLocal8Bit(sim.readLine().trimmed());
    qputenv("DRENAVO_COM2", device.toLocal8Bit());
    if (OpenComm(2, 9600, 0, 8, 1) <= 0) return f;
    window.deliveries.clear();
    const QByteArray request = StatusRequest();
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (f.polls == polls) {
            poll.stop();
            QTimer::singleShot(300, &app, &QCoreApplication::quit);
            return;
        }
        WriteBuffToPort(reinterpret_cast<const unsigned char*>(request.constData()), 26);
        ++f.polls;
    });
    poll.start(intervalMs);
    app.exec();
    for (const QByteArray& d : window.deliveries) {
        if (IsTheReply(d))
            ++f.replies;
        else if (d.size() == 26)
            ++f.false26;
        else
            ++f.other;
    }
    sim.terminate();
    sim.waitForFinished(3000);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int replies = argc > 1 ? std::max(10, atoi(argv[1])) : 400;
    const int idleSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 2;
    const int polls = argc > 3 ? std::max(10, atoi(argv[3])) : 60;
    const auto line = *serlynx::CheckLineSettings(9600, 0, 8, 1);

    PtyMaster master;
    if (!master.isOpen()) return 1;
    qputenv("DRENAVO_COM1", master.slavePath().toLocal8Bit());
    Receiver window;
    SetWinHandle(static_cast<intptr_t>(window.winId()));
    if (OpenComm(1, 9600, 0, 8, 1) <= 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(master.slavePath()));
        return 1;
    }

    std::printf("serlynx over a pty, 9600 8N1, silence window %lld ms\n",
                qlonglong(serlynx::SilenceGapMs(line)));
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

    const int floorMs =
        int(std::ceil(52 * serlynx::CharTimeMs(line))) + int(serlynx::SilenceGapMs(line));
    std::printf("(c) replies lost at 9600 baud, loadsim at line speed, %d polls each; line floor "
                "%d ms\n",
                polls, floorMs);
    struct Case {
        const char* name;
        QStringList options;
    };
    const Case cases[] = {
        {"bytes at line speed", {}},
        {"16 ms USB chunks", {"--chunk-ms", "16"}},
        {"16 ms chunks, stray byte every 3rd reply", {"--chunk-ms", "16", "--stray-every", "3"}}};
    for (const Case& c : cases) {
        for (int interval : {floorMs - 20, floorMs, floorMs + 10, 100, 200}) {
            const LossFigures f = MeasureLoss(app, window, c.options, interval, polls);
            if (f.polls == 0) {
                std::fprintf(stderr, "loadsim did not start\n");
                return 1;
            }
            std::printf("    %-42s interval %3d ms%s: %3d of %3d replies lost (%5.1f%%), %d "
                        "false 26-byte deliveries, %d other deliveries\n",
                        c.name, interval, interval < floorMs ? " (below the floor)" : "",
                        f.polls - f.replies, f.polls, 100.0 * (f.polls - f.replies) / f.polls,
                        f.false26, f.other);
        }
    }
    return 0;
}
