/*
 * Qt Test cases for the platform helpers. They cover registered window message ids and a message
 * built from bytes, date-time text in a US locale, and the replaceable clock. They also check the
 * order in which settings are looked up and the quoting of paths for one-line messages. Other
 * cases check the reasons a settings file cannot be used and whether a worker thread's freed heap
 * returns to the system. The settings cases point the helpers at a file in a temporary folder
 * through an environment variable.
 */
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/FreedMemory.h"
#include "platform/PathText.h"
#include "platform/Settings.h"
#include "platform/WinMessage.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

class PlatformTest : public QObject {
    Q_OBJECT
private slots:
    // Ids start at QEvent::User and stay the same for a name on each call. They differ between
    // names and are 0 for an empty or null name.
    void registeredMessages() {
        const unsigned id = RegisterWindowMessageA("CommDLLReceiveData");
        QVERIFY(id >= QEvent::User);
        QCOMPARE(RegisterWindowMessageA("CommDLLReceiveData"), id);
        QVERIFY(RegisterWindowMessageA("SomethingElse") != id);
        QCOMPARE(RegisterWindowMessageA(""), 0u);
        QCOMPARE(RegisterWindowMessageA(nullptr), 0u);
        // Built from three bytes, the message reports 3 as WParam and gives the bytes back through
        // LParam, whose element 2 is the third byte.
        TWinMessage message(id, QByteArray("\x01\x02\x03", 3));
        QCOMPARE(message.Message(), id);
        QCOMPARE(message.WParam(), qintptr(3));
        QCOMPARE(message.LParam()[2], 3);
    }

