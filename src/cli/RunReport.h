#pragma once

#include "run/Events.h"
#include "run/Tally.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdint>

// The texts a command-line run writes: CSV rows, the live status line and the end summary.
// Numbers use '.' as the decimal point whatever the locale, so that other tools read them.
namespace cli {

// 0 duration reached, signal or remote stop, 2 protection stop, 3 line lost; 1 for an end a
// command-line run never takes (an error).
int ExitStatusFor(run::EndReason reason);
// Readings that were received and are not in the log at the end (written neither at once nor
// within the end's wait).
constexpr int UnwrittenExitStatus = 4;

QString CsvHeader();
// time (ISO 8601 local time with milliseconds), elapsed seconds, volts, amps, watts, Ah, Wh.
QString CsvRow(const QDateTime& at, std::chrono::milliseconds elapsed, std::uint16_t milliamps,
               std::int32_t millivolts, std::uint16_t deciwatts, const run::Tally& tally);

// elapsed, V, A, W (as the window shows them), Ah, Wh, readings and replies missed.
QString StatusLine(std::chrono::milliseconds elapsed, const QString& voltageText,
                   const QString& currentText, const QString& powerText, const run::Tally& tally);

struct RunSummary {
    run::EndReason reason = run::EndReason::Duration;
    QString detail; // e.g. the signal's name, or the protection's count
    std::chrono::milliseconds duration{0};
    std::int64_t dropped = 0;   // blocks the line dropped as no reply
    std::int64_t unwritten = 0; // readings received but not in the log
};
// As ExitStatusFor the end, except that a run that leaves readings unwritten exits
// UnwrittenExitStatus whatever its end (the summary still names the end); an error stays 1.
// The JSON names the end as every follower of runs does (run::EndReasonName).
int ExitStatusFor(const RunSummary& summary);
QString SummaryText(const RunSummary& summary, const run::Tally& tally);
QString SummaryJson(const RunSummary& summary, const run::Tally& tally);

} // namespace cli
