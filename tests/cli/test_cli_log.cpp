// drenavo-cli export, report and info on a log the records window also reads: the exports are
// the window's own bytes, the report's PDF holds every row and renders as the window's print.
#include "CliProcess.h"
#include "ModalAnswerer.h"
#include "PtyLine.h"
#include "ReportTestSupport.h"
#include "StoreTestSupport.h"
#include "TempLog.h"
#include "browser/TSerchRep.h"
#include "browser/TSerchfrm.h"
#include "platform/DateTimeText.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"
#include "widgets/Fonts.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPrinter>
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

    // "-o -" is CSV on standard output, the file's very bytes; nothing else is written there,
    // and on a pipe standard error says nothing.
    void csvToStandardOutput() {
        const QString file = out.filePath("piped.csv");
        QVERIFY(RunCli({"export", "-o", file, "--db", LogPath()}).exitCode == 0);
        const CliResult r = RunCli({"export", "-o", "-", "--db", LogPath()});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.err, QByteArray());
        QVERIFY(r.out.size() > 1000);
        QCOMPARE(r.out, Bytes(file));
    }

    // With standard error on a terminal, the export and the report redraw one progress line and
    // leave its last state; --quiet keeps the terminal silent.
    void progressOnATerminal_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("shown");
        QTest::newRow("csv") << QStringList{"export", "-o", "t.csv"} << true;
        QTest::newRow("csv to standard output") << QStringList{"export", "-o", "-"} << true;
        QTest::newRow("xlsx") << QStringList{"export", "-o", "t.xlsx"} << true;
        QTest::newRow("xls") << QStringList{"export", "-o", "t.xls"} << true;
        QTest::newRow("report") << QStringList{"report", "-o", "t.pdf"} << true;
        QTest::newRow("quiet") << QStringList{"export", "-o", "q.csv", "--quiet"} << false;
    }
    void progressOnATerminal() {
        QFETCH(QStringList, args);
        QFETCH(bool, shown);
        PtyLine terminal;
        QVERIFY(terminal.isOpen());
        QProcess cli;
        cli.setWorkingDirectory(out.path());
        cli.setStandardErrorFile(terminal.slavePath());
        cli.start(CliProgram(), args + QStringList{"--db", LogPath()});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray said = terminal.readAvailable(300);
        if (!shown) {
            QCOMPARE(said, QByteArray());
            return;
        }
        // Drawn from the start of the line each time, and ended once with the whole.
        QVERIFY2(said.startsWith("\r0 of 120 rows  0%\x1b[K"), said.constData());
        QVERIFY2(
            QRegularExpression(QStringLiteral("\r120 rows in \\d+\\.\\d s[^\r\n]*\x1b\\[K\r?\n$"))
                .match(QString::fromUtf8(said))
                .hasMatch(),
            said.constData());
        QCOMPARE(said.count('\n'), 1);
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

    // The command line's report is the window's print: the same pages, pixel for pixel (the same
    // faces, the same places), and the same title.
    void reportRendersAsTheWindowPrints() {
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty()) QSKIP("pdftoppm (poppler-utils) is not installed");
        RegisterFontSubstitutions();
        const QString window = out.filePath("window-report.pdf");
        const QString cli = out.filePath("cli-report.pdf");
        {
            SerchRep = new TSerchRep(nullptr);
            SerchRep->OpenReadings();
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(window);
            QCOMPARE(SerchRep->PrintReport(printer), 6);
            delete SerchRep;
            SerchRep = nullptr;
        }
        const CliResult r = RunCli({"report", "-o", cli, "--db", LogPath()}, 60000);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(reporttest::PdfPageCount(cli), 6);
        const QString title = QStringLiteral("Drenavo readings 3/7/26 2:05:09 PM");
        QCOMPARE(reporttest::PdfTitle(cli), title);
        QCOMPARE(reporttest::PdfTitle(window), title);
        for (const QString& pdf : {window, cli}) {
            QProcess render;
            render.start(pdftoppm, {"-r", "60", "-png", pdf, pdf});
            QVERIFY(render.waitForFinished(60000) && render.exitCode() == 0);
        }
        for (int page = 1; page <= 6; ++page) {
            const QImage fromWindow(QStringLiteral("%1-%2.png").arg(window).arg(page));
            const QImage fromCli(QStringLiteral("%1-%2.png").arg(cli).arg(page));
            QVERIFY(!fromWindow.isNull());
            QVERIFY2(fromCli == fromWindow, qPrintable(QStringLiteral("page %1").arg(page)));
        }
    }

    // Whatever the locale of the program and of the log's rows, no date reaches past the right
    // edge of the bands at 200 mm.
    void reportDatesStayInsideTheBands_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("C") << "C";
        QTest::newRow("en_US") << "en_US";
        QTest::newRow("de_DE") << "de_DE";
    }
    void reportDatesStayInsideTheBands() {
        QFETCH(QString, locale);
        const QString path = out.filePath("dates-" + locale + ".mdb");
        QVERIFY(storetest::MakeDatabase(path));
        {
            // The program's own form and the form a program under that locale once logged.
            const auto connection = storetest::LogConnection(path);
            TADOQuery insert;
            insert.SetConnection(connection.get());
            const QDateTime widest(QDate(2026, 5, 28), QTime(23, 58, 58));
            for (const QString& date :
                 {platform::DateTimeText(widest, QLocale::c()),
                  platform::DateTimeText(widest, QLocale(locale)),
                  platform::DateTimeText(widest.addMonths(7).addSecs(-11 * 3600),
                                         QLocale(locale))}) {
                insert.SetSQL("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) "
                              "values(1,'100.00','10.00','999.99',?)");
                insert.SetParameter(0, date);
                QCOMPARE(insert.ExecSQL(), 1);
            }
        }
        const QString pdf = out.filePath("dates-" + locale + ".pdf");
        const QByteArray lang = locale == u"C" ? "C.UTF-8" : locale.toLatin1() + ".UTF-8";
        const QByteArray was = qgetenv("LC_ALL");
        qputenv("LC_ALL", lang);
        const CliResult r = RunCli({"report", "-o", pdf, "--db", path}, 60000);
        qputenv("LC_ALL", was);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(reporttest::PdfLines(pdf, 1).size(), 2 + 3);
        const double rightmost = reporttest::PdfRightmost(pdf, 1);
        QVERIFY2(rightmost > 190 && rightmost <= 200,
                 qPrintable(QStringLiteral("%1 mm").arg(rightmost)));
    }

    void infoTellsTheLog() {
        const CliResult r = RunCli({"info", "--db", LogPath()});
        QCOMPARE(r.exitCode, 0);
        const QString text = QString::fromUtf8(r.out);
        QVERIFY2(text.contains(QStringLiteral("rows:       120\n")), qPrintable(text));
        QVERIFY(text.contains(LogPath()));
        QVERIFY(text.contains(QStringLiteral("first date: 3/7/26 2:05:09 PM")));
        QVERIFY2(!text.contains(QStringLiteral("damage:")), qPrintable(text));

        // With --check every page is looked through as well, and said so.
        const CliResult checked = RunCli({"info", "--check", "--db", LogPath()});
        QCOMPARE(checked.exitCode, 0);
        QCOMPARE(QString::fromUtf8(checked.out),
                 text + QStringLiteral("damage:     none (every page looked through)\n"));
    }

    // The count info reads is the one the log keeps: a log made before it keeps one is counted
    // once and keeps it from then on; rows deleted by another program are followed; a table
    // made anew without its triggers is counted again.
    void infoReadsTheKeptCount() {
        const QString path = out.filePath(QStringLiteral("kept.mdb"));
        QVERIFY(storetest::MakeDatabase(path));
        auto c = storetest::LogConnection(path);
        c->Open();
        const auto exec = [&](const QString& sql) {
            TADOQuery q;
            q.SetConnection(c.get());
            q.SetSQL(sql);
            q.ExecSQL();
        };
        const auto rowsSaid = [&] {
            const CliResult r = RunCli({"info", "--db", path});
            return QString::fromUtf8(r.out)
                .section(QStringLiteral("rows:"), 1)
                .section(u'\n', 0, 0)
                .trimmed();
        };
        const auto keeps = [&] {
            TADOQuery q;
            q.SetConnection(c.get());
            q.SetSQL("select count(*) from sqlite_master where name in ('drenavo_rows', "
                     "'drenavo_rows_added', 'drenavo_rows_removed')");
            q.Open();
            return q.Field(0).toInt() == 3;
        };
        const QString fill = "with recursive n(i) as (select 0 union all select i + 1 from n "
                             "where i < %1) insert into Drenavo (ID) select i from n";
        // As a log from before: no kept count.
        exec("drop trigger drenavo_rows_added");
        exec("drop trigger drenavo_rows_removed");
        exec("drop table drenavo_rows");
        exec(fill.arg(6));
        QCOMPARE(rowsSaid(), QString("7"));
        QVERIFY(keeps());
        exec(fill.arg(2));
        exec("delete from Drenavo where ID < 2");
        QCOMPARE(rowsSaid(), QString("6"));
        exec("delete from Drenavo");
        QCOMPARE(rowsSaid(), QString("0"));
        // Made anew by a program that knows nothing of the count.
        exec("drop table Drenavo");
        exec("create table Drenavo (ID integer, VolVal text, CurVal text, PowVal text, "
             "TestDate text)");
        exec(fill.arg(3));
        QCOMPARE(rowsSaid(), QString("4"));
        exec("delete from Drenavo where ID = 0");
        QCOMPARE(rowsSaid(), QString("3"));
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
        QTest::newRow("missing log")
            << QStringList{"info", "--db", "/nonexistent/log.mdb"}
            << "drenavo-cli info: no log at /nonexistent/log.mdb: make one with drenavo-mkdb "
               "/nonexistent/log.mdb"
            << 1;
        // The system's own reason, not only that nothing could be painted.
        QTest::newRow("report to a missing folder")
            << QStringList{"report", "-o", "/nonexistent/dir/x.pdf"}
            << "drenavo-cli report: cannot write /nonexistent/dir/x.pdf: No such file or directory"
            << 1;
        QTest::newRow("report onto a folder")
            << QStringList{"report", "-o", QDir::tempPath()}
            << "drenavo-cli report: cannot write " + QDir::tempPath() + ": " << 1;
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
        if (args.first() == u"report") QVERIFY(!QFileInfo(args[2]).isFile());
    }

    // A log that does not open is told in one line that says what to do, and a file that
    // cannot be a log is not blamed on the password.
    void logsThatDoNotOpenSayWhatToDo_data() {
        // No file for missing.mdb, a log keyed with the default password for log.mdb, else a
        // file of `content`.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("blamesPassword");
        QTest::newRow("missing") << "missing.mdb" << QByteArray() << "quilt"
                                 << "there is no log there: make one with drenavo-mkdb " << false;
        QTest::newRow("empty") << "empty.mdb" << QByteArray() << "quilt"
                               << "the file is empty: it is not a log" << false;
        QTest::newRow("text") << "notes.mdb" << QByteArray("readings, by hand\n") << "quilt"
                              << "the file is not a log" << false;
        QTest::newRow("other password") << "log.mdb" << QByteArray() << "not-quilt"
                                        << "is not this log's, or the file is not a log" << true;
    }
    void logsThatDoNotOpenSayWhatToDo() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, password);
        QFETCH(QString, said);
        QFETCH(bool, blamesPassword);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        if (file == u"log.mdb") {
            QVERIFY(storetest::MakeDatabase(path));
        } else if (file != u"missing.mdb") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QByteArray before = Bytes(path);
        const QByteArray was = qgetenv("DRENAVO_DB_PASSWORD");
        qputenv("DRENAVO_DB_PASSWORD", password.toUtf8());
        const CliResult r = RunCli({"export", "-o", dir.filePath("out.csv"), "--db", path});
        qputenv("DRENAVO_DB_PASSWORD", was);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY2(r.err.startsWith("drenavo-cli export: cannot open the log ") &&
                     r.err.contains(said.toUtf8()),
                 r.err.constData());
        QCOMPARE(r.err.contains("password"), blamesPassword);
        QVERIFY(!r.err.contains(password.toUtf8()));
        // The file is left as it was, and nothing is made in its place.
        QCOMPARE(QFileInfo::exists(path), file != u"missing.mdb");
        QCOMPARE(Bytes(path), before);
        QVERIFY(!QFileInfo::exists(dir.filePath("out.csv")));
    }
};

QTEST_MAIN(CliLogTest)
#include "test_cli_log.moc"
