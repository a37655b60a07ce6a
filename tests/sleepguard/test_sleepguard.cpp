// The sleep guard against a stand-in logind: the inhibitor is asked for with the right
// arguments, held while wanted and released by closing its descriptor; without logind the run
// goes on and the note comes once.
#include "PrivateBus.h"
#include "StandInLogind.h"
#include "sleepguard/SleepGuard.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A bus socket that takes connections and never says a word, as a wedged dbus-daemon does: the
// kernel completes each connect, and nothing ever reads or answers.
class WedgedBus {
public:
    WedgedBus() {
        const QByteArray path = QFile::encodeName(dir_.filePath(QStringLiteral("bus")));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        qstrncpy(where.sun_path, path.constData(), sizeof where.sun_path);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
            ::listen(fd_, 16) == 0)
            address_ = QStringLiteral("unix:path=") + QString::fromLocal8Bit(path);
    }
    ~WedgedBus() {
        if (fd_ >= 0) ::close(fd_);
    }
    const QString& address() const { return address_; }

private:
    QTemporaryDir dir_;
    int fd_ = -1;
    QString address_;
};

} // namespace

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

    // The caller's thread goes on serving its events while the bus keeps silent; the run is
    // told once that it goes on unguarded, and the guard can be asked again.
    void wedgedBusNeverHoldsUpTheCaller() {
        WedgedBus wedged;
        QVERIFY(!wedged.address().isEmpty());
        const QByteArray saved = qgetenv("DRENAVO_LOGIND_BUS");
        qputenv("DRENAVO_LOGIND_BUS", wedged.address().toUtf8());
        sleepguard::SleepGuard guard(QStringLiteral("drenavo"), QStringLiteral("polling"));
        guard.SetAnswerTimeoutMs(1500);
        QSignalSpy answered(&guard, &sleepguard::SleepGuard::Answered);
        int ticks = 0;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] { ++ticks; });
        poll.start(20);
        guard.Hold();
        QVERIFY(guard.IsPending());
        QCOMPARE(answered.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 10000);
        QCOMPARE(answered.at(0).at(0).toBool(), false);
        // A blocked thread would have let at most one tick through.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(!guard.IsHeld());
        guard.Hold();
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, 10000);
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes.at(0).contains(QStringLiteral("did not answer")), qPrintable(notes.at(0)));

        // Nothing of the silent bus is left in the way of a bus that answers.
        qputenv("DRENAVO_LOGIND_BUS", saved);
        guard.Hold();
        QTRY_VERIFY_WITH_TIMEOUT(guard.IsHeld(), 5000);
        QCOMPARE(logind->heldCount(), 1);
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
