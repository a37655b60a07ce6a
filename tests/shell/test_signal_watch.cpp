// Signals reach the GUI thread through the watch, in order, and the dispositions it replaced
// come back when it goes.
#include "shell/SignalWatch.h"

#include <QtTest>
#include <csignal>

class SignalWatchTest : public QObject {
    Q_OBJECT

    static void* Handler(int signal) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        return reinterpret_cast<void*>(now.sa_handler);
    }

private slots:
    void reportsEachSignalOnTheGuiThread() {
        QList<void*> before;
        for (int signal : SignalWatch::Signals)
            before << Handler(signal);
        QList<int> seen;
        Qt::HANDLE thread = nullptr;
        {
            SignalWatch watch([&](int signal) {
                seen << signal;
                thread = QThread::currentThreadId();
            });
            for (int i = 0; i < before.size(); ++i)
                QVERIFY(Handler(SignalWatch::Signals[i]) != before[i]);
            raise(SIGTERM);
            raise(SIGINT);
            raise(SIGHUP);
            QTRY_COMPARE(seen.size(), 3);
            QCOMPARE(seen, (QList<int>{SIGTERM, SIGINT, SIGHUP}));
            QCOMPARE(thread, QThread::currentThreadId());

            // Once it stops reporting, signals are absorbed: the process lives on.
            watch.StopReporting();
            raise(SIGTERM);
            QTest::qWait(50);
            QCOMPARE(seen.size(), 3);
        }
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(Handler(SignalWatch::Signals[i]), before[i]);
    }
};

QTEST_GUILESS_MAIN(SignalWatchTest)
#include "test_signal_watch.moc"
