#include "OffOptions.h"

#include "OptionValue.h"
#include "PortMap.h"

namespace cli {

ParsedOff ParseOffOptions(const QStringList& args) {
    OffOptions o;
    struct Whole {
        const char* name;
        int* target;
        int lo, hi;
        const char* expected;
    };
    const Whole numbers[] = {
        {"--com", &o.comPort, 1, 255, "a port number 1 to 255"},
        {"--baud", &o.baud, 1, 4'000'000, "a baud rate such as 9600"},
        {"--data-bits", &o.dataBits, 5, 8, "5, 6, 7 or 8"},
        {"--stop-bits", &o.stopBits, 1, 2, "1 or 2"},
        {"--parity", &o.parity, 0, 4, "0 none, 1 odd, 2 even, 3 mark or 4 space"},
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        if (name == u"--help" || name == u"-h") {
            o.help = true;
            continue;
        }
        if (!name.startsWith(QLatin1String("--")))
            return {std::nullopt,
                    QStringLiteral("unexpected argument %1 (drenavo-cli off --help)").arg(name)};
        const QString option = name.section(u'=', 0, 0);
        const Whole* number = nullptr;
        for (const Whole& w : numbers)
            if (option == QLatin1String(w.name)) number = &w;
        if (number == nullptr && option != u"--port")
            return {std::nullopt,
                    QStringLiteral("unknown option %1 (drenavo-cli off --help)").arg(option)};
        QString value;
        if (!TakeOptionValue(args, &i, &name, &value))
            return {std::nullopt, QStringLiteral("%1 needs a value").arg(option)};
        if (number == nullptr) {
            if (value.isEmpty())
                return {std::nullopt, QStringLiteral("--port: expected a device path")};
            o.device = value;
            continue;
        }
        bool ok = false;
        const int n = value.trimmed().toInt(&ok);
        if (!ok || n < number->lo || n > number->hi)
            return {std::nullopt, QStringLiteral("%1 '%2': expected %3")
                                      .arg(option, value, QLatin1String(number->expected))};
        *number->target = n;
    }
    if (o.help) return {o, {}};
    if (o.device.isEmpty() == (o.comPort == 0))
        return {std::nullopt, QStringLiteral("name the load's port with --port PATH or --com N "
                                             "(one of them)")};
    if (!serlynx::CheckLineSettings(o.baud, o.parity, o.dataBits, o.stopBits))
        return {std::nullopt, QStringLiteral("the line settings are not usable together")};
    return {o, {}};
}

QString OffUsage() {
    return QStringLiteral(R"(Usage: drenavo-cli off (--port PATH | --com N) [options]
Sends "Load OFF" (the input off) and then "Self Control" (the load back to its own panel), and
ends once both have left on the line: for scripts, a service's ExecStopPost=, or by hand after
the PC running a test lost its power. Refused while another program (a run, or the guard of one
that has died) holds the port; the message names it.

  --port PATH          the serial device, e.g. /dev/ttyUSB0
  --com N              port number N, mapped to a device as the window maps it
  --baud N             baud rate (9600)
  --data-bits N        5 to 8 (8)
  --stop-bits N        1 or 2 (1)
  --parity N           0 none, 1 odd, 2 even, 3 mark, 4 space (0)
  --help               this text

Exit status: 0 both commands sent, 1 the port could not be opened or the commands did not
leave in time, 2 a command line that cannot be followed.
)");
}

} // namespace cli
