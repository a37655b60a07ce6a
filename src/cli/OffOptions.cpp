/*
 * Parses the off command's arguments in two passes: the first checks that each is --help or one of
 * the port and line options, the second hands the same list to ParseRunOptions for their values
 * and rules and copies those fields over.
 */
#include "cli/OffOptions.h"

#include "cli/RunOptions.h"

namespace cli {

ParsedOff ParseOffOptions(const QStringList& args) {
    // The port and its line as run takes them, with run's rules and messages; nothing else.
    static const QStringList kTaken = {"--port",      "--com",       "--baud",
                                       "--data-bits", "--stop-bits", "--parity"};
    OffOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            o.help = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--")))
            return {std::nullopt,
                    QStringLiteral("unexpected argument %1 (drenavo-cli off --help)").arg(arg)};
        const QString option = arg.section(u'=', 0, 0);
        if (!kTaken.contains(option))
            return {std::nullopt,
                    QStringLiteral("unknown option %1 (drenavo-cli off --help)").arg(option)};
        // The value comes as the next argument unless given after '='; it is skipped here and read
        // by the second pass.
        if (!arg.contains(u'=')) ++i; // its value
    }
    // Help returns before the second pass, which would demand a port.
    if (o.help) return {o, {}};
    // Run's parse requires exactly one of --port and --com, and line settings usable together.
    const ParsedRun run = ParseRunOptions(args);
    if (!run.options) return {std::nullopt, run.error};
    o.device = run.options->device;
    o.comPort = run.options->comPort;
    o.baud = run.options->baud;
    o.dataBits = run.options->dataBits;
    o.stopBits = run.options->stopBits;
    o.parity = run.options->parity;
    return {o, {}};
}

QString OffUsage() {
    return QStringLiteral(R"(Usage: drenavo-cli off (--port PATH | --com N) [options]
Sends "Load OFF" (the input off) and then "Self Control" (the load back to its own panel), and
ends once both have left on the line: for scripts, a service's ExecStopPost=, or by hand after
the PC running a test lost its power. Refused while another program (a run, or the guard of one
that has died) holds the port; the message names it.

)") + PortOptionsUsage() +
           QStringLiteral(R"(  --help               this text

Exit status: 0 both commands sent, 1 the port could not be opened or the commands did not
leave in time, 2 a command line that cannot be followed.
)");
}

} // namespace cli
