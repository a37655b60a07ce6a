/*
 * Turns the raw argument list into a CommandLine value without touching any window system, and
 * tells whether a display can be reached. ParseCommandLine walks the arguments once, from left to
 * right: help and version stop it at once, --db is handled here, and anything else must be one of
 * Qt's options listed below. Those options are copied into qtArguments for the application object
 * to parse later. Failed builds the error result, and NoDisplayReason reads environment variables
 * through the reader it is given.
 */
#include "shell/CommandLine.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Qt's own options (QGuiApplication, QApplication and the X11 and Wayland plugins), taken as
// they are and left for the application object to act on.
const QStringList QtValueOptions{QStringLiteral("platform"),
                                 QStringLiteral("platformpluginpath"),
                                 QStringLiteral("platformtheme"),
                                 QStringLiteral("plugin"),
                                 QStringLiteral("qmljsdebugger"),
                                 QStringLiteral("style"),
                                 QStringLiteral("stylesheet"),
                                 QStringLiteral("session"),
                                 QStringLiteral("display"),
                                 QStringLiteral("geometry"),
                                 QStringLiteral("qwindowgeometry"),
                                 QStringLiteral("qwindowicon"),
                                 QStringLiteral("qwindowtitle"),
                                 QStringLiteral("title"),
                                 QStringLiteral("name"),
                                 QStringLiteral("visual"),
                                 QStringLiteral("font"),
                                 QStringLiteral("fn"),
                                 QStringLiteral("bg"),
                                 QStringLiteral("background"),
                                 QStringLiteral("fg"),
                                 QStringLiteral("foreground"),
                                 QStringLiteral("btn"),
                                 QStringLiteral("button")};
const QStringList QtFlagOptions{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                QStringLiteral("nograb"), QStringLiteral("dograb"),
                                QStringLiteral("sync")};

// Apart from the action and the message, an error result keeps its defaults, so qtArguments is
// empty and holds not even the program name.
CommandLine Failed(const QString& message) {
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.message = message;
    return line;
}

} // namespace

CommandLine ParseCommandLine(const QStringList& args) {
    CommandLine line;
    // The first entry is always a program name, with a fallback when the list is empty, because
    // the application object expects one in that place.
    line.qtArguments << (args.isEmpty() ? QStringLiteral("Drenavo") : args.first());
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Help and version end parsing at once, so later arguments are never checked, while an
        // error earlier in the list wins: '--bogus --help' gives Error, and '--help --bogus' gives
        // Help.
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help") ||
            arg == QLatin1String("-?")) {
            line.action = CommandLine::Action::Help;
            return line;
        }
        if (arg == QLatin1String("-v") || arg == QLatin1String("--version")) {
            line.action = CommandLine::Action::Version;
            return line;
        }
        if (arg == QLatin1String("--db") || arg.startsWith(QLatin1String("--db="))) {
            QString path;
            // '--db=x' is longer than four characters and takes what follows the '='. A bare
            // '--db' takes the next argument and skips over it. '--db=' and a trailing '--db' both
            // leave the path empty and fail.
            if (arg.size() > 4) {
                path = arg.mid(5);
            } else if (i + 1 < args.size()) {
                path = args[++i];
            }
            if (path.isEmpty()) return Failed(QStringLiteral("--db needs the path of a log file"));
            // The path is made absolute against the current directory and cleaned: 'logs/../a.db'
            // run from /home/u becomes /home/u/a.db.
            line.databaseFile = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
            continue;
        }
        // A lone '-' is rejected here. '--' gets through, leaves an empty name and is reported as
        // an unknown option.
        if (!arg.startsWith(QLatin1Char('-')) || arg.size() < 2)
            return Failed(QStringLiteral("unexpected argument '%1'").arg(arg));

        // One dash or two are stripped alike, so '-style' and '--style' both give the name
        // 'style', but the argument goes on to Qt as it was written.
        QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        QString value;
        bool hasValue = false;
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
            hasValue = true;
        }
        if (QtFlagOptions.contains(name) && !hasValue) {
            line.qtArguments << arg;
            continue;
        }
        if (!QtValueOptions.contains(name))
            return Failed(QStringLiteral("unknown option '%1'").arg(arg));
        // Without '=' the value is the next argument, and both are passed on as two entries. With
        // '=' the one argument carries the value, so '-platform=xcb' goes on as a single entry and
        // a flag written with '=' is unknown.
        if (!hasValue) {
            if (i + 1 >= args.size())
                return Failed(QStringLiteral("option '%1' needs a value").arg(arg));
            value = args[++i];
            line.qtArguments << arg << value;
        } else {
            line.qtArguments << arg;
        }
        if (name == QLatin1String("platform")) line.platform = value;
    }
    return line;
}

QString UsageText() {
    return QStringLiteral(
        "Usage: Drenavo [--db PATH]\n"
        "Front end for a programmable DC electronic load on a serial port.\n"
        "\n"
        "  --db PATH      log into the database file at PATH instead of the usual place\n"
        "  -h, --help     show this text and exit\n"
        "  -v, --version  show the version and exit\n"
        "\n"
        "Qt's own options (-platform NAME, -style NAME, ...) are accepted as well.\n"
        "Ports: DRENAVO_COM<N>=DEVICE maps Com<N> to a device. See Drenavo(1).\n");
}

QString VersionText() {
    return QStringLiteral("Drenavo " DRENAVO_VERSION "\n");
}

QString NoDisplayReason(const QString& platform, const std::function<QString(const char*)>& env) {
    // An explicit -platform takes precedence over QT_QPA_PLATFORM. Wayland counts as present when
    // WAYLAND_DISPLAY is set, or when the runtime directory holds an entry named wayland-0.
    const QString chosen = platform.isEmpty() ? env("QT_QPA_PLATFORM") : platform;
    const bool x11 = !env("DISPLAY").isEmpty();
    const QString runtime = env("XDG_RUNTIME_DIR");
    const QString socket = env("WAYLAND_DISPLAY");
    const bool wayland =
        !socket.isEmpty() || (!runtime.isEmpty() && QFileInfo::exists(runtime + "/wayland-0"));

    if (chosen.isEmpty()) {
        if (x11 || wayland) return {};
        return QStringLiteral("no display to show the window on: neither DISPLAY nor "
                              "WAYLAND_DISPLAY is set");
    }
    // A list of platforms is tried in turn; each may carry options after a colon.
    for (const QString& entry : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Only the name before any ':' is compared. The first entry that can start ends the check,
        // so 'xcb;offscreen' without DISPLAY still returns empty.
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb")) {
            if (x11) return {};
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (wayland) return {};
        } else {
            // Platforms without a display server, and any this check does not know, are left
            // to Qt.
            return {};
        }
    }
    // This is reached only when every entry needs a display that is not there, or when the list
    // held nothing but ';'. The variable named follows the start of the whole string:
    // 'wayland;xcb' with neither variable set names WAYLAND_DISPLAY.
    return QStringLiteral("no display to show the window on: platform '%1' needs %2, which is "
                          "not set")
        .arg(chosen, chosen.startsWith(QLatin1String("wayland")) ? QStringLiteral("WAYLAND_DISPLAY")
                                                                 : QStringLiteral("DISPLAY"));
}
