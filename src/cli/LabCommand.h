#pragma once

#include <QStringList>

namespace cli {

// drenavo-cli lab: every station of the lab, live from the broker, as a table in the terminal
// (or, with --once, once; with --json, as JSON). Returns the exit status.
int LabCommand(const QStringList& args);

QString LabUsage();

} // namespace cli
