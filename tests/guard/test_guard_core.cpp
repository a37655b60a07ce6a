// The guard's pieces: what it decides from what it hears (Watch), how it reads a program's end
// from /proc (ProgramEnd), its messages with a descriptor riding along (Channel), and the two
// frames it puts on a line (LoadOff).
#include "frames/Frames.h"
#include "guard/Channel.h"
#include "guard/LoadOff.h"
#include "guard/ProgramEnd.h"
#include "guard/Watch.h"

#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

Q_DECLARE_METATYPE(guard::Watch::Act)

namespace {

// A pseudo-terminal: the guard writes on the slave, the test reads the master.
struct Pty {
    int master = -1, slave = -1;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        for (int fd : {master, slave}) {
            termios raw{};
            ::tcgetattr(fd, &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(fd, TCSANOW, &raw);
        }
    }
    ~Pty() {
        for (int fd : {master, slave})
            if (fd >= 0) ::close(fd);
    }
    QByteArray readAll() const {
        QByteArray out;
        pollfd p{master, POLLIN, 0};
        char buffer[256];
        while (::poll(&p, 1, 200) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, n);
        }
        return out;
    }
};

QByteArray Control(std::uint8_t mode) {
    frames::Frame f{};
    frames::BuildControlCommand(f, mode);
    return QByteArray(reinterpret_cast<const char*>(f.data()), frames::FrameLength);
}

// "pid (comm) state ..." with the start time in field 22 and the exit code in field 52.
QByteArray Stat(const QByteArray& comm, char state, qint64 start, int exitCode) {
    QByteArray text = "4711 (" + comm + ") " + state;
    for (int field = 4; field <= 52; ++field)
        text += ' ' + QByteArray::number(field == 22 ? start : field == 52 ? exitCode : field);
    return text + '\n';
}

} // namespace

class GuardCore : public QObject {
    Q_OBJECT

private slots:
    // Each step is a letter of a message heard at a time, "x" the program's end, "t" time
    // passing; the acts are what the watch answers, step by step.
    void watch_data() {
        QTest::addColumn<qint64>("stallMs");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("acts");
        // N none, Q quit, T turn the load off.
        QTest::newRow("never armed: quiet") << qint64(0) << "H@100 I@200 x"
                                            << "N N Q";
        QTest::newRow("armed: load off") << qint64(0) << "R@0 H@300 x"
                                         << "N N T";
        QTest::newRow("clean end: silent") << qint64(0) << "R@0 I@500 C@600"
                                           << "N N Q";
        QTest::newRow("run over, then killed: load off") << qint64(0) << "R@0 I@500 x"
                                                         << "N N T";
        QTest::newRow("no stall window: never") << qint64(0) << "R@0 t@100000"
                                                << "N N";
        QTest::newRow("stall: silent for the window") << qint64(1000) << "R@0 t@999 t@1000"
                                                      << "N N T";
        QTest::newRow("stall: signs of life keep it")
            << qint64(1000) << "R@0 H@800 t@1700 H@1750 t@2700"
            << "N N N N N";
        QTest::newRow("stall: only while a run is on") << qint64(1000) << "R@0 I@100 t@5000"
                                                       << "N N N";
        QTest::newRow("stall: once, then rests until the next run")
            << qint64(1000) << "R@0 t@1000 t@5000 R@6000 t@7000 x"
            << "N T N N T T";
        QTest::newRow("stall window told later") << qint64(0) << "T2000@0 R@0 t@1999 t@2000"
                                                 << "N N N T";
        QTest::newRow("a bad stall window changes nothing") << qint64(1000) << "Tx@0 R@0 t@1000"
                                                            << "N N T";
    }
    void watch() {
        QFETCH(qint64, stallMs);
        QFETCH(QString, steps);
        QFETCH(QString, acts);
        guard::Watch w(stallMs, 0);
        QStringList got;
        const auto name = [](guard::Watch::Act a) {
            return a == guard::Watch::Act::None ? "N" : a == guard::Watch::Act::Quit ? "Q" : "T";
        };
        for (const QString& step : steps.split(u' ')) {
            if (step == u"x") {
                got << name(w.hungUp());
                continue;
            }
            const qint64 at = step.section(u'@', 1).toLongLong();
            if (step.startsWith(u't')) {
                got << name(w.tick(at));
                continue;
            }
            const std::string text = step.section(u'@', 0, 0).mid(1).toStdString();
            got << name(w.heard({guard::Kind(step.at(0).toLatin1()), text}, at));
        }
        QCOMPARE(got.join(u' '), acts);
    }

    void dueTimeFollowsTheLastWord() {
        guard::Watch w(1000, 0);
        QCOMPARE(w.dueMs(), qint64(-1)); // no run: nothing to wait for
        w.heard({guard::Kind::RunOn, {}}, 100);
        QCOMPARE(w.dueMs(), qint64(1100));
        w.heard({guard::Kind::Alive, {}}, 400);
        QCOMPARE(w.dueMs(), qint64(1400));
        w.heard({guard::Kind::RunOff, {}}, 500);
        QCOMPARE(w.dueMs(), qint64(-1));
    }

