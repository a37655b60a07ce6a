// The lab page's rules as plain functions: what a request's query may ask, sessions and their
// tokens, the login throttle, and when the server refuses to serve as configured.

#include "web/Sessions.h"
#include "web/StoreQueries.h"
#include "web/WebSettings.h"

#include <QTemporaryDir>
#include <QtTest>

class WebCoreTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a raw query and whether it parses. In `what` it gives either the start of the
    // expected error or one field of the parsed query as runsQueries rebuilds it.
    void runsQueries_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("what"); // a part of the error, or of the parsed query
        // An empty query still parses, and the limit falls back to 50.
        QTest::newRow("empty") << "" << true << "limit=50";
        QTest::newRow("station") << "station=st-a" << true << "station=st-a";
        // The percent-encoding decodes to a quote and a semicolon, which a station may not hold;
        // the error names the station.
        QTest::newRow("station with quote") << "station=x%27%3B--" << false << "station";
        // The label decodes to cell=B7=1, and the parsed key and value must join back to exactly
        // that text.
        QTest::newRow("label") << "label=cell%3DB7%3D1" << true << "cell=B7=1";
        QTest::newRow("unknown label") << "label=color%3Dred" << false << "label";
        QTest::newRow("label without value") << "label=cell" << false << "label";
        // A bare day is read as that day's midnight in UTC.
        QTest::newRow("day") << "since=2026-12-01" << true << "since=2026-12-01T00:00:00Z";
        QTest::newRow("bad day") << "until=yesterday" << false << "since/until";
        // An empty reason still counts as given, so the optional holds an empty string.
        QTest::newRow("no end") << "reason=" << true << "reason=";
        QTest::newRow("limit too big") << "limit=100000" << false << "limit";
        // A key of three slash-separated parts must come back unchanged through KeyText.
        QTest::newRow("key") << "after=1765618000123456/st-a/5e1f0000-0000-4000-8000-000000000001"
                             << true
                             << "after=1765618000123456/st-a/5e1f0000-0000-4000-8000-000000000001";
        QTest::newRow("forged key")
            << "after=1/st-a;drop/5e1f0000-0000-4000-8000-000000000001" << false << "after";
    }
    void runsQueries() {
        QFETCH(QString, query);
        QFETCH(bool, ok);
        QFETCH(QString, what);
        QString error;
        const std::optional<web::RunsQuery> q = web::ParseRunsQuery(QUrlQuery(query), &error);
        QCOMPARE(q.has_value(), ok);
        if (!ok) {
            QVERIFY2(error.startsWith(what), qPrintable(error));
            return;
        }
        // The parsed fields are turned back into name=value strings so one column can check
        // whichever field a row is about; the limit is always listed.
        QStringList seen{QStringLiteral("limit=%1").arg(q->limit)};
        if (!q->station.isEmpty()) seen << QStringLiteral("station=") + q->station;
        if (!q->labelKey.isEmpty()) seen << q->labelKey + u'=' + q->labelValue;
        if (q->since) seen << QStringLiteral("since=") + q->since->toUTC().toString(Qt::ISODate);
        if (q->reason) seen << QStringLiteral("reason=") + *q->reason;
        if (q->after) seen << QStringLiteral("after=") + web::KeyText(*q->after);
        QVERIFY2(seen.contains(what), qPrintable(seen.join(u' ')));
    }

    void runRefs() {
        QString error;
        const QString a = QStringLiteral("st-a/5e1f0000-0000-4000-8000-000000000001");
        // Two references under a cap of 8 parse, duplicates included.
        QCOMPARE(web::ParseRunRefs(a + u',' + a, 8, &error)->size(), 2);
        QStringList nine;
        for (int i = 0; i < 9; ++i)
            nine << a;
        // Refused: nine references over the cap, an empty list, a station with no second part, and
        // a station holding markup.
        for (const QString& bad : {nine.join(u','), QStringLiteral(""), QStringLiteral("st-a"),
                                   QStringLiteral("<b>/5e1f0000-0000-4000-8000-000000000001")}) {
            QVERIFY2(!web::ParseRunRefs(bad, 8, &error), qPrintable(bad));
        }
    }

    void curveSpans_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("ok");
        const QString run = QStringLiteral("station=st-a&id=5e1f0000-0000-4000-8000-000000000001");
        // A run with no span parses. A from with no to, a span ending before it starts, too many
        // columns, or an id not in the expected form are refused.
        QTest::newRow("whole run") << run << true;
        QTest::newRow("span") << run + "&from=1000&to=2000&columns=800" << true;
        QTest::newRow("from alone") << run + "&from=1000" << false;
        QTest::newRow("backwards") << run + "&from=2000&to=1000" << false;
        QTest::newRow("too many columns") << run + "&columns=100000" << false;
        QTest::newRow("no run") << "station=st-a&id=nothing" << false;
    }
    void curveSpans() {
        QFETCH(QString, query);
        QFETCH(bool, ok);
        QString error;
        QCOMPARE(web::ParseCurveQuery(QUrlQuery(query), &error).has_value(), ok);
    }

    void blockSizes_data() {
        QTest::addColumn<qint64>("readings");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("size");
        // These rows pin BlockSizeFor down: 0 below 32 readings a column, 32 from there, and 1024
        // once there are 1024 a column. A million readings over 1200 columns is about 833 a
        // column, so 32; twenty million is about 16667, so 1024.
        QTest::newRow("a short run") << qint64(5000) << 1200 << 0;
        QTest::newRow("just under a block a column") << qint64(32 * 1200 - 1) << 1200 << 0;
        QTest::newRow("a block a column") << qint64(32 * 1200) << 1200 << 32;
        QTest::newRow("a million") << qint64(1000000) << 1200 << 32;
        QTest::newRow("a large block a column") << qint64(1024 * 800) << 800 << 1024;
        QTest::newRow("weeks at 10 a second") << qint64(20000000) << 1200 << 1024;
    }
    void blockSizes() {
        QFETCH(qint64, readings);
        QFETCH(int, columns);
        QFETCH(int, size);
        QCOMPARE(web::BlockSizeFor(readings, columns), size);
    }

    void sessions() {
        // With 1000 here, a session opened at 0 is found up to 999 and gone at 1000.
        web::Sessions s(1000);
        const QByteArray token = s.Open(QStringLiteral("ann"), true, 0);
        QCOMPARE(token.size(), 43);
        const std::optional<web::Session> found = s.Find(token, 999);
        QVERIFY(found);
        QVERIFY(found->supervisor);
        QVERIFY(web::Sessions::CsrfMatches(*found, found->csrf));
        QVERIFY(!web::Sessions::CsrfMatches(*found, QByteArray()));
        // A CSRF value that is empty or changed in its last character must not match.
        QVERIFY(!web::Sessions::CsrfMatches(*found, found->csrf.left(42) + 'x'));
        QVERIFY(!s.Find(token, 1000)); // expired
        QVERIFY(!s.Find(QByteArray(), 0));
        const QByteArray other = s.Open(QStringLiteral("bob"), false, 0);
        s.Close(other);
        // A closed session can no longer be found, even well within its lifetime.
        QVERIFY(!s.Find(other, 1));
    }

    void throttle() {
        web::LoginThrottle t;
        const QString ip = QStringLiteral("10.0.0.9");
        // Failures below kFreeFailures cost no wait; the one that reaches it sets the first pause,
        // counted from the failure's time.
        for (int i = 0; i < web::LoginThrottle::kFreeFailures - 1; ++i) {
            t.Failed(QStringLiteral("ann"), ip, 0);
            QCOMPARE(t.WaitMs(QStringLiteral("ann"), ip, 0), 0);
        }
        t.Failed(QStringLiteral("ann"), ip, 0);
        QCOMPARE(t.WaitMs(QStringLiteral("ann"), ip, 0), web::LoginThrottle::kFirstPauseMs);
        // Another user from the same address waits too, and the same user from elsewhere.
        QCOMPARE(t.WaitMs(QStringLiteral("bob"), ip, 500), web::LoginThrottle::kFirstPauseMs - 500);
        QCOMPARE(t.WaitMs(QStringLiteral("ann"), QStringLiteral("10.0.0.8"), 0),
                 web::LoginThrottle::kFirstPauseMs);
        // A further failure doubles the pause, and forty more reach the ceiling rather than
        // growing past it; a success then clears the wait for that user and address.
        t.Failed(QStringLiteral("ann"), ip, 2000);
        QCOMPARE(t.WaitMs(QStringLiteral("ann"), ip, 2000), 2 * web::LoginThrottle::kFirstPauseMs);
        for (int i = 0; i < 40; ++i)
            t.Failed(QStringLiteral("ann"), ip, 3000);
        QCOMPARE(t.WaitMs(QStringLiteral("ann"), ip, 3000), web::LoginThrottle::kLongestPauseMs);
        t.Succeeded(QStringLiteral("ann"), ip);
        QCOMPARE(t.WaitMs(QStringLiteral("ann"), ip, 3000), 0);
    }

    void serving_data() {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("plainAnywhere");
        QTest::addColumn<bool>("serves");
        // Without TLS, serving is allowed on loopback addresses; on every address it needs either
        // TLS or plainAnywhere.
        QTest::newRow("loopback, plain") << "127.0.0.1" << false << false << true;
        QTest::newRow("ipv6 loopback") << "::1" << false << false << true;
        QTest::newRow("everyone, plain") << "0.0.0.0" << false << false << false;
        QTest::newRow("everyone, plain, asked for") << "0.0.0.0" << false << true << true;
        QTest::newRow("everyone, TLS") << "0.0.0.0" << true << false << true;
    }
    void serving() {
        QFETCH(QString, listen);
        QFETCH(bool, tls);
        QFETCH(bool, plainAnywhere);
        QFETCH(bool, serves);
        web::WebSettings s;
        s.listen = listen;
        s.plainAnywhere = plainAnywhere;
        if (tls) s.tlsCert = s.tlsKey = QStringLiteral("x.pem");
        // An empty ServeProblem means the settings may be served.
        QCOMPARE(web::ServeProblem(s).isEmpty(), serves);
    }

    void settingsFileAndOptions() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("web.conf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file sets port 8443, which --port=9000 on the command line then overrides.
        f.write("[web]\nlisten=0.0.0.0\nport=8443\ncentral=service=lab-web\ntls_cert=/c.pem\n"
                "tls_key=/k.pem\n[broker]\nurl=mqtts://broker.lab\nuser=web\npassword=pw\n");
        f.close();
        QString error;
        std::optional<web::WebOptions> o = web::ParseWebOptions(
            {QStringLiteral("--config"), path, QStringLiteral("--port=9000")}, QString(), &error);
        QVERIFY2(o, qPrintable(error));
        QCOMPARE(o->settings.port, 9000); // the command line over the file
        QCOMPARE(o->settings.listen, QStringLiteral("0.0.0.0"));
        QCOMPARE(o->settings.central, QStringLiteral("service=lab-web"));
        QVERIFY(o->settings.tls());
        QCOMPARE(o->settings.broker.host, QStringLiteral("broker.lab"));
        // With no port given, an mqtts broker URL takes 8883, the usual port for MQTT over TLS.
        QCOMPARE(o->settings.broker.port, 8883);
        QCOMPARE(o->settings.broker.password, QStringLiteral("pw"));
        // Refused: port 0, --port with no value, a broker URL carrying credentials, and an unknown
        // option.
        for (const QStringList& bad :
             {QStringList{"--port", "0"}, QStringList{"--port"},
              QStringList{"--broker", "mqtt://u:p@host"}, QStringList{"--what"}})
            QVERIFY2(!web::ParseWebOptions(bad, QString(), &error), qPrintable(bad.join(u' ')));
    }
};

// Runs without a GUI application, since only plain functions are exercised.
QTEST_GUILESS_MAIN(WebCoreTest)
#include "test_web_core.moc"
