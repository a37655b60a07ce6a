// The command line is read before any window exists: what each argument list asks for, and
// when there is no display to start on.
#include "shell/CommandLine.h"

#include <QTemporaryDir>
#include <QtTest>

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the arguments after the program name, the action expected, the absolute
    // database path expected (empty when none is given) and the arguments expected to be passed on
    // to Qt. The "help wins over a bad option" row shows that --help still gives Help when an
    // unknown option follows it.
    void parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QStringList>("qt");
        using A = CommandLine::Action;
        // A relative --db path is expected to be resolved against the current folder, so
        // "--db=rel.mdb" should give cwd + "/rel.mdb".
        const QString cwd = QDir::currentPath();
        QTest::newRow("nothing") << QStringList{} << int(A::Run) << "" << QStringList{};
        QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << "" << QStringList{};
        QTest::newRow("-h") << QStringList{"-h"} << int(A::Help) << "" << QStringList{};
        QTest::newRow("help wins over a bad option")
            << QStringList{"--help", "--bogus"} << int(A::Help) << "" << QStringList{};
        QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << ""
                                 << QStringList{};
        QTest::newRow("-v") << QStringList{"-v"} << int(A::Version) << "" << QStringList{};
        // The path is also expected to be cleaned: "/tmp/x/../log.mdb" loses "x/.." and becomes
        // "/tmp/log.mdb".
        QTest::newRow("db") << QStringList{"--db", "/tmp/x/../log.mdb"} << int(A::Run)
                            << "/tmp/log.mdb" << QStringList{};
        QTest::newRow("db=") << QStringList{"--db=rel.mdb"} << int(A::Run) << cwd + "/rel.mdb"
                             << QStringList{};
        QTest::newRow("db without path")
            << QStringList{"--db"} << int(A::Error) << "" << QStringList{};
        QTest::newRow("db= empty") << QStringList{"--db="} << int(A::Error) << "" << QStringList{};
        QTest::newRow("unknown") << QStringList{"--bogus"} << int(A::Error) << "" << QStringList{};
        QTest::newRow("stray argument")
            << QStringList{"file"} << int(A::Error) << "" << QStringList{};
        // Qt's own options, with one dash or two and with the value either as the next word or
        // after '=', should pass on in their original order, while --db and its value are taken
        // out.
        QTest::newRow("qt options pass on")
            << QStringList{"-platform", "offscreen", "--style=fusion", "-reverse", "--db", "/l"}
            << int(A::Run) << "/l"
            << QStringList{"-platform", "offscreen", "--style=fusion", "-reverse"};
        // "-style" needs a value, so with none it is an error; "-reverse" takes no value, so
        // "-reverse=1" is an error too.
        QTest::newRow("qt option without value")
            << QStringList{"-style"} << int(A::Error) << "" << QStringList{};
        QTest::newRow("flag with value")
            << QStringList{"-reverse=1"} << int(A::Error) << "" << QStringList{};
    }
    void parse() {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, database);
        QFETCH(QStringList, qt);
        // The parser gets a full argv with the program name in front, and a Run result must keep
        // that name as the first Qt argument.
        const CommandLine line = ParseCommandLine(QStringList{"/usr/bin/Drenavo"} + args);
        QCOMPARE(int(line.action), action);
        // For an error, only the message is checked: it must not be empty and must fit on one
        // line. The database and Qt arguments are not compared.
        if (line.action == CommandLine::Action::Error) {
            QVERIFY(!line.message.isEmpty());
            QVERIFY(!line.message.contains('\n'));
            return;
        }
        QCOMPARE(line.databaseFile, database);
        // Help and Version rows compare only the empty database path, because qtArguments is
        // checked for Run alone.
        if (line.action == CommandLine::Action::Run)
            QCOMPARE(line.qtArguments, QStringList{"/usr/bin/Drenavo"} + qt);
    }

    void platformOptionIsSeen() {
        // The platform is expected to be picked up in both spellings, as a separate word after
        // -platform and after --platform=.
        QCOMPARE(ParseCommandLine({"D", "-platform", "xcb"}).platform, QStringLiteral("xcb"));
        QCOMPARE(ParseCommandLine({"D", "--platform=wayland"}).platform, QStringLiteral("wayland"));
    }

    void texts() {
        QVERIFY(UsageText().contains("--db PATH"));
        QVERIFY(VersionText().startsWith("Drenavo "));
        // The version text must be exactly the name, three dot-separated numbers and a single
        // trailing newline.
        QVERIFY(
            QRegularExpression("^Drenavo \\d+\\.\\d+\\.\\d+\\n$").match(VersionText()).hasMatch());
    }

    // platform is the -platform option value ("" for none), and usable is whether NoDisplayReason
    // returns an empty reason. Going by the rows, the option beats QT_QPA_PLATFORM, and a list
    // like "wayland;xcb" falls back to xcb when DISPLAY is set.
    void display_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("env"); // NAME=value pairs
        QTest::addColumn<bool>("usable");
        QTest::newRow("nothing set") << "" << QStringList{} << false;
        QTest::newRow("X11") << "" << QStringList{"DISPLAY=:0"} << true;
        QTest::newRow("Wayland") << "" << QStringList{"WAYLAND_DISPLAY=wayland-1"} << true;
        QTest::newRow("offscreen") << "" << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
        QTest::newRow("minimal option") << "minimal" << QStringList{} << true;
        QTest::newRow("xcb without DISPLAY")
            << "" << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=w"} << false;
        QTest::newRow("wayland without socket")
            << "" << QStringList{"QT_QPA_PLATFORM=wayland", "DISPLAY=:0"} << false;
        QTest::newRow("list falls back")
            << "" << QStringList{"QT_QPA_PLATFORM=wayland;xcb", "DISPLAY=:0"} << true;
        QTest::newRow("option wins over env")
            << "xcb" << QStringList{"QT_QPA_PLATFORM=offscreen"} << false;
        QTest::newRow("empty DISPLAY") << "" << QStringList{"DISPLAY="} << false;
    }
    void display() {
        QFETCH(QString, platform);
        QFETCH(QStringList, env);
        QFETCH(bool, usable);
        // A fresh, empty runtime folder keeps the Wayland rows from finding a socket in the real
        // session's folder.
        QTemporaryDir runtime; // no Wayland socket in it
        env << "XDG_RUNTIME_DIR=" + runtime.path();
        // This returns the text after the first '=' of the matching pair, so a value that itself
        // contains '=' stays whole. A name that is not listed gives a null QString.
        const auto lookup = [&env](const char* name) {
            for (const QString& pair : env)
                if (pair.section('=', 0, 0) == QLatin1String(name)) return pair.section('=', 1);
            return QString();
        };
        const QString reason = NoDisplayReason(platform, lookup);
        QCOMPARE(reason.isEmpty(), usable);
        // Whatever reason is given must fit on one line.
        QVERIFY(!reason.contains('\n'));
    }

    // With no DISPLAY and no platform option, an entry named wayland-0 in XDG_RUNTIME_DIR is
    // expected to be enough for a usable display, even though here it is a plain file.
    void waylandSocketInRuntimeFolder() {
        QTemporaryDir runtime;
        QFile socket(runtime.filePath("wayland-0"));
        QVERIFY(socket.open(QIODevice::WriteOnly));
        const QString path = runtime.path();
        const auto lookup = [&path](const char* name) {
            // Only XDG_RUNTIME_DIR has a value here, and every other name, including DISPLAY and
            // WAYLAND_DISPLAY, looks unset.
            return QByteArray(name) == "XDG_RUNTIME_DIR" ? path : QString();
        };
        QVERIFY(NoDisplayReason({}, lookup).isEmpty());
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