    void programEnd_data() {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<QString>("told");
        QTest::newRow("SIGKILL") << Stat("drenavo-cli", 'Z', 777, 9)
                                 << "killed by signal 9 (SIGKILL)";
        QTest::newRow("SIGSEGV with a core")
            << Stat("Drenavo", 'Z', 777, 0x8b) << "killed by signal 11 (SIGSEGV), core dumped";
        QTest::newRow("abort") << Stat("Drenavo", 'X', 777, 6) << "killed by signal 6 (SIGABRT)";
        QTest::newRow("_exit(3)") << Stat("Drenavo", 'Z', 777, 3 << 8) << "exited with status 3";
        QTest::newRow("exit(0), a zombie")
            << Stat("Drenavo", 'Z', 777, 0) << "exited with status 0";
        QTest::newRow("on its way out, status set")
            << Stat("Drenavo", 'R', 777, 9) << "killed by signal 9 (SIGKILL)";
        QTest::newRow("still running") << Stat("Drenavo", 'S', 777, 0) << "status unknown";
        QTest::newRow("a name with ') (' in it")
            << Stat("a) (b c", 'Z', 777, 15) << "killed by signal 15 (SIGTERM)";
        QTest::newRow("pid taken by another process")
            << Stat("bash", 'Z', 778, 9) << "status unknown";
        QTest::newRow("reaped already") << QByteArray() << "status unknown";
        QTest::newRow("not a stat line") << QByteArray("4711 (x") << "status unknown";
    }
    void programEnd() {
        QFETCH(QByteArray, stat);
        QFETCH(QString, told);
        QCOMPARE(
            QString::fromStdString(guard::HowItEnded(guard::EndStatus(stat.toStdString(), 777))),
            told);
    }

    void channelCarriesMessagesAndADescriptor() {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        int pipe[2];
        QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
        QVERIFY(guard::Send(pair[0], guard::Kind::RunOn));
        QVERIFY(guard::Send(pair[0], guard::Kind::Device, "/dev/ttyUSB0", pipe[1]));
        QVERIFY(guard::Send(pair[0], guard::Kind::Stall, "5000"));
        const char stray[] = "?x";
        QCOMPARE(::send(pair[0], stray, 2, 0), ssize_t(2));

        guard::Received r = guard::Receive(pair[1]);
        QCOMPARE(int(r.status), int(guard::Received::Status::Message));
        QCOMPARE(*r.message, (guard::Message{guard::Kind::RunOn, {}}));
        QCOMPARE(r.fd, -1);
        r = guard::Receive(pair[1]);
        QCOMPARE(*r.message, (guard::Message{guard::Kind::Device, "/dev/ttyUSB0"}));
        // The descriptor that came is the pipe's: what goes in comes out at the other end.
        QVERIFY(r.fd >= 0);
        QCOMPARE(::write(r.fd, "ok", 2), ssize_t(2));
        char two[2];
        QCOMPARE(::read(pipe[0], two, 2), ssize_t(2));
        ::close(r.fd);
        r = guard::Receive(pair[1]);
        QCOMPARE(*r.message, (guard::Message{guard::Kind::Stall, "5000"}));
        r = guard::Receive(pair[1]);
        QCOMPARE(int(r.status), int(guard::Received::Status::Message));
        QVERIFY(!r.message); // an unknown kind is no message
        QCOMPARE(int(guard::Receive(pair[1]).status), int(guard::Received::Status::Nothing));

        // The program's side closes: the end, after what it sent last.
        QVERIFY(guard::Send(pair[0], guard::Kind::Clean));
        ::close(pair[0]);
        QCOMPARE(guard::Receive(pair[1]).message->kind, guard::Kind::Clean);
        QCOMPARE(int(guard::Receive(pair[1]).status), int(guard::Received::Status::Ended));
        // And the guard's side gone: the program's send fails at once, without SIGPIPE.
        int again[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, again), 0);
        ::close(again[1]);
        QVERIFY(!guard::Send(again[0], guard::Kind::Alive));
        QCOMPARE(errno, EPIPE);
        for (int fd : {pair[1], pipe[0], pipe[1], again[0]})
            ::close(fd);
    }

    void loadOffBound_data() {
        QTest::addColumn<long>("baud");
        QTest::addColumn<int>("ms");
        QTest::newRow("9600: the floor") << 9600L << 200;
        QTest::newRow("1200: twice 52 characters") << 1200L << 868;
        QTest::newRow("300: the ceiling") << 300L << 2000;
    }
    void loadOffBound() {
        QFETCH(long, baud);
        QFETCH(int, ms);
        QCOMPARE(guard::LoadOffBoundMs(baud), ms);
    }

    // Exactly the two frames, in order. (What a dead program left unsent is dropped first; a
    // pseudo-terminal hands it to the far end at once, so only a real line shows that.)
    void loadOffSendsTheTwoFramesAlone() {
        Pty pty;
        QVERIFY(pty.slave >= 0);
        const guard::Sent sent = guard::SendLoadOff(pty.slave);
        QVERIFY2(sent.ok, sent.error.c_str());
        QCOMPARE(pty.readAll(), Control(2) + Control(0));
    }

    void loadOffOnALineThatHungUp() {
        Pty pty;
        QVERIFY(pty.slave >= 0);
        ::close(pty.master);
        pty.master = -1;
        const guard::Sent sent = guard::SendLoadOff(pty.slave);
        QVERIFY(!sent.ok);
        QVERIFY(!sent.error.empty());
    }
};

QTEST_GUILESS_MAIN(GuardCore)
#include "test_guard_core.moc"
