// How the lab store's failures are told, against a throwaway store of the test's own: the
// server's or libpq's words, never a password, and whether the same call is worth making again
// unchanged (an outage, a timeout, a lost session) or needs a change first (a refused login, a
// missing right or database, a wrong statement).

#include "LabKit.h"
#include "central/Connection.h"

#include <QFile>
#include <QtTest>

class CentralProblemsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = PgCluster::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        store_ = std::make_unique<labkit::CentralStore>();
        QVERIFY2(store_->IsReady(), qPrintable(store_->Error()));
        // One role that must give its password; the cluster trusts every other on its socket.
        store_->Query(QStringLiteral("CREATE ROLE pw_role LOGIN PASSWORD 'right-one'"));
        QFile hba(store_->Cluster().DataDir() + QStringLiteral("/pg_hba.conf"));
        QVERIFY(hba.open(QIODevice::ReadOnly));
        const QByteArray rules = "local all pw_role scram-sha-256\n" + hba.readAll();
        hba.close();
        QVERIFY(hba.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(hba.write(rules) == rules.size());
        hba.close();
        QVERIFY2(store_->Cluster().Stop() && store_->Cluster().Start(),
                 qPrintable(store_->Cluster().Error()));
    }

    void classified_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("more"); // settings after the user's and database's
        QTest::addColumn<QString>("database");
        QTest::addColumn<QByteArray>("sql"); // empty: the connection is the failure
        QTest::addColumn<bool>("retry");
        QTest::addColumn<QString>("words");
        const QString lab = QStringLiteral("lab");
        QTest::newRow("wrong password") << "pw_role"
                                        << "password=wrong-one" << lab << QByteArray() << false
                                        << "password authentication failed";
        QTest::newRow("unreadable setting")
            << "st-a"
            << "no_such_option=1" << lab << QByteArray() << false << "invalid connection option";
        QTest::newRow("unknown role") << "nobody_here"
                                      << "" << lab << QByteArray() << false << "does not exist";
        QTest::newRow("unknown database")
            << "postgres"
            << ""
            << "no_such_db" << QByteArray() << false << "does not exist";
        QTest::newRow("permission denied")
            << "st-a"
            << "" << lab << QByteArray("SELECT key_sha256 FROM lab.station") << false
            << "permission denied";
        QTest::newRow("wrong statement")
            << "st-a"
            << "" << lab << QByteArray("SELEC 1") << false << "syntax error";
        QTest::newRow("statement timeout")
            << "st-a"
            << "" << lab << QByteArray("SET statement_timeout = 50; SELECT pg_sleep(30)") << true
            << "statement timeout";
        QTest::newRow("session ended by the server")
            << "st-a"
            << "" << lab << QByteArray("SELECT pg_terminate_backend(pg_backend_pid())") << true
            << "terminating connection";
    }
    void classified() {
        QFETCH(QString, user);
        QFETCH(QString, more);
        QFETCH(QString, database);
        QFETCH(QByteArray, sql);
        QFETCH(bool, retry);
        QFETCH(QString, words);
        QString conninfo = store_->Cluster().Conninfo(user, database);
        if (!more.isEmpty()) conninfo += u' ' + more;
        central::Connection c;
        const platform::Status open = c.Open(conninfo, QStringLiteral("t"), 10000);
        platform::Problem problem;
        if (sql.isEmpty()) {
            QVERIFY(!open);
            problem = open.problem();
        } else {
            QVERIFY2(open, qPrintable(labkit::Why(open)));
            const auto r = c.Exec(sql);
            QVERIFY(!r);
            problem = r.problem();
        }
        const QString text = problem.Text();
        QVERIFY2(problem.why.contains(words), qPrintable(text));
        QCOMPARE(problem.retry, retry);
        QVERIFY2(!text.contains(QLatin1String("wrong-one")), qPrintable(text));
        // The server's words as libpq tells them, without the SQLSTATE asked for to classify.
        QVERIFY2(!text.contains(QLatin1String("LOCATION")) &&
                     !text.contains(QRegularExpression(QStringLiteral(":  [0-9A-Z]{5}: "))),
                 qPrintable(text));
    }

    // A store that is down is an outage for a new connection and for one that was open.
    void stoppedServerIsWorthRetrying() {
        central::Connection open;
        QVERIFY(
            open.Open(store_->StationConninfo(QStringLiteral("st-a")), QStringLiteral("t"), 10000));
        QVERIFY2(store_->Cluster().Stop(), qPrintable(store_->Cluster().Error()));
        const auto lost = open.Exec("SELECT 1");
        central::Connection fresh;
        const platform::Status refused =
            fresh.Open(store_->StationConninfo(QStringLiteral("st-a")), QStringLiteral("t"), 10000);
        QVERIFY2(store_->Cluster().Start(), qPrintable(store_->Cluster().Error()));
        QVERIFY(!lost);
        QVERIFY2(lost.problem().retry, qPrintable(lost.problem().Text()));
        QVERIFY(!refused);
        QVERIFY2(refused.problem().retry, qPrintable(refused.problem().Text()));
        QVERIFY2(refused.problem().what.contains(QLatin1String("lab on ")),
                 qPrintable(refused.problem().Text()));
    }

private:
    std::unique_ptr<labkit::CentralStore> store_;
};

QTEST_GUILESS_MAIN(CentralProblemsTest)
#include "test_central_problems.moc"