    // Times under one second after midnight drop the time part: 00:00:00.999 gives only the date,
    // while 00:00:01 already shows 12:00:01 AM.
    void dateTimeText_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("afternoon") << QTime(14, 5, 9) << "3/7/26 2:05:09\u202fPM";
        QTest::newRow("first second after midnight") << QTime(0, 0, 0, 999) << "3/7/26";
        QTest::newRow("one second after midnight") << QTime(0, 0, 1) << "3/7/26 12:00:01\u202fAM";
    }
    void dateTimeText() {
        QFETCH(QTime, time);
        QFETCH(QString, text);
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QString made = platform::DateTimeText(QDateTime(QDate(2026, 3, 7), time), us);
        // Locale data differ in the blank before AM/PM; what matters is the order of the
        // parts, the single blank after the date and that no time zone is written.
        QCOMPARE(QString(made).replace(u'\u202f', u' '), text.replace(u'\u202f', u' '));
    }

    // An empty function brings back the real clock; the 5-second margin covers the time between
    // the two reads.
    void clockSeam() {
        const QDateTime fixed(QDate(2030, 1, 2), QTime(3, 4, 5));
        platform::SetNowFunction([fixed] { return fixed; });
        QCOMPARE(platform::Now(), fixed);
        platform::SetNowFunction({});
        QVERIFY(qAbs(platform::Now().secsTo(QDateTime::currentDateTime())) < 5);
    }

    // Each step adds a higher source. With no file the default /dev/ttyS0 comes back, the file's
    // /dev/ttyUSB0 beats it, and the TEST_PORT_ENV variable beats the file.
    void settingsEnvironmentOverFileOverDefault() {
        QTemporaryDir dir;
        const QString file = dir.filePath("s.conf");
        qputenv("DRENAVO_SETTINGS", file.toLocal8Bit());
        QCOMPARE(platform::SettingsFilePath(), file);
        QCOMPARE(platform::ReadSetting("ports/com1", "TEST_PORT_ENV", "/dev/ttyS0"),
                 QStringLiteral("/dev/ttyS0"));
        {
            // The QSettings scope ends before the next read, so the value is written to the file
            // first.
            QSettings s(file, QSettings::IniFormat);
            s.setValue("ports/com1", "/dev/ttyUSB0");
        }
        QCOMPARE(platform::ReadSetting("ports/com1", "TEST_PORT_ENV", "/dev/ttyS0"),
                 QStringLiteral("/dev/ttyUSB0"));
        qputenv("TEST_PORT_ENV", "/tmp/com1");
        QCOMPARE(platform::ReadSetting("ports/com1", "TEST_PORT_ENV", "/dev/ttyS0"),
                 QStringLiteral("/tmp/com1"));
        qunsetenv("TEST_PORT_ENV");
    }

    // Control characters, quotes and backslashes are escaped inside double quotes, so a newline,
    // an escape sequence or U+2028 cannot break or rewrite a log line; blanks and non-ASCII
    // letters stay as they are.
    void quotedPathStaysOnOneLine_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/dev/ttyUSB0"
                               << "\"/dev/ttyUSB0\"";
        QTest::newRow("empty") << ""
                               << "\"\"";
        QTest::newRow("blank and non-ASCII kept") << "/tmp/Prüfung 1.mdb"
                                                  << "\"/tmp/Prüfung 1.mdb\"";
        QTest::newRow("newline") << "/tmp/a\nb"
                                 << "\"/tmp/a\\nb\"";
        QTest::newRow("carriage return and tab") << "a\rb\tc"
                                                 << "\"a\\rb\\tc\"";
        QTest::newRow("escape sequence") << "x\x1b[2Jy"
                                         << "\"x\\x1b[2Jy\"";
        QTest::newRow("quote and backslash") << "a\"b\\c"
                                             << "\"a\\\"b\\\\c\"";
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b"
                                        << "\"a\\u2028b\"";
    }
    void quotedPathStaysOnOneLine() {
        QFETCH(QString, path);
        QFETCH(QString, quoted);
        QCOMPARE(platform::QuotedPath(path), quoted);
    }

    // A settings file that is there but cannot be used is an error naming it; a missing one is
    // not (every setting takes its default).
    void settingsFileProblems_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // empty: no problem
        QTest::newRow("missing") << "missing"
                                 << "";
        QTest::newRow("a settings file") << "file"
                                         << "";
        QTest::newRow("a folder") << "folder"
                                  << "it is a folder";
        QTest::newRow("a link to nothing") << "dangling"
                                           << "it is a link to nothing";
    }
    void settingsFileProblems() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // The newline in the name checks that the message quotes the path and so stays on one
        // line.
        const QString path = dir.filePath("bad\nname.conf");
        if (kind == "file") {
            QSettings s(path, QSettings::IniFormat);
            s.setValue("ports/com1", "/dev/ttyUSB0");
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(dir.filePath("nowhere"), path));
        }
        qputenv("DRENAVO_SETTINGS", path.toLocal8Bit());
        const QString problem = platform::SettingsFileProblem();
        // The variable is removed right after the lookup, before any comparison can end the case.
        qunsetenv("DRENAVO_SETTINGS");
        if (reason.isEmpty()) {
            QCOMPARE(problem, QString());
        } else {
            QCOMPARE(problem, QStringLiteral("cannot use the settings file %1: %2")
                                  .arg(platform::QuotedPath(path), reason));
            QVERIFY(!problem.contains(u'\n'));
        }
    }

    // What a worker thread took and freed goes back to the system once the job has given it
    // back, even after a large block freed on that thread would have made the C library keep
    // the free top of the thread's heap (its thresholds rise with the blocks it sees): a
    // finished export or report must not leave the process megabytes larger for the rest of a
    // run.
    void workerThreadsGiveTheirMemoryBack() {
#if defined(__GLIBC__)
        // statm's second field counts resident pages; times the page size over 1048576 gives MB,
        // so 2560 pages of 4096 bytes is 10 MB. -1 marks a file that could not be read.
        const auto residentMb = [] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            if (!statm.open(QIODevice::ReadOnly)) return -1.0;
            const QList<QByteArray> fields = statm.readAll().split(' ');
            return fields.size() > 1
                       ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0
                       : -1.0;
        };
        // Giving back first makes the baseline as low as the later reading can be.
        platform::GiveBackFreedMemory();
        const double before = residentMb();
        std::thread worker([] {
            auto touch = [](std::size_t bytes) {
                auto block = std::make_unique<char[]>(bytes);
                // Writing every byte makes the pages resident, so the reading sees them.
                std::memset(block.get(), 1, bytes);
                return block;
            };
            touch(8u << 20).reset(); // a large block, mapped and unmapped on its own
            std::vector<std::unique_ptr<char[]>> blocks;
            // Fifteen 1 MB blocks, 15 MB in all, are taken after the large one and freed, then
            // given back from the same thread.
            for (int i = 0; i < 15; ++i)
                blocks.push_back(touch(1u << 20));
            blocks.clear();
            platform::GiveBackFreedMemory();
        });
        worker.join();
        const double kept = residentMb() - before;
        // Requiring before > 0 fails the case when statm could not be read, instead of measuring
        // against -1.
        QVERIFY2(before > 0 && kept < 2.0,
                 qPrintable(QStringLiteral("%1 MB kept after the worker ended").arg(kept)));
#else
        QSKIP("the heap settings are the GNU C library's");
#endif
    }
};

QTEST_GUILESS_MAIN(PlatformTest)
#include "test_platform.moc"
