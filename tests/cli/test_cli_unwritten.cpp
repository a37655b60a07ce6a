// drenavo-cli run while its log cannot take readings: a full disk, a lock another program
// holds, a log copied over in place. Every reading the load sent ends either in the log or in
// the count the end reports (stderr, the JSON summary, the exit status), and the wait is told
// while it lasts.
#include "CliProcess.h"
#include "SimProcess.h"
#include "StoreTestSupport.h"
#include "store/ADOConnection.h"
#include "store/Statement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>

namespace {

enum class Fault { DiskFull, LockHeld, LockLetGoAtTheEnd, OverwrittenInPlace };

// The rows in the log as it stands, read by a plain connection (opening the program's store
// would first write in what a side file kept).
int RowsNow(const QString& path) {
    auto connection = storetest::LogConnection(path);
    connection->Open();
    return int(TStatement::QueryNumber(connection->Handle(),
                                       QStringLiteral("select count(*) from Drenavo")));
}

QStringList SideFiles(const QString& log) {
    const QFileInfo info(log);
    return info.absoluteDir().entryList({info.fileName() + "-waiting-*"}, QDir::Files);
}

QStringList CsvRows(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class CliUnwrittenTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<SimProcess> sim;

private slots:
    void everyReadingIsLoggedOrCounted_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("killed");
        QTest::newRow("disk full, SIGTERM") << Fault::DiskFull << false;
        QTest::newRow("disk full, SIGKILL") << Fault::DiskFull << true;
        QTest::newRow("lock held by another program, SIGTERM") << Fault::LockHeld << false;
        QTest::newRow("lock held by another program, SIGKILL") << Fault::LockHeld << true;
        QTest::newRow("lock let go during the end's wait") << Fault::LockLetGoAtTheEnd << false;
        QTest::newRow("log copied over in place") << Fault::OverwrittenInPlace << false;
    }
    void everyReadingIsLoggedOrCounted() {
        QFETCH(Fault, fault);
        QFETCH(bool, killed);
        QVERIFY(dir.isValid());
        static int runs = 0;
        QString folder = dir.filePath(QString::number(++runs));
        QVERIFY(QDir().mkpath(folder));
        std::function<void()> unmount;
        if (fault == Fault::DiskFull) {
            if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=2m") != 0)
                QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs (%1); needs root")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno)))));
            unmount = [folder] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); };
        }
        const auto cleanup = qScopeGuard([&] {
            if (unmount) unmount();
        });
        const QString log = folder + "/x.mdb";
        QVERIFY(storetest::MakeDatabase(log));
        const QString csv = dir.filePath(QStringLiteral("run-%1.csv").arg(runs));

        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->start({"--current-ma", "1000", "--capacity-mah", "200000"}));
        qputenv("DRENAVO_END_WAIT_S", "1");
        const auto unset = qScopeGuard([] { qunsetenv("DRENAVO_END_WAIT_S"); });
        QProcess cli;
        cli.start(CliProgram(), {"run", "--port", sim->device(), "--db", log, "--interval", "100",
                                 "--csv", csv, "--json", "--duration", "1h"});
        QVERIFY(cli.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(CsvRows(csv).size() > 10, 10000);

        // The fault.
        QFile filler(folder + "/filler");
        std::unique_ptr<TADOConnection> locker;
        QElapsedTimer since;
        switch (fault) {
        case Fault::DiskFull: {
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            break;
        }
        case Fault::LockHeld:
        case Fault::LockLetGoAtTheEnd:
            locker = storetest::LogConnection(log);
            locker->Open();
            TStatement(locker->Handle(), QStringLiteral("BEGIN IMMEDIATE")).Step();
            break;
        case Fault::OverwrittenInPlace: {
            const QString fresh = dir.filePath("fresh.mdb");
            QFile::remove(fresh);
            QVERIFY(storetest::MakeDatabase(fresh));
            QFile from(fresh), to(log);
            QVERIFY(from.open(QIODevice::ReadOnly));
            // As cp does: the same file, its bytes replaced.
            QVERIFY(to.open(QIODevice::ReadWrite | QIODevice::Truncate));
            QVERIFY(to.write(from.readAll()) > 0);
            to.close();
            break;
        }
        }
        since.start();
        const int csvAtFault = int(CsvRows(csv).size());

        // Told while it lasts: within a second and a half of the first reading that waits
        // (one poll plus the watch's quarter second on top).
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("not logged to"),
                                 3000);
        const qint64 noteAfterMs = since.elapsed();
        qInfo("note after %lld ms", noteAfterMs);
        QVERIFY2(noteAfterMs <= 1500 + 100 + 250 + 500, err.constData());

        if (fault == Fault::OverwrittenInPlace) {
            QVERIFY2(err.contains("overwritten in place"), err.constData());
            // Then it follows the file now at the path, and says so.
            QTRY_VERIFY_WITH_TIMEOUT((err += cli.readAllStandardError()).contains("caught up"),
                                     8000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(CsvRows(csv).size() > csvAtFault + 15, 10000);
        }
        if (killed) {
            // Nothing is told at a SIGKILL: the side file keeps what waited, and the next
            // program to open the log writes it in.
            cli.kill();
            QVERIFY(cli.waitForFinished(15000));
            const int received = int(CsvRows(csv).size()) - 1;
            if (locker) locker.reset();
            if (filler.isOpen()) {
                filler.close();
                filler.remove();
            }
            const int before = RowsNow(log);
            QCOMPARE(SideFiles(log).size(), 1);
            const int after = int(LogRows(log).size());
            qInfo("received %d, in the log at the kill %d, after the next start %d", received,
                  before, after);
            QVERIFY(before < received);
            // The log is written on a thread of its own, the CSV row on the program's: at the
            // kill, the last reading may be written and not yet in the CSV, and the readings
            // handed to the log's writer and not yet in the side file are lost with the process
            // (one on a quiet machine; a few when the writer's thread was kept waiting under
            // load). What this guards is the side file: had its readings not gone in, a dozen
            // or more would be missing.
            QVERIFY2(after <= received + 1 && after >= received - 4,
                     qPrintable(QString::number(after)));
            QCOMPARE(SideFiles(log), QStringList());
            const QList<QStringList> kept = LogRows(log);
            for (int i = 0; i < kept.size(); ++i)
                QCOMPARE(kept[i].first(), QString::number(i));
            sim->terminate();
            return;
        }
        cli.terminate();
        if (fault == Fault::LockLetGoAtTheEnd) {
            QTest::qWait(300); // inside the end's wait of 1 s
            TStatement(locker->Handle(), QStringLiteral("ROLLBACK")).Step();
        }
        QVERIFY(cli.waitForFinished(15000));
        err += cli.readAllStandardError();
        const QByteArray out = cli.readAllStandardOutput();
        const QJsonObject summary = QJsonDocument::fromJson(out).object();
        QVERIFY2(!summary.isEmpty(), out.constData());
        const int readings = summary.value("readings").toInt();
        const int unwritten = summary.value("readings_unwritten").toInt();
        if (locker) locker.reset();
        if (filler.isOpen()) {
            filler.close();
            filler.remove();
        }
        const int rows = RowsNow(log);
        qInfo("readings %d, in the log %d, not written %d, exit %d", readings, rows, unwritten,
              cli.exitCode());
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        switch (fault) {
        case Fault::DiskFull:
        case Fault::LockHeld:
            QVERIFY(unwritten > 0);
            QCOMPARE(rows + unwritten, readings);
            QCOMPARE(cli.exitCode(), 4);
            QCOMPARE(summary.value("exit_status").toInt(), 4);
            QVERIFY2(err.contains(QStringLiteral("drenavo-cli: %1 readings not written (")
                                      .arg(unwritten)
                                      .toUtf8()),
                     err.constData());
            QVERIFY2(err.contains("go into the log when it is next opened"), err.constData());
            // And so they do.
            QCOMPARE(SideFiles(log).size(), 1);
            QCOMPARE(LogRows(log).size(), readings);
            QCOMPARE(SideFiles(log), QStringList());
            break;
        case Fault::LockLetGoAtTheEnd:
            QCOMPARE(unwritten, 0);
            QCOMPARE(rows, readings);
            QCOMPARE(cli.exitCode(), 0);
            QCOMPARE(SideFiles(log), QStringList());
            break;
        case Fault::OverwrittenInPlace: {
            // The file copied in holds what came after it, numbered from its own rows; the old
            // rows went with the file that was overwritten.
            QCOMPARE(unwritten, 0);
            QCOMPARE(cli.exitCode(), 0);
            const QList<QStringList> kept = LogRows(log);
            for (int i = 0; i < kept.size(); ++i)
                QCOMPARE(kept[i].first(), QString::number(i));
            QVERIFY2(rows >= readings - csvAtFault - 1 && rows <= readings - csvAtFault + 2,
                     qPrintable(QStringLiteral("%1 rows, %2 readings, %3 before the copy")
                                    .arg(rows)
                                    .arg(readings)
                                    .arg(csvAtFault)));
            QVERIFY(QFile::exists(log + "-wal.overwritten"));
            break;
        }
        }
        sim->terminate();
    }
};

QTEST_GUILESS_MAIN(CliUnwrittenTest)
#include "test_cli_unwritten.moc"
