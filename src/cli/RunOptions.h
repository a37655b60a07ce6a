#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

namespace cli {

// What `drenavo-cli run` was asked to do. Line settings and the poll interval default to what
// the window's settings dialog proposes; the protection to the window's minimum and allowance.
struct RunOptions {
    QString device;  // --port PATH
    int comPort = 0; // --com N; 0 when the device was named outright
    int baud = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;
    int intervalMs = 200; // as asked; the poll runs at the line's floor when that is longer
    double minVoltage = 0.01;
    std::int64_t protectMs = 299'000;
    std::optional<std::chrono::milliseconds> duration;
    std::chrono::milliseconds lineTimeout{10'000};
    QString dbPath; // empty: the usual log
    bool noLog = false;
    // The serial library's check of each reply by its start and checksum bytes; off for a load
    // that does not fill them. Unset: the setting decides.
    std::optional<bool> replyCheck;
    // The guard's stall window (--guard-stall); unset: guard_stall_s in [serial], else none.
    std::optional<std::chrono::milliseconds> guardStall;
    QString csvPath; // empty: no CSV; "-": standard output
    std::chrono::milliseconds statusEvery{60'000};
    bool json = false;
    bool help = false;
    // --label KEY=VALUE as given (checked), applied in order over the [lab] label_* defaults.
    QStringList labels;
    // The station's and the central store's options as given (lab::TakeRunOption), applied over
    // the [lab] settings when the run starts (followers::ApplyRunOptions); the station's name
    // is the broker's too.
    QStringList labArgs;
    // The lab's broker options as given (name, value, name, value...), checked here and applied
    // over the [lab] settings when the run starts.
    QStringList brokerOptions;
};

struct ParsedRun {
    std::optional<RunOptions> options;
    QString error; // one line naming the option and what is wrong with it
};

// The arguments after "run". Line settings are checked as the serial library checks them, so a
// bad one is refused here, before anything is opened.
ParsedRun ParseRunOptions(const QStringList& args);

QString RunUsage();
// The lines of the usage texts that tell the port and line options (run and off share them).
QString PortOptionsUsage();

} // namespace cli
