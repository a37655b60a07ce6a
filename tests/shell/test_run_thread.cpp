// The window's run on a thread of its own, started as the program starts it: while the window's
// thread is blocked for seconds (a grid, a paint, a slow X server), the status requests go on at
// the interval, every reply is logged, the minimum-voltage protection stops the run on time, and
// SIGTERM ends the run at once. A load model on a pseudo-terminal, on a thread of its own, notes
// when each frame reaches it.

#include "LoadModel.h"
#include "ModalAnswerer.h"
#include "StoreTestSupport.h"
#include "comport/TComSet.h"
#include "monitor/TDrenavoForm.h"
#include "platform/Clock.h"
#include "run/RunThread.h"
#include "run/Session.h"
#include "shell/TStartup.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"
#include "widgets/TNumericInput.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

constexpr int IntervalMs = 200;
constexpr int BlockMs = 5000;

// The window's thread does nothing for that long: no event, no paint, no timer.
void BlockWindowThread() {
    QThread::msleep(BlockMs);
}

} // namespace

class RunThreadTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString log;
    LoadModel load;
    TStartup startup;

    // "Setting" at the interval, "PC Control", "Load ON".
    void StartRun() {
        QTest::mouseClick(DrenavoForm->BtnPc, Qt::LeftButton);
        QTest::mouseClick(DrenavoForm->BtnOn, Qt::LeftButton);
        QVERIFY(DrenavoForm->BtnOff->isEnabled());
    }
    static QList<LoadModel::Frame> Between(const QList<LoadModel::Frame>& frames, qint64 from,
                                           qint64 to) {
        QList<LoadModel::Frame> in;
        for (const auto& f : frames)
            if (f.atMs >= from && f.atMs < to) in << f;
        return in;
    }
    static QList<int> Modes(const QList<LoadModel::Frame>& frames) {
        QList<int> modes;
        for (const auto& f : frames)
            if (f.mode >= 0) modes << f.mode;
        return modes;
    }
    // The status requests' times, and the longest gap between two of them.
    static qint64 LongestGap(const QList<LoadModel::Frame>& frames, int* requests) {
        qint64 last = -1, longest = 0;
        *requests = 0;
        for (const auto& f : frames) {
            if (f.mode != -1) continue;
            ++*requests;
            if (last >= 0) longest = std::max(longest, f.atMs - last);
            last = f.atMs;
        }
        return longest;
    }

