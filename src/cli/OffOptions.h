#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

// What `drenavo-cli off` was asked to do: the port and its line settings, as `run` takes them.
struct OffOptions {
    QString device;  // --port PATH
    int comPort = 0; // --com N
    int baud = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;
    bool help = false;
};

struct ParsedOff {
    std::optional<OffOptions> options;
    QString error; // one line naming the option and what is wrong with it
};

// The arguments after "off".
ParsedOff ParseOffOptions(const QStringList& args);

QString OffUsage();

} // namespace cli
