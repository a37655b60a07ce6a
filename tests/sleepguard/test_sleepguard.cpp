// The sleep guard against a stand-in logind: the inhibitor is asked for with the right
// arguments, held while wanted and released by closing its descriptor; without logind the run
// goes on and the note comes once.
#include "PrivateBus.h"
#include "SleepGuard.h"
#include "StandInLogind.h"

#include <QSignalSpy>
#include <QtTest>

class SleepGuardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<StandInLogind> logind;
    QStringList notes;

private slots:
    void initTestCase() {
        bus = std::make_unique<PrivateBus>();
        QVERIFY2(!bus->address().isEmpty(), qPrintable(bus->error()));
        qputenv("DRENAVO_LOGIND_BUS", bus->address().toUtf8());
    }
    void init() {
        logind = std::make_unique<StandInLogind>(bus->address());
        QVERIFY(logind->isServing());
        notes.clear();
        sleepguard::SleepGuard::SetNoteWriter([this](const QString& n) { notes << n; });
    }
    void cleanup() { logind.reset(); }

    void heldUntilReleased() {
        sleepguard::SleepGuard guard(QStringLiteral("drenavo"), QStringLiteral("polling"));
        QSignalSpy answered(&guard, &sleepguard::SleepGuard::Answered);
        guard.Hold();
        guard.Hold(); // asked once, however often the caller wants it
        QTRY_VERIFY_WITH_TIMEOUT(guard.IsHeld(), 5000);
        QCOMPARE(answered.count(), 1);
        QCOMPARE(answered.at(0).at(0).toBool(), true);
        QCOMPARE(logind->inhibitors().size(), 1);
        const StandInLogind::Inhibitor& asked = logind->inhibitors().at(0);
        QCOMPARE(asked.what, QStringLiteral("sleep"));
        QCOMPARE(asked.who, QStringLiteral("drenavo"));
        QCOMPARE(asked.why, QStringLiteral("polling"));
        QCOMPARE(asked.mode, QStringLiteral("block"));
        guard.Hold();
        QTest::qWait(50); // nothing in flight may still reach the stand-in
        QCOMPARE(logind->inhibitors().size(), 1);
        QCOMPARE(logind->heldCount(), 1);

        guard.Release();
        QVERIFY(!guard.IsHeld());
        QTRY_COMPARE_WITH_TIMEOUT(logind->heldCount(), 0, 5000);

        // A second run takes a fresh lock.
        guard.Hold();
        QTRY_VERIFY_WITH_TIMEOUT(guard.IsHeld(), 5000);
        QCOMPARE(logind->inhibitors().size(), 2);
        QCOMPARE(logind->heldCount(), 1);
        QVERIFY(notes.isEmpty());
    }

    void destroyedGuardReleases() {
        {
            sleepguard::SleepGuard guard(QStringLiteral("drenavo"), QStringLiteral("polling"));
            guard.Hold();
            QTRY_VERIFY_WITH_TIMEOUT(guard.IsHeld(), 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(logind->heldCount(), 0, 5000);
    }

    void releasedBeforeTheAnswerCame() {
        sleepguard::SleepGuard guard(QStringLiteral("drenavo"), QStringLiteral("polling"));
        QSignalSpy answered(&guard, &sleepguard::SleepGuard::Answered);
        guard.Hold();
        QVERIFY(guard.IsPending());
        guard.Release();
        QVERIFY(!guard.IsPending());
        // The late answer's descriptor is closed unread: logind sees the lock go at once.
        QTRY_COMPARE_WITH_TIMEOUT(logind->inhibitors().size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(logind->heldCount(), 0, 5000);
        QVERIFY(!guard.IsHeld());
        QCOMPARE(answered.count(), 0);
    }

    void withoutLogindTheRunGoesOnAndSaysSoOnce() {
        logind->stopServing();
        sleepguard::SleepGuard guard(QStringLiteral("drenavo"), QStringLiteral("polling"));
        QSignalSpy answered(&guard, &sleepguard::SleepGuard::Answered);
        guard.Hold();
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 5000);
        QCOMPARE(answered.at(0).at(0).toBool(), false);
        QVERIFY(!guard.IsHeld());
        guard.Release();
        guard.Hold();
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, 5000);
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.at(0).contains(QStringLiteral("cannot keep the machine awake")),
                 qPrintable(notes.at(0)));
    }

    void withoutABus() {
        const QByteArray saved = qgetenv("DRENAVO_LOGIND_BUS");
        qputenv("DRENAVO_LOGIND_BUS", "unix:path=/nonexistent/drenavo-test-bus");
        sleepguard::SleepGuard guard(QStringLiteral("drenavo"), QStringLiteral("polling"));
        QSignalSpy answered(&guard, &sleepguard::SleepGuard::Answered);
        guard.Hold();
        qputenv("DRENAVO_LOGIND_BUS", saved);
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 5000);
        QVERIFY(!guard.IsHeld());
        QCOMPARE(notes.size(), 1);
    }
};

QTEST_GUILESS_MAIN(SleepGuardTest)
#include "test_sleepguard.moc"