private slots:
    void initTestCase() {
        QVERIFY(load.Open());
        log = dir.filePath("Drenavo.mdb");
        QVERIFY(storetest::MakeDatabase(log));
        TDataModdulADO::SetDatabaseFile(log);
        qputenv("DRENAVO_COM1", load.Device().toLocal8Bit());
        qputenv("DRENAVO_SETTINGS", QFile::encodeName(dir.filePath("none.conf")));
        startup.CreateForms();
        startup.WatchSignals();
        DrenavoForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(DrenavoForm));
        QTimer::singleShot(0, [] {
            ComSet->Edit4->setText(QString::number(IntervalMs));
            ComSet->accept();
        });
        DrenavoForm->BtnSetClick();
        QVERIFY(DrenavoForm->PortOpened);
    }
    void cleanupTestCase() {
        startup.StopWatchingSignals();
        if (DrenavoForm != nullptr) startup.DestroyForms();
    }

    // The load's voltage falls below the minimum while the window's thread is blocked: the poll
    // goes on at its interval, each reply is logged as it comes, and the protection stops the run
    // (input off, then panel control, once) long before the window's thread is back.
    void protectionStopsTheRunWhileTheWindowIsBlocked() {
        DrenavoForm->Protect->SetValue(11.0);
        // The allowance of a test: 1 s below the minimum rather than 5 minutes.
        constexpr qint64 allowanceMs = 1000;
        run::CallOn(&DrenavoForm->Run(),
                    [] { DrenavoForm->Run().limits().protectMs = allowanceMs; });
        ModalAnswerer answerer; // the protection's box, once the window is back
        StartRun();
        QTest::qWait(600);

        const qint64 blockFrom = platform::MonotonicMs();
        std::atomic<qint64> lowFrom{-1};
        load.onFrame = [&](const LoadModel::Frame& f) {
            if (f.mode == -1 && lowFrom < 0 && f.atMs - blockFrom >= 1500) {
                lowFrom = f.atMs;
                load.millivolts = 10'000;
            }
        };
        BlockWindowThread();
        const qint64 blockTo = platform::MonotonicMs();
        // Still blocked for the window: nothing has been handled on its thread yet.
        const int repliesBefore = load.Replies();
        const int loggedDuringBlock = storetest::RowsIn(log);
        load.onFrame = nullptr;

        const QList<LoadModel::Frame> during = Between(load.Frames(), blockFrom, blockTo);
        QVERIFY(lowFrom >= 0);
        const qint64 lowAt = lowFrom;
        int requests = 0;
        // The requests up to the stop, at the interval.
        const QList<LoadModel::Frame> polled = Between(during, blockFrom, lowAt + 1);
        const qint64 gap = LongestGap(polled, &requests);
        QVERIFY2(requests >= 5, qPrintable(QString::number(requests)));
        QVERIFY2(gap < 4 * IntervalMs, qPrintable(QString::number(gap)));
        // Stopped by the protection while the window was blocked, and on time: the allowance
        // and a couple of polls after the first low reading.
        QCOMPARE(Modes(during), (QList<int>{2, 0}));
        qint64 stoppedAt = -1;
        for (const auto& f : during)
            if (f.mode == 2) stoppedAt = f.atMs;
        QVERIFY2(stoppedAt - lowAt <= allowanceMs + 3 * IntervalMs,
                 qPrintable(QString::number(stoppedAt - lowAt)));
        QVERIFY2(stoppedAt < blockTo, "stopped only once the window was back");
        // Every reply reached the log while the window was blocked (the one in flight aside).
        QVERIFY2(loggedDuringBlock >= repliesBefore - 1,
                 qPrintable(QStringLiteral("%1 of %2").arg(loggedDuringBlock).arg(repliesBefore)));

        // Back: the box and the buttons are the window's, as ever; nothing more is sent.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 5000);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("The Minnum Voltag is Protect!"));
        QVERIFY(!DrenavoForm->BtnOff->isEnabled());
        QVERIFY(DrenavoForm->BtnPc->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(storetest::RowsIn(log), load.Replies(), 5000);
        QTest::qWait(2 * IntervalMs);
        QCOMPARE(Modes(Between(load.Frames(), blockFrom, platform::MonotonicMs())),
                 (QList<int>{2, 0}));
        load.millivolts = 12'000;
    }

    // SIGTERM while the window's thread is blocked: the run ends on its own thread at once (input
    // off, panel control, once), and the window closes when its thread is back.
    void sigtermEndsTheRunWhileTheWindowIsBlocked() {
        DrenavoForm->Protect->SetValue(0.01);
        StartRun();
        QTest::qWait(600);
        const qint64 blockFrom = platform::MonotonicMs();
        std::atomic<qint64> signalledAt{-1};
        std::thread signaller([&] {
            QThread::msleep(1500);
            signalledAt = platform::MonotonicMs();
            ::kill(::getpid(), SIGTERM);
        });
        BlockWindowThread();
        const qint64 blockTo = platform::MonotonicMs();
        signaller.join();
        const QList<LoadModel::Frame> during = Between(load.Frames(), blockFrom, blockTo);
        QCOMPARE(Modes(during), (QList<int>{2, 0}));
        qint64 endedAt = -1;
        for (const auto& f : during)
            if (f.mode == 2) endedAt = f.atMs;
        // At once: well within a poll or two of the signal, not when the window is back.
        QVERIFY2(endedAt - signalledAt <= 2 * IntervalMs,
                 qPrintable(QString::number(endedAt - signalledAt)));
        int requests = 0;
        QVERIFY(LongestGap(Between(during, blockFrom, signalledAt), &requests) < 4 * IntervalMs);
        QVERIFY(requests >= 4);

        // Back: the window closes as its close box does, and sends nothing again.
        QTRY_VERIFY_WITH_TIMEOUT(!DrenavoForm->isVisible(), 5000);
        QTest::qWait(2 * IntervalMs);
        QCOMPARE(Modes(Between(load.Frames(), blockFrom, platform::MonotonicMs())),
                 (QList<int>{2, 0}));
        QTRY_COMPARE_WITH_TIMEOUT(storetest::RowsIn(log), load.Replies(), 5000);
    }
};

QTEST_MAIN(RunThreadTest)
#include "test_run_thread.moc"
