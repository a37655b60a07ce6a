#pragma once

#include <QStringList>

namespace cli {

// drenavo-cli off: "Load OFF" and "Self Control" on the port, through the serial library.
// Returns the exit status.
int OffCommand(const QStringList& args);

} // namespace cli
