// drenavo-cli run against a load played by the test on a pseudo-terminal, whose every reply
// carries values of its own, on a line that fools a check of the checksum alone: stray bytes
// whose block checks, frames that answer control commands, a load that stops answering. Every
// row of the log must be a reply the load sent, and nothing may follow "input off".
#include "CliProcess.h"
#include "PtyMaster.h"
#include "StoreTestSupport.h"
#include "run/ReadingText.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

quint8 Sum(const QByteArray& bytes) {
    quint8 sum = 0;
    for (char b : bytes)
        sum = quint8(sum + quint8(b));
    return sum;
}

void Seal(QByteArray& frame) {
    frame[25] = char(Sum(frame.left(25)));
}

// How the load puts its replies on the line.
enum class Fault {
    None,
    StrayStart,  // 0xAA before each reply; the 26 bytes from it check
    StrayHeader, // AA 00 91 before each reply, the 26 bytes from it a status reply that checks,
                 // and the reply's last 3 bytes 40 ms later
    Answers,     // each control command echoed, then acknowledged with AA 00 12 80
    Stall,       // three replies, then nothing
};

// The load: reads every frame the program writes, notes it, and answers status requests with
// reply n carrying 100 + n mA, 12000 + 7n mV and n tenths of a watt.
class UniqueLoad {
public:
    UniqueLoad(PtyMaster& line, Fault fault) : line_(line), fault_(fault) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~UniqueLoad() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Each frame received: "S" a status request, "M<mode>" a control command.
    QStringList Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // The readings sent, as the log's texts "volts|amps|watts".
    QSet<QString> Sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    void Serve() {
        while (!stop_) {
            const QByteArray frame = line_.read(26, 50);
            if (frame.size() < 26) continue;
            if (quint8(frame[2]) == 0x92) {
                Note(QStringLiteral("M%1").arg(int(frame[3])));
                if (fault_ == Fault::Answers) {
                    QByteArray ack(26, '\0');
                    ack[0] = char(0xAA);
                    ack[2] = char(0x12);
                    ack[3] = char(0x80);
                    Seal(ack);
                    line_.write(frame + ack);
                }
                continue;
            }
            Note(QStringLiteral("S"));
            if (fault_ == Fault::Stall && replies_ >= 3) continue;
            Answer(++replies_);
        }
    }

    void Answer(int n) {
        const int ma = 100 + n, mv = 12000 + 7 * n, dw = n;
        QByteArray r(26, '\0');
        r[0] = char(0xAA);
        r[2] = char(0x91);
        r[3] = char(ma & 0xFF);
        r[4] = char(ma >> 8);
        for (int i = 0; i < 4; ++i)
            r[5 + i] = char((mv >> (8 * i)) & 0xFF);
        r[9] = char(dw & 0xFF);
        r[10] = char(dw >> 8);
        r[20] = char(n & 0xFF); // the load's own bytes, never examined
        QByteArray lead;
        if (fault_ == Fault::StrayStart) {
            r[24] = char(0xAA + Sum(r.left(24)));
            lead = QByteArray(1, char(0xAA));
        } else if (fault_ == Fault::StrayHeader) {
            r[22] = char(0xAA + 0x91 + Sum(r.left(22)));
            lead = QByteArray("\xAA\x00\x91", 3);
        }
        Seal(r);
        {
            std::lock_guard lock(mutex_);
            sent_.insert(run::VoltageText(mv, u'.') + u'|' + run::CurrentText(quint16(ma), u'.') +
                         u'|' + run::PowerText(quint16(dw), u'.'));
        }
        const QByteArray bytes = lead + r;
        if (fault_ == Fault::StrayHeader) {
            // The false block is whole well before the reply is.
            line_.write(bytes.left(26));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            line_.write(bytes.mid(26));
        } else {
            line_.write(bytes);
        }
    }

    void Note(const QString& what) {
        std::lock_guard lock(mutex_);
        received_ << what;
    }

    PtyMaster& line_;
    Fault fault_;
    int replies_ = 0;
    std::mutex mutex_;
    QStringList received_;
    QSet<QString> sent_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

Q_DECLARE_METATYPE(Fault)

class CliLineTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // With a minimum voltage of 5 V and a protection time of 1 ms, a single false 0 V reading
    // would stop the run with status 2.
    void onlyRepliesSentAreLogged_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("clean line") << Fault::None << 0;
        QTest::newRow("stray start byte, its block checking") << Fault::StrayStart << 0;
        QTest::newRow("stray header, its block a reply that checks") << Fault::StrayHeader << 0;
        QTest::newRow("control commands echoed and acknowledged") << Fault::Answers << 0;
        QTest::newRow("a load that stops answering") << Fault::Stall << 0;
    }
    void onlyRepliesSentAreLogged() {
        QFETCH(Fault, fault);
        QFETCH(int, exitCode);
        static int made = 0;
        const QString log = dir.filePath(QStringLiteral("line-%1.mdb").arg(++made));
        QVERIFY(storetest::MakeDatabase(log));
        PtyMaster line;
        QVERIFY(line.isOpen());
        UniqueLoad load(line, fault);
        const CliResult r =
            RunCli({"run", "--port", line.slavePath(), "--interval", "100", "--duration", "3s",
                    "--min-voltage", "5", "--protect-ms", "1", "--db", log, "--json"});
        QVERIFY2(r.finished, r.err.constData());
        QVERIFY2(r.exitCode == exitCode, r.out.constData());
        QTest::qWait(1200); // longer than a request is held for a silent load
        load.Stop();

        const QSet<QString> sent = load.Sent();
        QSet<QString> logged;
        for (const QStringList& row : LogRows(log)) {
            const QString reading = row[1] + u'|' + row[2] + u'|' + row[3];
            QVERIFY2(sent.contains(reading), qPrintable("a false row: " + reading));
            QVERIFY2(!logged.contains(reading), qPrintable("a row twice: " + reading));
            logged.insert(reading);
        }
        // Every reply is logged; the answer to the last request may come after the port closed.
        QVERIFY2(logged.size() >= sent.size() - 1,
                 qPrintable(QStringLiteral("%1 of %2").arg(logged.size()).arg(sent.size())));
        if (fault == Fault::Stall)
            QCOMPARE(logged.size(), 3);
        else
            QVERIFY(sent.size() >= 10);

        // Input on first; after input off only the hand-back to the panel.
        const QStringList frames = load.Received();
        QCOMPARE(frames.first(), QStringLiteral("M3"));
        const QStringList tail = frames.mid(frames.indexOf(QStringLiteral("M2")));
        QCOMPARE(tail, (QStringList{"M2", "M0"}));
    }
};

QTEST_GUILESS_MAIN(CliLineTest)
#include "test_cli_line.moc"
