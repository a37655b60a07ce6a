/*
 * Parses the run command's arguments into RunOptions. Each argument is tried in turn as a bare
 * flag, a lab option, a broker flag, then an option with a value: the table of setters takes the
 * run's own, and anything else is tried against a scratch broker configuration and kept as a name
 * and value pair. Each setter returns an empty string when it takes the value, or what it
 * expected. After the loop, rules across options are checked: exactly one port, --no-log without
 * --db, and line settings that go together.
 */
#include "cli/RunOptions.h"

#include "cli/Duration.h"
#include "cli/OptionValue.h"
#include "lab/LabSettings.h"
#include "live/BrokerSettings.h"
#include "platform/Problem.h"
#include "run/Labels.h"
#include "serlynx/GuardStall.h"
#include "serlynx/PortMap.h"

#include <QLocale>
#include <cmath>
#include <functional>
#include <map>

namespace cli {

namespace {

// Trimmed, then bounds inclusive: " 42 " in 1 to 255 gives 42, while "4.5", "" and 256 give
// nothing.
std::optional<std::int64_t> WholeNumber(const QString& text, std::int64_t lo, std::int64_t hi) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < lo || v > hi) return std::nullopt;
    return v;
}

} // namespace

ParsedRun ParseRunOptions(const QStringList& args) {
    RunOptions o;
    using Setter = std::function<QString(const QString&)>; // empty: accepted
    // The target is written only when the number is in range; every range given to it here fits an
    // int.
    auto whole = [](int* target, std::int64_t lo, std::int64_t hi, QString what) {
        return Setter([=](const QString& v) {
            const auto n = WholeNumber(v, lo, hi);
            if (!n) return what;
            *target = int(*n);
            return QString();
        });
    };
    auto span = [](auto assign) {
        return Setter([=](const QString& v) {
            const auto d = ParseDuration(v);
            if (!d) return QStringLiteral("a span of time such as 30s, 90m, 24h or 1h30m");
            assign(*d);
            return QString();
        });
    };
    const std::map<QString, Setter> withValue = {
        {QStringLiteral("--port"),
         [&](const QString& v) {
             // The device is stored even when empty, but the message then rejects the whole parse.
             o.device = v;
             return v.isEmpty() ? QStringLiteral("a device path") : QString();
         }},
        {QStringLiteral("--com"),
         whole(&o.comPort, 1, 255, QStringLiteral("a port number 1 to 255"))},
        {QStringLiteral("--baud"),
         whole(&o.baud, 1, 4'000'000, QStringLiteral("a baud rate such as 9600"))},
        {QStringLiteral("--data-bits"), whole(&o.dataBits, 5, 8, QStringLiteral("5, 6, 7 or 8"))},
        {QStringLiteral("--stop-bits"), whole(&o.stopBits, 1, 2, QStringLiteral("1 or 2"))},
        {QStringLiteral("--parity"),
         whole(&o.parity, 0, 4, QStringLiteral("0 none, 1 odd, 2 even, 3 mark or 4 space"))},
        {QStringLiteral("--interval"),
         whole(&o.intervalMs, 1, 3'600'000, QStringLiteral("milliseconds, 1 or more"))},
        {QStringLiteral("--min-voltage"),
         [&](const QString& v) {
             bool ok = false;
             // The C locale keeps '.' as the decimal point whatever the system's language;
             // infinities and NaN are refused.
             const double volts = QLocale::c().toDouble(v.trimmed(), &ok);
             if (!ok || !std::isfinite(volts))
                 return QStringLiteral("volts, with '.' as the decimal point");
             o.minVoltage = volts;
             return QString();
         }},
        {QStringLiteral("--protect-ms"),
         [&](const QString& v) {
             const auto n = WholeNumber(v, 0, std::int64_t(1) << 40);
             if (!n) return QStringLiteral("milliseconds, 0 or more");
             o.protectMs = *n;
             return QString();
         }},
        {QStringLiteral("--duration"), span([&](auto d) { o.duration = d; })},
        {QStringLiteral("--line-timeout"), span([&](auto d) { o.lineTimeout = d; })},
        {QStringLiteral("--status-every"), span([&](auto d) { o.statusEvery = d; })},
        {QStringLiteral("--guard-stall"),
         [&](const QString& v) {
             // 0 turns the window off; below a second the watch would take a busy moment for a
             // stall.
             const auto d = v.trimmed() == u"0" ? std::chrono::milliseconds(0) : ParseDuration(v);
             // "0" alone gives zero without ParseDuration; otherwise a span below 1 s or above
             // serlynx::kGuardStallMaxS is refused, so "500ms" fails.
             if (!d || (d->count() != 0 && *d < std::chrono::seconds(1)) ||
                 *d > std::chrono::seconds(serlynx::kGuardStallMaxS))
                 return QStringLiteral("0 (none) or a span of 1s to 24h, such as 10 or 30s");
             o.guardStall = *d;
             return QString();
         }},
        {QStringLiteral("--db"),
         [&](const QString& v) {
             o.dbPath = v;
             return v.isEmpty() ? QStringLiteral("a file path") : QString();
         }},
        {QStringLiteral("--label"),
         [&](const QString& v) {
             // The label is checked against a throwaway Labels; o.labels keeps the text as given,
             // in order, repeats included.
             run::Labels scratch;
             if (const QString why = run::TakeLabel(v, &scratch); !why.isEmpty()) return why;
             o.labels << v;
             return QString();
         }},
        {QStringLiteral("--csv"),
         [&](const QString& v) {
             o.csvPath = v;
             return v.isEmpty() ? QStringLiteral("a file path or - for standard output")
                                : QString();
         }},
    };

    // Flags that take no value are matched before TakeOptionValue, so they never take the next
    // argument as theirs.
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.help = true;
            continue;
        }
        if (arg == QLatin1String("--no-log")) {
            o.noLog = true;
            continue;
        }
        if (arg == QLatin1String("--no-reply-check")) {
            o.replyCheck = false;
            continue;
        }
        if (arg == QLatin1String("--json")) {
            o.json = true;
            continue;
        }
        lab::Settings labChecked;
        const qsizetype labAt = i;
        // TakeRunOption may move i past the option's value; labArgs keeps every argument from
        // labAt through i, so a lab option and its separate value stay together.
        const platform::Result<bool> labOption = lab::TakeRunOption(args, &i, &labChecked);
        if (!labOption) return {std::nullopt, platform::Line(labOption.problem())};
        if (*labOption) {
            o.labArgs += args.mid(labAt, i - labAt + 1);
            continue;
        }
        if (live::IsBrokerFlag(arg)) {
            // The empty value keeps brokerOptions in name and value pairs.
            o.brokerOptions << arg << QString();
            continue;
        }
        QString value;
        // In the "--name=value" form, arg is cut back to the bare name here, so the table lookup
        // sees only the name.
        const bool hasValue = TakeOptionValue(args, &i, &arg, &value);
        const auto it = withValue.find(arg);
        if (it == withValue.end()) {
            live::BrokerSettings scratch;
            // False means no broker option has that name; that is checked before the value, so a
            // misspelled option is reported as unknown rather than as lacking a value. A broker
            // option's own problem is reported only once a value is there.
            const platform::Result<bool> applied = live::ApplyBrokerOption(scratch, arg, value);
            if (applied && !*applied)
                return {std::nullopt, QStringLiteral("unknown option %1").arg(arg)};
            if (!hasValue) return {std::nullopt, QStringLiteral("%1 needs a value").arg(arg)};
            if (!applied) return {std::nullopt, platform::Line(applied.problem())};
            o.brokerOptions << arg << value;
            continue;
        }
        if (!hasValue) return {std::nullopt, QStringLiteral("%1 needs a value").arg(arg)};
        // Only --label errors pass through as they come; others name the option, the value and
        // what was expected, e.g. "--baud 'x': expected a baud rate such as 9600".
        if (const QString wanted = it->second(value); !wanted.isEmpty())
            return {std::nullopt,
                    arg == u"--label"
                        ? QStringLiteral("--label: %1").arg(wanted)
                        : QStringLiteral("%1 '%2': expected %3").arg(arg, value, wanted)};
    }
    // Help returns before the checks across options, so --help alone is accepted.
    if (o.help) return {o, {}};
    // Equal when both are missing or both are given: neither, or --port with --com, fails.
    if (o.device.isEmpty() == (o.comPort == 0))
        return {std::nullopt, QStringLiteral("name the load's port with --port PATH or --com N "
                                             "(one of them)")};
    if (o.noLog && !o.dbPath.isEmpty())
        return {std::nullopt, QStringLiteral("--no-log and --db exclude each other")};
    if (!serlynx::CheckLineSettings(o.baud, o.parity, o.dataBits, o.stopBits))
        return {std::nullopt, QStringLiteral("the line settings are not usable together")};
    return {o, {}};
}

