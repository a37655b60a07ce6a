#pragma once

#include "cli/LogOptions.h"

#include <QString>
#include <QStringList>

// The lab commands of drenavo-cli that work on the central store. Each prints its result to
// stdout and a failure as one line on stderr, and gives the exit status.
namespace cli {

// `drenavo-cli central init ...`
int CentralCommand(const QStringList& args);
// `drenavo-cli runs ...`
int RunsCommand(const QStringList& args);
// `drenavo-cli export --central --run ID -o FILE`: a central run written with the same
// writers as the log's export (csv, xlsx, xls) or as the readings report (pdf).
bool WriteCentralExport(const LogOptions& options, QString* error);

// Whether the command line asks for a PDF, which is laid out with fonts and so takes a GUI
// application (without a display): the report, or an export to PDF.
bool NeedsFonts(int argc, char** argv);

} // namespace cli
