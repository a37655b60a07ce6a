#pragma once

#include "cli/LogOptions.h"

#include <QString>
#include <functional>

class QPdfWriter;

namespace cli {

// Writes a PDF file whole or not at all: `paint` lays the pages out on the writer and gives the
// number it painted. A file that cannot be made is told with the system's reason.
bool WritePdf(const QString& path, const QString& title,
              const std::function<int(QPdfWriter&)>& paint, QString* error);

// `drenavo-cli export`: every reading of the log written as the records window exports it.
bool WriteExport(const LogOptions& options, QString* error);

// `drenavo-cli report`: the readings report, as the records window prints it, into a PDF file.
bool WriteReport(const LogOptions& options, QString* error);

} // namespace cli
