// The broker side of a lab, measured: simulated stations on the real publisher code, each fed
// readings as a fast poll would, against a throwaway mosquitto, with an ordinary subscriber
// counting what the broker delivers.
//  (a) messages per second through the broker, and the publishing processes' CPU time as a
//      share of one core (target: 2,000 messages/s with the publisher under 25% of one core);
//  (b) what a reading costs the poll's thread (the ReadingTaken() call: median, p99, max), with the
//      broker up, killed, and restarted: a broker away must not slow the run.
// libmosquitto waits on its sockets with select(), which takes descriptors below 1024 only, so
// one process holds at most about 250 stations: the stations are spread over child processes,
// as a lab's stations are separate programs anyway.
// Usage: lablive_bench [stations=400] [readings per second per station=20] [seconds=10]

#include "ThrowawayBroker.h"
#include "live/Client.h"
#include "live/Publisher.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStationsPerProcess = 200;

// utime + stime of a process, in seconds.
double CpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

void Serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

live::BrokerSettings Broker(int port) {
    live::BrokerSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.prefix = QStringLiteral("bench");
    return s;
}

void Say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Child: subscribes to everything under the prefix and prints its running count.
int Count(int port) {
    std::atomic<qint64> seen{0};
    live::Client* self = nullptr;
    live::Client::Callbacks cb;
    cb.connected = [&] { self->Subscribe(QStringLiteral("bench/#"), 0); };
    cb.message = [&](const QString&, const QByteArray&, bool) { ++seen; };
    live::Client client(Broker(port), QStringLiteral("bench-counter"), std::nullopt, cb,
                        QCoreApplication::instance());
    self = &client;
    if (!client.Start().ok()) return 1;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        std::printf("%lld\n", static_cast<long long>(seen.load()));
        std::fflush(stdout);
    });
    tick.start(50);
    return QCoreApplication::exec();
}

// Child: `count` stations fed `rate` readings a second each. Reads phase names from standard
// input and times each ReadingTaken() call into the phase in force; "report" prints each phase's
// median, p99 and max in microseconds, "quit" ends.
int Stations(int port, int first, int count, int rate) {
    std::vector<std::unique_ptr<live::Publisher>> publishers;
    int up = 0;
    for (int i = first; i < first + count; ++i) {
        live::BrokerSettings s = Broker(port);
        s.station = QStringLiteral("st-%1").arg(i, 4, 10, QChar(u'0'));
        auto p = std::make_unique<live::Publisher>(s, QStringLiteral("bench"));
        QObject::connect(p.get(), &live::Publisher::LinkChanged, [&](bool isUp) {
            up += isUp ? 1 : -1;
            std::printf("up %d\n", up);
            std::fflush(stdout);
        });
        if (!p->Start().ok()) return 1;
        publishers.push_back(std::move(p));
    }
    for (auto& p : publishers)
        p->RunStarted(QStringLiteral("bench-run"), platform::Now());

    std::map<std::string, std::vector<double>> callUs;
    std::string phase = "settle";
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) QCoreApplication::exit(0);
        pending.append(buffer, n > 0 ? n : 0);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const std::string line = pending.left(end).toStdString();
            pending.remove(0, end + 1);
            if (line == "quit") QCoreApplication::exit(0);
            if (line != "report") {
                phase = line;
                continue;
            }
            for (auto& [name, us] : callUs) {
                std::sort(us.begin(), us.end());
                auto at = [&](double q) { return us[size_t(q * double(us.size() - 1))]; };
                if (!us.empty())
                    std::printf("calls %s %zu %.2f %.2f %.0f\n", name.c_str(), us.size(), at(0.5),
                                at(0.99), us.back());
            }
            Say("reported");
        }
    });

    // The poll: every station gets a reading each 1000/rate ms, their phases spread out.
    std::vector<std::int64_t> index(size_t(count), 0);
    const double periodMs = 1000.0 / rate;
    const auto begin = Clock::now();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const double nowMs =
            std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        std::vector<double>& us = callUs[phase];
        for (int i = 0; i < count; ++i) {
            const double offset = periodMs * i / count;
            const std::int64_t due = std::int64_t((nowMs - offset) / periodMs) + 1;
            while (index[size_t(i)] < due) {
                run::Reading r;
                r.index = index[size_t(i)]++;
                r.fields = {1000, std::int32_t(12000 - r.index % 1000), 120};
                r.ampHours = double(r.index) * 1e-6;
                r.wattHours = double(r.index) * 1.2e-5;
                r.at = platform::Now();
                const auto t0 = Clock::now();
                publishers[size_t(i)]->ReadingTaken(r);
                us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        }
    });
    poll.start(5);
    return QCoreApplication::exec();
}

