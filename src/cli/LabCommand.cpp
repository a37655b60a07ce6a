/*
 * Runs the lab command. It reads the [lab] broker settings, lays the command-line options over
 * them, and starts a LabWatch on the broker. With --once it waits for the retained station topics
 * to arrive, prints one table or JSON and ends. Without it, it redraws every second until the
 * event loop ends. Parse errors exit with 2, failures to reach or use the broker with 1, and
 * --help with 0.
 */
#include "cli/LabCommand.h"

#include "cli/Duration.h"
#include "cli/OptionValue.h"
#include "followers/LabSetup.h"
#include "live/BrokerSettings.h"
#include "live/LabWatch.h"
#include "platform/Clock.h"
#include "platform/Problem.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {

struct LabOptions {
    live::BrokerSettings broker;
    bool once = false;
    bool json = false;
    bool help = false;
    std::chrono::milliseconds wait{5000};
};

// Every runtime failure goes through here: one line on stderr and exit status 1.
int Fail(const QString& what) {
    std::fprintf(stderr, "drenavo-cli lab: %s\n", qPrintable(what));
    return 1;
}

// A command line that cannot be followed: one line and status 2, as for the other commands.
int Usage(const QString& what) {
    Fail(what);
    return 2;
}

// Empty on success, else the one line that says what is wrong.
QString Parse(const QStringList& args, LabOptions* o) {
    // Broker flags found here are applied with an empty value. Options that take a value must get
    // past the existence probe before the value is taken.
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        if (name == u"--help" || name == u"-h") {
            o->help = true;
        } else if (name == u"--once") {
            o->once = true;
        } else if (name == u"--json") {
            o->json = true;
        } else if (live::IsBrokerFlag(name)) {
            (void)live::ApplyBrokerOption(o->broker, name, QString());
        } else if (name.startsWith(QLatin1String("--"))) {
            QString value;
            const QString option = name.section(u'=', 0, 0);
            // A mistyped option is told as unknown, not as one that lacks its value.
            live::BrokerSettings probe;
            // The probe runs on a throwaway BrokerSettings with no value, so the real settings
            // stay untouched. Any option other than --wait counts as known when the probe fails or
            // answers true; only a plain false answer reports it as unknown.
            const platform::Result<bool> probed = live::ApplyBrokerOption(probe, option, QString());
            const bool exists = option == u"--wait" || !probed || *probed;
            if (!exists)
                return QStringLiteral("unknown option %1 (drenavo-cli lab --help)").arg(option);
            if (!TakeOptionValue(args, &i, &name, &value))
                return QStringLiteral("%1 needs a value").arg(option);
            // name is compared after TakeOptionValue, which is given it by pointer.
            if (name == u"--wait") {
                const auto d = ParseDuration(value);
                if (!d) return QStringLiteral("--wait: a span of time such as 5s");
                o->wait = *d;
                continue;
            }
            // Every other known option goes to the broker settings. A refusal becomes the one-line
            // problem text.
            const platform::Result<bool> applied = live::ApplyBrokerOption(o->broker, name, value);
            if (!applied) return platform::Line(applied.problem());
        } else {
            return QStringLiteral("unexpected argument %1 (drenavo-cli lab --help)").arg(name);
        }
    }
    return QString();
}

void Print(const QByteArray& text) {
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

} // namespace

QString LabUsage() {
    return QStringLiteral("Usage: drenavo-cli lab [options]\n"
                          "Every station of the lab as the MQTT broker knows it: status, state, "
                          "V, A, W, Ah, Wh and when\nit was last heard from. Tripped and offline "
                          "stations stand out. The table is redrawn every\nsecond until Ctrl-C.\n\n"
                          "  --once                print the stations once and end\n"
                          "  --json                JSON instead of a table\n"
                          "  --wait SPAN           with --once, how long to try the broker "
                          "(default 5s)\n") +
           live::BrokerOptionsUsage() +
           QStringLiteral("\nThe broker, user, password and prefix default to the [lab] group of "
                          "the settings file.\n");
}

