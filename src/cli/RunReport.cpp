/*
 * Turns a command-line run's readings and its end into the texts it prints, and into its exit
 * status. Values arrive as integer thousandths or tenths and are printed as exact decimals with
 * '.' as the point. Ah and Wh come from the tally as doubles with fixed places. The end's exit
 * status is raised to the unwritten status when readings were lost, and SummaryText and
 * SummaryJson both read the same RunSummary and Tally.
 */
#include "cli/RunReport.h"

#include "cli/Duration.h"
#include "run/ReadingText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace cli {

namespace {

// Thousandths as a decimal with three places, exact (no binary rounding on the way).
QString Thousandths(std::int64_t value) {
    // The sign is split off before dividing because for values between -999 and -1 the quotient is
    // 0 and would lose it: -5 prints "-0.005" and -1500 prints "-1.500".
    const std::int64_t magnitude = value < 0 ? -value : value;
    return QStringLiteral("%1%2.%3")
        .arg(value < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 1000)
        .arg(magnitude % 1000, 3, 10, QLatin1Char('0'));
}

// Only CsvRow uses this, for deciwatts: 1234 prints "123.4".
QString Tenths(std::int64_t value) {
    return QStringLiteral("%1.%2").arg(value / 10).arg(value % 10);
}

QString Fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// The end as the summary's first line says it.
QString EndText(run::EndReason reason) {
    // Duration and protection get their own wording; signal, line lost and remote stop use the
    // name that run::EndReasonName gives.
    switch (reason) {
    case run::EndReason::Duration:
        return QStringLiteral("duration reached");
    case run::EndReason::Protection:
        return QStringLiteral("protection stop");
    case run::EndReason::Signal:
    case run::EndReason::LineLost:
    case run::EndReason::RemoteStop:
        return run::EndReasonName(reason);
    case run::EndReason::LoadOff:
    case run::EndReason::Closed:
    case run::EndReason::DisplayLost:
        break;
    }
    // LoadOff, Closed and DisplayLost fall through to here.
    return QStringLiteral("error");
}

} // namespace

int ExitStatusFor(run::EndReason reason) {
    switch (reason) {
    case run::EndReason::Duration:
    case run::EndReason::Signal:
    case run::EndReason::RemoteStop:
        return 0;
    case run::EndReason::Protection:
        return 2;
    case run::EndReason::LineLost:
        return 3;
    case run::EndReason::LoadOff:
    case run::EndReason::Closed:
    case run::EndReason::DisplayLost:
        break;
    }
    // The ends that break out of the switch exit 1, the error status.
    return 1;
}

int ExitStatusFor(const RunSummary& summary) {
    const int status = ExitStatusFor(summary.reason);
    // Unwritten readings override only a non-error status: a protection stop with 3 readings
    // unwritten exits 4, while an end that maps to 1 stays 1.
    if (summary.unwritten > 0 && status != 1) return UnwrittenExitStatus;
    return status;
}

QString CsvHeader() {
    return QStringLiteral("time,elapsed_s,volts,amps,watts,ah,wh");
}

QString CsvRow(const QDateTime& at, std::chrono::milliseconds elapsed, std::uint16_t milliamps,
               std::int32_t millivolts, std::uint16_t deciwatts, const run::Tally& tally) {
    // Elapsed 12345 ms prints "12.345", and 12000 mV prints "12.000". Ah is printed with six
    // places and Wh with five.
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
        .arg(at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), Thousandths(elapsed.count()),
             Thousandths(millivolts), Thousandths(milliamps), Tenths(deciwatts),
             Fixed(tally.AmpHours(), 6), Fixed(tally.WattHours(), 5));
}

QString StatusLine(std::chrono::milliseconds elapsed, const QString& voltageText,
                   const QString& currentText, const QString& powerText, const run::Tally& tally) {
    // The two counts are filled by separate arg calls because the multi-argument arg overload
    // takes only strings.
    return QStringLiteral("%1  %2 V  %3 A  %4 W  %5 Ah  %6 Wh  %7 readings  %8 missed")
        .arg(ElapsedText(elapsed), voltageText.trimmed(), currentText.trimmed(),
             powerText.trimmed(), run::AmpHoursText(tally.AmpHours(), u'.'),
             run::WattHoursText(tally.WattHours(), u'.'))
        .arg(tally.Readings())
        .arg(tally.RepliesMissed());
}

QString SummaryText(const RunSummary& s, const run::Tally& tally) {
    QString end = EndText(s.reason);
    if (!s.detail.isEmpty()) end += QStringLiteral(" (%1)").arg(s.detail);
    const auto volts = [](const std::optional<std::int32_t>& mv) {
        return mv ? Thousandths(*mv) + QStringLiteral(" V") : QStringLiteral("-");
    };
    // arg fills the lowest-numbered placeholder left, so %11 is filled last while its line still
    // prints sixth.
    return QStringLiteral("end:            %1\n"
                          "duration:       %2 (%3 s)\n"
                          "readings:       %4\n"
                          "replies missed: %5\n"
                          "not replies:    %6\n"
                          "not written:    %11\n"
                          "capacity:       %7 Ah\n"
                          "energy:         %8 Wh\n"
                          "min voltage:    %9\n"
                          "max voltage:    %10\n")
        .arg(end, ElapsedText(s.duration), Thousandths(s.duration.count()))
        .arg(tally.Readings())
        .arg(tally.RepliesMissed())
        .arg(s.dropped)
        .arg(Fixed(tally.AmpHours(), 6), Fixed(tally.WattHours(), 5), volts(tally.MinMillivolts()),
             volts(tally.MaxMillivolts()))
        .arg(s.unwritten);
}

QString SummaryJson(const RunSummary& s, const run::Tally& tally) {
    const auto volts = [](const std::optional<std::int32_t>& mv) {
        // A run with no reading has no min or max, and the JSON then holds null rather than a
        // number.
        return mv ? QJsonValue(*mv / 1000.0) : QJsonValue(QJsonValue::Null);
    };
    QJsonObject o{
        {QStringLiteral("end"), run::EndReasonName(s.reason)},
        {QStringLiteral("exit_status"), ExitStatusFor(s)},
        {QStringLiteral("duration_s"), s.duration.count() / 1000.0},
        {QStringLiteral("readings"), qint64(tally.Readings())},
        {QStringLiteral("replies_missed"), qint64(tally.RepliesMissed())},
        {QStringLiteral("blocks_dropped"), qint64(s.dropped)},
        {QStringLiteral("readings_unwritten"), qint64(s.unwritten)},
        {QStringLiteral("ah"), tally.AmpHours()},
        {QStringLiteral("wh"), tally.WattHours()},
        {QStringLiteral("min_volts"), volts(tally.MinMillivolts())},
        {QStringLiteral("max_volts"), volts(tally.MaxMillivolts())},
    };
    if (!s.detail.isEmpty()) o.insert(QStringLiteral("detail"), s.detail);
    // The compact form keeps the summary on one line, and the newline ends it.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + u'\n';
}

} // namespace cli
