// drenavo-cli export, report and info on a log the records window also reads: the exports are
// the window's own bytes, the report's PDF holds every row.
#include "CliProcess.h"
#include "DataModdulADO.h"
#include "ModalAnswerer.h"
#include "TSerchfrm.h"
#include "TempLog.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

class CliLogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempLog> log;
    QTemporaryDir out;

    QString LogPath() const { return TDataModdulADO::DatabasePath(); }
    static QByteArray Bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // "Excel" in the records window, the save dialog answered with `name`.
    void WindowExport(const QString& name) {
        TSerchfrm w;
        w.show();
        QCoreApplication::processEvents();
        ModalAnswerer answerer;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(name);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QTest::mouseClick(w.BtnSave, Qt::LeftButton);
        QVERIFY2(answerer.seen.isEmpty(), qPrintable(answerer.Texts().join(u'|')));
    }

private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("Drenavo"));
        log = std::make_unique<TempLog>();
        QVERIFY(log->IsReady());
        // Enough rows for several report pages, with the texts the window logs.
        for (int i = 0; i < 120; ++i)
            log->Log(i, QStringLiteral("%1").arg(12.6 - i * 0.01, 6, 'f', 2));
    }
    void cleanupTestCase() { log.reset(); }

    void exportsAreTheWindowsBytes_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("xls") << "xls";
        QTest::newRow("csv") << "csv";
    }
    void exportsAreTheWindowsBytes() {
        QFETCH(QString, format);
        const QString window = out.filePath("window." + format);
        const QString cli = out.filePath("cli." + format);
        WindowExport(window);
        const CliResult r = RunCli({"export", "--format", format, "-o", cli, "--db", LogPath()});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(r.err.isEmpty());
        const QByteArray expected = Bytes(window);
        QVERIFY(expected.size() > 1000);
        QCOMPARE(Bytes(cli), expected);
    }

    void xlsxFollowsTheExtension() {
        const CliResult r = RunCli({"export", "-o", out.filePath("log.xlsx"), "--db", LogPath()});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(Bytes(out.filePath("log.xlsx")).startsWith("PK"));
    }

    void reportHoldsEveryRow() {
        const QString pdf = out.filePath("report.pdf");
        const CliResult r = RunCli({"report", "-o", pdf, "--db", LogPath()}, 60000);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty()) QSKIP("pdftotext (poppler-utils) is not installed");
        QProcess text;
        text.start(pdftotext, {"-layout", pdf, "-"});
        QVERIFY(text.waitForFinished(30000));
        const QString all = QString::fromUtf8(text.readAllStandardOutput());
        for (int i = 0; i < 120; ++i) {
            const QString volts = QStringLiteral("%1").arg(12.6 - i * 0.01, 0, 'f', 2);
            QVERIFY2(
                all.contains(QRegularExpression(QStringLiteral("\\b%1\\s+%2\\b")
                                                    .arg(i)
                                                    .arg(QRegularExpression::escape(volts)))),
                qPrintable(QStringLiteral("row %1 (%2 V) is not in the report").arg(i).arg(volts)));
        }
    }

    void infoTellsTheLog() {
        const CliResult r = RunCli({"info", "--db", LogPath()});
        QCOMPARE(r.exitCode, 0);
        const QString text = QString::fromUtf8(r.out);
        QVERIFY2(text.contains(QStringLiteral("rows:       120\n")), qPrintable(text));
        QVERIFY(text.contains(LogPath()));
        QVERIFY(text.contains(QStringLiteral("first date: 3/7/26 2:05:09 PM")));
    }

    void refused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("status"); // 2: the command line itself is wrong
        QTest::newRow("no output")
            << QStringList{"export"} << "drenavo-cli export: name the file" << 2;
        QTest::newRow("format") << QStringList{"export", "-o", "x.ods"} << "--format 'ods'" << 2;
        QTest::newRow("unwritable") << QStringList{"export", "-o", "/nonexistent/dir/x.csv"}
                                    << "cannot write /nonexistent" << 1;
        QTest::newRow("missing log") << QStringList{"info", "--db", "/nonexistent/log.mdb"}
                                     << "drenavo-cli info: no log at /nonexistent/log.mdb" << 1;
    }
    void refused() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QFETCH(int, status);
        if (!args.contains("--db")) args << "--db" << LogPath();
        const CliResult r = RunCli(args);
        QCOMPARE(r.exitCode, status);
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY2(r.err.contains(said.toUtf8()), r.err.constData());
    }
};

QTEST_MAIN(CliLogTest)
#include "test_cli_log.moc"