int LabCommand(const QStringList& args) {
    LabOptions o;
    // The settings file is read before Parse, so every option given on the command line overrides
    // the [lab] value.
    const followers::LabSetup setup = followers::ReadLabSetup(followers::Reader::Watcher);
    if (setup.brokerProblem) return Fail(platform::Line(*setup.brokerProblem));
    for (const QString& warning : setup.warnings)
        std::fprintf(stderr, "drenavo-cli lab: warning: %s\n", qPrintable(warning));
    o.broker = setup.broker;
    QString error = Parse(args, &o);
    if (!error.isEmpty()) return Usage(error);
    if (o.help) {
        Print(LabUsage().toLocal8Bit());
        return 0;
    }
    // Checked only after parsing, so --broker on the command line can supply a broker the settings
    // lack.
    if (!o.broker.enabled())
        return Fail(QStringLiteral("no broker: name one with --broker, DRENAVO_BROKER or broker "
                                   "in [lab] of the settings file"));
    live::LabWatch watch(o.broker);
    if (const platform::Status started = watch.Start(); !started)
        return Fail(platform::Line(started.problem()));

    // Whether stdout is a terminal decides both the table's styling and how live redraws are
    // separated.
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    auto render = [&] {
        const QList<live::LabRow> rows = watch.Table().Rows();
        if (o.json) return live::RenderLabJson(rows);
        QByteArray text = live::RenderLabTable(rows, platform::Now().toUTC(), terminal).toUtf8();
        // In live mode on a terminal, each frame begins with the escape sequence that homes the
        // cursor and clears the screen, so every redraw replaces the last. In a pipe, frames are
        // separated by an empty line instead.
        if (!o.once && terminal) text.prepend("\x1b[H\x1b[2J");
        if (!o.once && !terminal) text.append('\n');
        return text;
    };

    // quiet is restarted by each link-up and each retained message while connected; 300 ms with no
    // further message ends the loop with 0. deadline (default 5 s) ends it with 0 if the broker is
    // connected and 1 if not. Either way the table is printed only when the exit value is 0.
    if (o.once) {
        // The retained topics come right after the subscription: print once they stop coming.
        QTimer quiet, deadline;
        quiet.setSingleShot(true);
        quiet.setInterval(300);
        deadline.setSingleShot(true);
        QObject::connect(&quiet, &QTimer::timeout, qApp, [] { qApp->exit(0); });
        QObject::connect(&deadline, &QTimer::timeout, qApp,
                         [&] { qApp->exit(watch.Connected() ? 0 : 1); });
        QObject::connect(&watch, &live::LabWatch::LinkChanged, qApp, [&](bool up) {
            if (up) quiet.start();
        });
        QObject::connect(&watch, &live::LabWatch::Changed, qApp, [&](bool retained) {
            if (retained && watch.Connected()) quiet.start();
        });
        deadline.start(int(o.wait.count()));
        // A nonzero exit means the deadline passed without a connection. The watch's own note is
        // preferred over the generic timeout line.
        if (QCoreApplication::exec() != 0) {
            const QString note = watch.Note();
            return Fail(
                note.isEmpty()
                    ? QStringLiteral("the broker %1 did not answer in time").arg(o.broker.address())
                    : note);
        }
        Print(render());
        return 0;
    }

    // A broker that is away is said once, and again only after it was back in between.
    QObject::connect(&watch, &live::LabWatch::LinkChanged, qApp, [](bool up, const QString& note) {
        std::fprintf(stderr, "%s\n",
                     up ? "drenavo-cli lab: connected to the broker" : qPrintable(note));
    });
    QTimer redraw;
    QObject::connect(&redraw, &QTimer::timeout, qApp, [&] { Print(render()); });
    redraw.start(1000);
    // The loop's exit value becomes the command's exit status.
    return QCoreApplication::exec();
}

} // namespace cli
