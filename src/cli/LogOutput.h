#pragma once

#include "LogOptions.h"

#include <QString>

namespace cli {

// `drenavo-cli export`: every reading of the log written as the records window exports it.
bool WriteExport(const LogOptions& options, QString* error);

// `drenavo-cli report`: the readings report, as the records window prints it, into a PDF file.
bool WriteReport(const LogOptions& options, QString* error);

} // namespace cli