struct Child {
    std::unique_ptr<QProcess> process;
    int up = 0;
    QList<QByteArray> lines;
    void Take() {
        while (process->canReadLine()) {
            const QByteArray line = process->readLine().trimmed();
            if (line.startsWith("up "))
                up = line.mid(3).toInt();
            else
                lines.append(line);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == u"--count") return Count(args[2].toInt());
    if (args.size() > 5 && args[1] == u"--stations")
        return Stations(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
    const int stations = args.size() > 1 ? args[1].toInt() : 400;
    const int rate = args.size() > 2 ? args[2].toInt() : 20;
    const int seconds = args.size() > 3 ? args[3].toInt() : 10;

    ThrowawayBroker broker;
    if (!broker.Start()) {
        std::fprintf(stderr, "broker: %s\n", qPrintable(broker.Error()));
        return 1;
    }
    QProcess counter;
    counter.start(app.applicationFilePath(),
                  {QStringLiteral("--count"), QString::number(broker.Port())});
    qint64 counted = 0;
    auto readCount = [&] {
        while (counter.canReadLine())
            counted = counter.readLine().trimmed().toLongLong();
        return counted;
    };
    counter.waitForReadyRead(5000);

    std::vector<Child> children;
    for (int first = 0; first < stations; first += kStationsPerProcess) {
        Child c;
        c.process = std::make_unique<QProcess>();
        c.process->start(app.applicationFilePath(),
                         {QStringLiteral("--stations"), QString::number(broker.Port()),
                          QString::number(first),
                          QString::number(std::min(kStationsPerProcess, stations - first)),
                          QString::number(rate)});
        children.push_back(std::move(c));
    }
    auto allUp = [&] {
        int up = 0;
        for (Child& c : children) {
            c.Take();
            up += c.up;
        }
        return up;
    };
    auto tell = [&](const char* line) {
        for (Child& c : children)
            c.process->write(QByteArray(line) + '\n');
    };
    auto cpu = [&] {
        double s = 0;
        for (Child& c : children)
            s += CpuSeconds(c.process->processId());
        return s;
    };
    QElapsedTimer waited;
    waited.start();
    while (allUp() < stations && waited.elapsed() < 60000)
        Serve(20);
    std::printf("stations: %d connected of %d in %lld ms, in %zu processes; %d readings/s each "
                "(%d/s in all)\n",
                allUp(), stations, waited.elapsed(), children.size(), rate, stations * rate);
    Serve(2000); // settle

    tell("up");
    const qint64 count0 = readCount();
    const double cpu0 = cpu(), broker0 = CpuSeconds(broker.Pid()),
                 counter0 = CpuSeconds(counter.processId());
    QElapsedTimer wall;
    wall.start();
    Serve(seconds * 1000);
    const double wallS = wall.elapsed() / 1000.0;
    const double used = cpu() - cpu0;
    const double brokerCpu = CpuSeconds(broker.Pid()) - broker0;
    const double counterCpu = CpuSeconds(counter.processId()) - counter0;
    tell("after");
    Serve(200);
    const qint64 messages = readCount() - count0;
    std::printf("broker side: %.0f messages/s delivered to a subscriber over %.1f s\n",
                double(messages) / wallS, wallS);
    std::printf("publishers: %.1f%% of one core in all (%.1f us CPU per message); mosquitto "
                "%.1f%%, counting subscriber %.1f%%\n",
                100 * used / wallS, 1e6 * used / double(std::max<qint64>(1, messages)),
                100 * brokerCpu / wallS, 100 * counterCpu / wallS);

    tell("killed");
    broker.Kill();
    Serve(3000);
    tell("restarting");
    if (!broker.Start()) return 1;
    waited.restart();
    while (allUp() < stations && waited.elapsed() < 60000)
        Serve(20);
    std::printf("all %d stations back %lld ms after the broker's restart\n", allUp(),
                waited.elapsed());
    tell("report");
    Serve(1000);
    // The worst of the children, phase by phase.
    std::map<QByteArray, std::vector<double>> worst; // calls, median, p99, max
    for (Child& c : children) {
        c.Take();
        for (const QByteArray& line : c.lines) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 6 || f[0] != "calls") continue;
            auto& w = worst[f[1]];
            if (w.empty()) w.assign(4, 0);
            w[0] += f[2].toDouble();
            for (int k = 1; k < 4; ++k)
                w[size_t(k)] = std::max(w[size_t(k)], f[k + 2].toDouble());
        }
    }
    for (const char* phase : {"up", "killed", "restarting"}) {
        const auto& w = worst[phase];
        if (w.empty()) continue;
        std::printf("Reading() with the broker %-10s median %.1f us, p99 %.1f us, max %.0f us "
                    "(%.0f calls)\n",
                    phase, w[1], w[2], w[3], w[0]);
    }
    tell("quit");
    for (Child& c : children)
        c.process->waitForFinished(5000);
    counter.kill();
    counter.waitForFinished(3000);
    return 0;
}
