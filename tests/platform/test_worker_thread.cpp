// The thread helper every long job of the program runs on: a stop reaches a body wherever it
// waits (the stop's success is the proof: each body here waits without a timeout), a body that
// will not stop is left within the bound and harms nobody afterwards, what a body posts runs on
// its owner's thread and never after the owner stopped it, and a state is said once per change.
#include "platform/OncePerChange.h"
#include "platform/WorkerThread.h"

#include <QtTest>
#include <atomic>
#include <future>
#include <unistd.h>

namespace {

// Counts how many copies of it were destroyed without being run: what a dropped post must do
// with what it holds.
struct Held {
    std::shared_ptr<std::atomic<int>> dropped;
    std::shared_ptr<bool> ran = std::make_shared<bool>(false);
    ~Held() {
        if (ran.use_count() == 1 && !*ran) ++*dropped;
    }
};

} // namespace

class WorkerThreadTest : public QObject {
    Q_OBJECT
private slots:
    void stopReachesTheBody_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("ends");
        QTest::newRow("pausing without a timeout") << "pause" << true;
        QTest::newRow("blocked in a read the interrupt ends") << "read" << true;
        QTest::newRow("busy, looking at Stopping between steps") << "busy" << true;
        QTest::newRow("ignoring the stop") << "stubborn" << false;
    }
    void stopReachesTheBody() {
        QFETCH(QString, body);
        QFETCH(bool, ends);
        int pipeFds[2];
        QCOMPARE(::pipe(pipeFds), 0);
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<std::promise<void>>();
        std::future<void> running = started->get_future();
        QObject owner;
        auto dropped = std::make_shared<std::atomic<int>>(0);
        {
            platform::WorkerThread worker(&owner, QStringLiteral("test-worker"));
            QVERIFY(worker.Start([=](const platform::WorkerThread::Control& control) {
                if (body == u"read")
                    control.SetInterrupt([w = pipeFds[1]] { (void)!::write(w, "x", 1); });
                started->set_value();
                if (body == u"pause") {
                    control.Pause(-1);
                } else if (body == u"read") {
                    char c;
                    (void)!::read(pipeFds[0], &c, 1);
                    control.SetInterrupt({});
                } else if (body == u"busy") {
                    while (!control.Stopping())
                        std::this_thread::yield();
                } else {
                    released.wait();
                }
                // Whatever it posts now is for an owner that asked it to stop.
                control.Post([h = Held{dropped}] { *h.ran = true; });
                *finished = true;
            }));
            QVERIFY(!worker.Start([](const platform::WorkerThread::Control&) {})); // one at a time
            running.wait();
            QVERIFY(worker.Running());
            QCOMPARE(worker.Stop(ends ? 600000 : 50), ends);
            QCOMPARE(worker.Running(), false); // forgotten either way
            QCOMPARE(finished->load(), ends);
        }
        release->set_value(); // the stubborn body ends now, after its owner's helper is gone
        QTRY_VERIFY(finished->load());
        QTRY_COMPARE(dropped->load(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(dropped->load(), 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }

    // Posted while the owner still listened, delivered on its thread; posted (or still queued)
    // once it stopped the worker, destroyed unrun.
    void postsReachTheOwnersThreadUntilItStops() {
        QObject owner;
        auto dropped = std::make_shared<std::atomic<int>>(0);
        std::promise<void> firstPosted, secondPosted;
        std::promise<void> mayPostAgain;
        QThread* ranOn = nullptr;
        int runs = 0;
        platform::WorkerThread worker(&owner, QStringLiteral("test-poster"));
        worker.Start([&](const platform::WorkerThread::Control& control) {
            control.Post([&, h = Held{dropped}] {
                *h.ran = true;
                ranOn = QThread::currentThread();
                ++runs;
            });
            firstPosted.set_value();
            mayPostAgain.get_future().wait();
            control.Post([&, h = Held{dropped}] {
                *h.ran = true;
                ++runs;
            });
            secondPosted.set_value();
            control.Pause(-1);
        });
        firstPosted.get_future().wait();
        QTRY_COMPARE(runs, 1);
        QCOMPARE(ranOn, owner.thread());
        mayPostAgain.set_value();
        secondPosted.get_future().wait(); // queued, not yet delivered
        QVERIFY(worker.Stop(600000));
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
        QCOMPARE(dropped->load(), 1);
    }

    // The owner waits for what the body says has changed, with no polling in between.
    void waitUntilLooksAtEachChange() {
        QObject owner;
        std::atomic<int> count{0};
        platform::WorkerThread worker(&owner, QStringLiteral("test-counter"));
        worker.Start([&](const platform::WorkerThread::Control& control) {
            // One step per wake: the owner's WaitUntil(wake) drives it.
            while (control.Pause(-1)) {
                ++count;
                control.Changed();
                if (count == 5) return;
            }
        });
        QVERIFY(worker.WaitUntil([&] { return count >= 3; }, 600000, true));
        QVERIFY(count >= 3);
        // A body that ended changes nothing more: the wait returns at once, false.
        QVERIFY(!worker.WaitUntil([] { return false; }, 600000, true));
        QCOMPARE(count.load(), 5);
        QVERIFY(!worker.Running());
    }

    // A loop thread for objects that need events: calls run there within a bound, a call the
    // loop does not get to in time is undone there, and the last word runs there once the loop
    // ended.
    void eventLoop() {
        QThread* lastWordOn = nullptr;
        platform::WorkerThread worker(nullptr, QStringLiteral("test-loop"));
        QVERIFY(worker.StartEventLoop([&] { lastWordOn = QThread::currentThread(); }));
        QThread* loop = worker.LoopThread();
        QVERIFY(loop != nullptr);
        QObject context;
        context.moveToThread(loop);
        const std::optional<QThread*> where = platform::CallWithin<QThread*>(
            &context, [] { return QThread::currentThread(); }, [](QThread*) {}, 600000);
        QCOMPARE(where.value_or(nullptr), loop);

        std::promise<void> unblock;
        std::shared_future<void> unblocked = unblock.get_future().share();
        QMetaObject::invokeMethod(&context, [unblocked] { unblocked.wait(); });
        std::atomic<int> undone{0};
        const std::optional<int> late = platform::CallWithin<int>(
            &context, [] { return 7; }, [&](int r) { undone += r; }, 20);
        QVERIFY(!late.has_value());
        unblock.set_value();
        QTRY_COMPARE(undone.load(), 7);

        QVERIFY(platform::CallWithin<bool>(
                    &context,
                    [&context] {
                        context.moveToThread(nullptr); // lets go before the thread ends
                        return true;
                    },
                    [](bool) {}, 600000)
                    .value_or(false));
        QVERIFY(worker.Stop(600000));
        QCOMPARE(lastWordOn, loop);
    }

    void oncePerChange_data() {
        QTest::addColumn<int>("said"); // -1: nothing said yet
        QTest::addColumn<QList<bool>>("values");
        QTest::addColumn<QList<bool>>("news");
        QTest::newRow("the first value is news")
            << -1 << QList<bool>{true, true, false, false, true}
            << QList<bool>{true, false, true, false, true};
        QTest::newRow("all well said at the start")
            << 1 << QList<bool>{true, false, false, true} << QList<bool>{false, true, false, true};
    }
    void oncePerChange() {
        QFETCH(int, said);
        QFETCH(QList<bool>, values);
        QFETCH(QList<bool>, news);
        platform::OncePerChange<bool> gate =
            said < 0 ? platform::OncePerChange<bool>() : platform::OncePerChange<bool>(said == 1);
        QList<bool> told;
        for (bool value : values)
            told << gate.Changed(value);
        QCOMPARE(told, news);
    }
};

QTEST_GUILESS_MAIN(WorkerThreadTest)
#include "test_worker_thread.moc"
