// The run core driven by hand: a line that records the frames it is given, a clock the test
// moves, and replies delivered as the serial library delivers them.
#include "Replies.h"
#include "StoreTestSupport.h"
#include "TempLog.h"
#include "platform/Clock.h"
#include "run/Link.h"
#include "run/Session.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// What the run sent: "S" for a status request, the mode byte's digit for a control command.
class RecordingLink : public run::Link {
public:
    void SendControl(std::uint8_t mode) override { sent += QString::number(mode); }
    void SendStatusRequest() override { sent += u'S'; }
    std::int64_t DroppedBlocks() override { return dropped; }
    QString sent;
    std::int64_t dropped = 40; // the line's count before the run
};

struct FakeClock {
    QDateTime now{QDate(2026, 12, 13), QTime(9, 24, 6)};
    qint64 ms = 1'000'000;
    run::Clock Clock() {
        return {[this] { return now; }, [this] { return ms; }};
    }
    void Advance(qint64 by) {
        ms += by;
        now = now.addMSecs(by);
    }
};

// The poll never fires by itself in these tests: they tick by hand.
constexpr int HandTicked = 3'600'000;

struct Rig {
    RecordingLink link;
    FakeClock clock;
    run::Session session;
    explicit Rig(TDataModdulADO* store = nullptr, int intervalMs = 200)
        : session(link, store, clock.Clock(), QStringLiteral("test"), QStringLiteral("test")) {
        session.PollTimer()->setInterval(intervalMs);
    }
    void Reply(int mA, qint32 mV, int dW) {
        const QByteArray bytes = StatusReplyBytes(mA, mV, dW);
        session.Deliver(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size(), -1);
    }
};

} // namespace