// Shared with the off command's usage, which takes the same port options.
QString PortOptionsUsage() {
    return QStringLiteral(R"(  --port PATH          the serial device, e.g. /dev/ttyUSB0
  --com N              port number N, mapped to a device as the window maps it
  --baud N             baud rate (9600)
  --data-bits N        5 to 8 (8)
  --stop-bits N        1 or 2 (1)
  --parity N           0 none, 1 odd, 2 even, 3 mark, 4 space (0)
)");
}

// Put together from the run's own text, the port options and the broker, station and lab usage
// texts.
QString RunUsage() {
    return QStringLiteral(R"(Usage: drenavo-cli run (--port PATH | --com N) [options]
Takes the load under PC control, turns its input on and polls it until the run ends: after
--duration, at the minimum-voltage stop, on SIGINT/SIGTERM/SIGHUP, or when the line has been
silent for --line-timeout. Every end turns the input off and hands the load back to its panel.
Every reading is logged as the window logs it.

Port and line:
)") + PortOptionsUsage() +
           QStringLiteral(
               R"(  --interval MS        poll interval in milliseconds (200); never below the line's floor
  --no-reply-check     take any 26-byte block between two silences as a reply, for a load
                       that does not fill the start and checksum bytes (the setting
                       check-replies in [serial], else on)
  --guard-stall SPAN   should this program give no sign of life for SPAN during the run
                       (stopped, stuck), its guard turns the load off; 0 for never (the
                       setting guard_stall_s in [serial], else 0). Whatever this says, the
                       guard turns the load off should the program die.

Ends:
  --duration SPAN      stop after SPAN, e.g. 90m, 24h, 1h30m (no limit)
  --min-voltage V      minimum voltage in volts (0.01)
  --protect-ms MS      time at or below the minimum that stops the run (299000)
  --line-timeout SPAN  stop when no reply has come for SPAN (10s)

Output:
  --db PATH            log into this file instead of the usual log
  --no-log             do not log readings
  --csv FILE           also write one CSV row per reading to FILE (- for standard output)
  --status-every SPAN  without a terminal, a status line on stderr this often (60s)
  --json               the end summary as JSON

What the run tests (kept with the run in the log's lab tables, the central store and the
broker's state; defaults from label_KEY in [lab] of the settings file):
  --label KEY=VALUE    KEY one of device, cell, batch, operator, profile, cycle (a whole
                       number) and note, e.g. --label cell=B7-12 --label cycle=14; again for
                       each; an empty VALUE drops a default
  --help               this text

A SPAN is whole numbers with units h, m, s or ms, largest first; a number alone is seconds.
Exit status: 0 duration reached or signal, 2 protection stop, 3 line lost, 1 error,
4 readings not written to the log (whatever the end; the summary names the end, and
readings_unwritten the count). At the end the run waits up to DRENAVO_END_WAIT_S (end_wait_s
in [database] of the settings file; 10 s) for readings still waiting for the log.

Lab: the run's live state on an MQTT broker (defaults from [lab] of the settings file):
)") + live::BrokerOptionsUsage() +
           live::StationOptionsUsage() + u'\n' + lab::RunOptionsUsage();
}

} // namespace cli