class RunSessionTest : public QObject {
    Q_OBJECT

private slots:
    // Readings at or below the minimum add up until count x interval exceeds the allowance;
    // readings above it change nothing; the count outlives the run that tripped.
    void protectionCountsAndStops_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("trippingReading");
        QTest::addColumn<qint64>("allowance");
        QTest::newRow("200 ms") << 200 << 1496 << qint64(299'000);
        QTest::newRow("300 ms") << 300 << 997 << qint64(299'000);
        QTest::newRow("85 ms floor") << 85 << 3518 << qint64(299'000);
        QTest::newRow("command line's 2 s") << 100 << 21 << qint64(2'000);
    }
    void protectionCountsAndStops() {
        QFETCH(int, interval);
        QFETCH(int, trippingReading);
        QFETCH(qint64, allowance);
        Rig rig(nullptr, interval);
        rig.session.limits().minimumVolts = 11.5;
        rig.session.limits().protectMs = allowance;
        QSignalSpy ended(&rig.session, &run::Session::Ended);
        rig.session.TakeControl();
        rig.session.Start();
        for (int i = 1; i < trippingReading; ++i) {
            rig.Reply(1000, 11'500, 10); // equal to the minimum: counted
            rig.Reply(1000, 11'501, 10); // above: not counted, nothing reset
        }
        QCOMPARE(rig.session.ProtectCount(), trippingReading - 1);
        QCOMPARE(ended.count(), 0);
        QVERIFY(rig.session.IsPolling());
        rig.Reply(1000, -5, 10);
        QCOMPARE(ended.count(), 1);
        const auto info = ended.first().first().value<run::EndInfo>();
        QCOMPARE(info.reason, run::EndReason::Protection);
        QVERIFY(info.wasPolling && info.handedBack);
        QVERIFY(!rig.session.IsPolling());
        QVERIFY(!rig.session.PollTimer()->isActive());
        QCOMPARE(rig.link.sent, QStringLiteral("2320"));

        // The next run trips at its first low reading, not before.
        rig.link.sent.clear();
        rig.session.Start();
        rig.Reply(1000, 12'000, 10);
        QCOMPARE(ended.count(), 1);
        rig.Reply(1000, 11'000, 10);
        QCOMPARE(ended.count(), 2);
        QCOMPARE(rig.link.sent, QStringLiteral("320"));
    }

    // "No reply!" once three polls in a row and a second have gone by unanswered; the next reply
    // clears it, and so does the end of polling.
    void silentLineIsToldAndCleared() {
        Rig rig;
        QSignalSpy silent(&rig.session, &run::Session::LineSilent);
        rig.session.Start();
        for (int tick = 0; tick < 4; ++tick) {
            rig.clock.Advance(200);
            rig.session.PollTick();
        }
        QVERIFY(!rig.session.IsSilent()); // four polls, but only 800 ms
        rig.clock.Advance(200);
        rig.session.PollTick();
        QVERIFY(rig.session.IsSilent());
        rig.Reply(1000, 12'000, 120);
        QVERIFY(!rig.session.IsSilent());
        for (int tick = 0; tick < 6; ++tick) {
            rig.clock.Advance(200);
            rig.session.PollTick();
        }
        QVERIFY(rig.session.IsSilent());
        rig.session.Stop(run::EndReason::LoadOff);
        QVERIFY(!rig.session.IsSilent());
        QCOMPARE(silent.count(), 4);
        QCOMPARE(rig.link.sent, QStringLiteral("3SSSSSSSSSSS2"));
    }

    // Blocks the line drops are told while they come and counted for the run; a lost port makes
    // the line silent at once, and its return lets the replies tell again.
    void droppedBlocksAndALostPort() {
        Rig rig;
        QSignalSpy dropping(&rig.session, &run::Session::Dropping);
        QSignalSpy ended(&rig.session, &run::Session::Ended);
        rig.session.Start();
        const auto tick = [&rig](int dropped) {
            rig.link.dropped += dropped;
            rig.clock.Advance(200);
            rig.session.PollTick();
            rig.Reply(1000, 12'000, 120);
        };
        tick(0);
        QVERIFY(!rig.session.IsDropping());
        tick(3);
        QVERIFY(rig.session.IsDropping());
        for (int i = 0; i < 9; ++i)
            tick(0); // 1.8 s without a drop: still told
        QVERIFY(rig.session.IsDropping());
        tick(0);
        QVERIFY(!rig.session.IsDropping());
        tick(2);
        QCOMPARE(rig.session.DroppedSinceStart(), 5);

        rig.session.PortChanged(true, QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(rig.session.IsSilent());
        rig.clock.Advance(200);
        rig.session.PollTick();
        QVERIFY(rig.session.IsSilent());
        rig.session.PortChanged(false, QStringLiteral("/dev/ttyUSB0"));
        QVERIFY(!rig.session.IsSilent());
        rig.session.Stop(run::EndReason::LoadOff);
        // The last request is never answered: the end is told once its answer is given up.
        QVERIFY(ended.wait(5000));
        QCOMPARE(ended.first().first().value<run::EndInfo>().dropped, 5);
        QCOMPARE(dropping.count(), 4);
    }

    // Every end sends "input off" and then hands the load back, each exactly once; "Load OFF"
    // alone leaves the load under PC control. The ends the session watches for itself (a silent
    // line, the run's time) come from its own timers.
    void everyEndSendsOffThenPanelOnce_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("frames");
        using R = run::EndReason;
        QTest::newRow("load off") << int(R::LoadOff) << "32";
        for (R r : {R::Protection, R::Closed, R::Signal, R::DisplayLost, R::RemoteStop})
            QTest::newRow(qPrintable(QString::number(int(r)))) << int(r) << "320";
    }
    void everyEndSendsOffThenPanelOnce() {
        QFETCH(int, reason);
        QFETCH(QString, frames);
        Rig rig;
        QSignalSpy ended(&rig.session, &run::Session::Ended);
        rig.session.Start();
        const auto r = run::EndReason(reason);
        if (r == run::EndReason::LoadOff)
            rig.session.Stop(r);
        else
            rig.session.End(r);
        QCOMPARE(rig.link.sent, frames);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.first().first().value<run::EndInfo>().reason, r);
    }
    void lineLostAndDurationEndByThemselves() {
        for (const auto reason : {run::EndReason::LineLost, run::EndReason::Duration}) {
            Rig rig(nullptr, HandTicked);
            if (reason == run::EndReason::LineLost)
                rig.session.limits().lineLost = std::chrono::milliseconds(150);
            else
                rig.session.limits().duration = std::chrono::milliseconds(150);
            QSignalSpy ended(&rig.session, &run::Session::Ended);
            rig.session.Start();
            QVERIFY(ended.wait(5000));
            QCOMPARE(ended.first().first().value<run::EndInfo>().reason, reason);
            QCOMPARE(rig.link.sent, QStringLiteral("320"));
        }
    }
    void aReplyKeepsALineLostAway() {
        Rig rig(nullptr, HandTicked);
        rig.session.limits().lineLost = std::chrono::milliseconds(300);
        QSignalSpy ended(&rig.session, &run::Session::Ended);
        rig.session.Start();
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(100); // replies 100 ms apart keep a 300 ms watch from running out
            rig.Reply(1000, 12'000, 120);
        }
        QCOMPARE(ended.count(), 0);
        QVERIFY(ended.wait(5000));
    }

    // Charge and energy over the monotonic clock: the first reading holds back to "input on",
    // trapezoids between readings, the last reading holds until "input off".
    void tallyAgainstAHandWorkedSum() {
        Rig rig;
        rig.session.Start();
        rig.clock.Advance(1000);
        rig.Reply(2000, 12'000, 200);
        rig.clock.Advance(2000);
        rig.Reply(1000, 11'000, 100);
        rig.clock.Advance(1000);
        rig.session.Stop(run::EndReason::LoadOff);
        // 2 A x 1 s + 1.5 A x 2 s + 1 A x 1 s = 6 As; 20 W x 1 s + 15 W x 2 s + 10 W x 1 s = 60 Ws.
        QCOMPARE(rig.session.tally().AmpHours(), 6.0 / 3600);
        QCOMPARE(rig.session.tally().WattHours(), 60.0 / 3600);
        QCOMPARE(rig.session.tally().Readings(), 2);
        // A new run starts from nothing.
        rig.session.Start();
        QCOMPARE(rig.session.tally().AmpHours(), 0.0);
    }

    // The log's texts and date are the same whatever the desktop's locale.
    void readingsAreLoggedInOneForm() {
        TempLog log;
        QVERIFY(log.IsReady());
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Rig rig(DataModdulADO);
        QSignalSpy taken(&rig.session, &run::Session::ReadingTaken);
        rig.session.Start();
        rig.Reply(1235, 12'345, 1000);
        QLocale::setDefault(before);
        const auto reading = taken.first().first().value<run::Reading>();
        QVERIFY(reading.logged);
        QCOMPARE(reading.texts.voltage, QStringLiteral(" 12.35"));
        QCOMPARE(reading.texts.current, QStringLiteral("1.24"));
        QCOMPARE(reading.texts.power, QStringLiteral("100.00"));
        TADOQuery q;
        q.SetConnection(DataModdulADO->ADOConnection1);
        q.SetSQL(QStringLiteral("select ID, VolVal, TestDate from Drenavo"));
        q.Open();
        QCOMPARE(q.FieldByName("ID").toString(), QStringLiteral("0"));
        QCOMPARE(q.FieldByName("VolVal").toString(), QStringLiteral(" 12.35"));
        QCOMPARE(q.FieldByName("TestDate").toString(), QStringLiteral("13 Dec 2026 09:24:06"));
    }

    // A log that fails is told once, and told again when it works.
    void loggingFailsAndResumes() {
        TempLog log;
        QVERIFY(log.IsReady());
        Rig rig(DataModdulADO);
        QSignalSpy logging(&rig.session, &run::Session::LoggingChanged);
        QSignalSpy taken(&rig.session, &run::Session::ReadingTaken);
        rig.session.Start();
        rig.Reply(1000, 12'000, 120);
        log.Exec(QStringLiteral("alter table Drenavo rename to Kept"));
        rig.Reply(1000, 12'000, 120);
        rig.Reply(1000, 12'000, 120);
        log.Exec(QStringLiteral("alter table Kept rename to Drenavo"));
        rig.Reply(1000, 12'000, 120);
        QCOMPARE(logging.count(), 2);
        QCOMPARE(logging.at(0).first().toBool(), false);
        QCOMPARE(logging.at(1).first().toBool(), true);
        QList<bool> logged;
        for (const auto& args : taken)
            logged << args.first().value<run::Reading>().logged;
        QCOMPARE(logged, (QList<bool>{true, false, false, true}));
    }

    // While a run polls, its rows reach the log file itself every checkpoint period, whichever
    // front end drives it.
    void aRunningRunReachesTheFileEveryPeriod() {
        TempLog log;
        QVERIFY(log.IsReady());
        QDateTime now(QDate(2026, 12, 13), QTime(9, 0, 0));
        platform::SetNowFunction([&now] { return now; });
        Rig rig(DataModdulADO, HandTicked);
        rig.session.Start();
        for (int i = 0; i < 5; ++i)
            rig.Reply(1000, 12'000, 120);
        const QString copy = log.Folder() + QStringLiteral("/copy.mdb");
        const auto rowsInCopy = [&] {
            QFile::remove(copy);
            return QFile::copy(TDataModdulADO::DatabasePath(), copy) ? storetest::RowsIn(copy) : -1;
        };
        now = now.addSecs(TDataModdulADO::CheckpointPeriodSecs);
        QTRY_COMPARE_WITH_TIMEOUT(rowsInCopy(), 5, 5000);
        platform::SetNowFunction({});
    }

    // A stop by the operator (or from outside), or an end of the program's own (the run's time,
    // a signal), while a request is out: its answer still belongs to the run. It is logged and
    // told before the end, which counts it (readings, charge), but it never counts toward the
    // protection, so nothing is sent after the stop, however low it is. Without an answer the end
    // is told after LastReplyWaitMs; a reply after that is logged alone and changes nothing else.
    void aLateReplyAfterAStopIsTheRunsButNeverTrips_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("programEnd"); // End (the load handed back) rather than Stop
        using R = run::EndReason;
        QTest::newRow("load off, answered") << int(R::LoadOff) << true << false;
        QTest::newRow("remote stop, answered") << int(R::RemoteStop) << true << false;
        QTest::newRow("load off, answer too late") << int(R::LoadOff) << false << false;
        QTest::newRow("the run's time, answered") << int(R::Duration) << true << true;
        QTest::newRow("a signal, answer too late") << int(R::Signal) << false << true;
    }
    void aLateReplyAfterAStopIsTheRunsButNeverTrips() {
        QFETCH(int, reason);
        QFETCH(bool, answered);
        QFETCH(bool, programEnd);
        TempLog log;
        QVERIFY(log.IsReady());
        Rig rig(DataModdulADO, HandTicked);
        rig.session.limits().minimumVolts = 11.5;
        rig.session.limits().protectMs = 1; // the first low reading trips
        QSignalSpy ended(&rig.session, &run::Session::Ended);
        QStringList told; // readings and the end, in the order they are told
        connect(&rig.session, &run::Session::ReadingTaken, this, [&told](const run::Reading& r) {
            told << QStringLiteral("reading %1").arg(r.index);
        });
        connect(&rig.session, &run::Session::Ended, this, [&told](const run::EndInfo& e) {
            told << QStringLiteral("end %1").arg(e.readings);
        });
        rig.session.Start();
        rig.session.PollTick();
        rig.clock.Advance(1000);
        rig.Reply(3600, 12'000, 120); // 3.6 A for 1 s
        rig.session.PollTick();
        rig.clock.Advance(1000);
        if (programEnd)
            rig.session.End(run::EndReason(reason));
        else
            rig.session.Stop(run::EndReason(reason));
        QCOMPARE(ended.count(), 0); // waits for the answer
        if (!answered) QVERIFY(ended.wait(5000));
        rig.Reply(3600, 5'000, 120); // low, and late
        QCOMPARE(ended.count(), 1);
        const auto end = ended.first().first().value<run::EndInfo>();
        QCOMPARE(end.reason, run::EndReason(reason));
        QVERIFY(end.wasPolling);
        QCOMPARE(end.handedBack, programEnd);
        QCOMPARE(end.readings, answered ? 2 : 1);
        QCOMPARE(told, answered ? (QStringList{"reading 0", "reading 1", "end 2"})
                                : (QStringList{"reading 0", "end 1", "reading 1"}));
        // 3.6 A for the 2 s the input was on, whichever way the answer came.
        QCOMPARE(end.ampHours, 2.0 / 1000);
        QCOMPARE(rig.session.ProtectCount(), 0);
        const QString sent = programEnd ? QStringLiteral("3SS20") : QStringLiteral("3SS2");
        QCOMPARE(rig.link.sent, sent);
        QCOMPARE(storetest::RowsIn(TDataModdulADO::DatabasePath()), 2);
        // Nor does any later reply of a stopped run.
        rig.Reply(3600, 5'000, 120);
        QCOMPARE(rig.link.sent, sent);
        QCOMPARE(ended.count(), 1);
    }

    // The reply to the last request arrives after "Load OFF": it still reaches the log file itself,
    // so that a copy of the file taken right after holds it.
    void theLastReplyAfterAStopReachesTheFile() {
        TempLog log;
        QVERIFY(log.IsReady());
        Rig rig(DataModdulADO);
        rig.session.Start();
        rig.Reply(1000, 12'000, 120);
        rig.session.Stop(run::EndReason::LoadOff);
        rig.Reply(1000, 11'990, 120);
        const QString copy = log.Folder() + QStringLiteral("/copy.mdb");
        QVERIFY(QFile::copy(TDataModdulADO::DatabasePath(), copy));
        QCOMPARE(storetest::RowsIn(copy), 2);
    }
};

QTEST_MAIN(RunSessionTest)
#include "test_run_session.moc"
