#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

class TADOConnection;
class TLogSnapshot;

namespace records {
class BandedReport;
struct LaidOutPage;
} // namespace records

// What the machine does for the same work without the program around it, measured in the same
// run as the program's exports and report: the figures each of them is held against.
namespace benchref {

// The rows of a log held in memory, so that a reference measures its writer alone.
struct MemoryRows {
    std::vector<double> numbers; // per row: ID, VolVal, CurVal, PowVal, the date's serial
    QByteArray texts;            // per row the five texts as logged, one after the other
    std::vector<int> ends;       // where each text ends in `texts`
    int count = 0;

    QByteArray Text(int row, int column) const;
};

// Reads the snapshot's rows through connection.
MemoryRows LoadRows(const TLogSnapshot& snapshot, TADOConnection& connection);

// The SQLCipher shell writing the rows up to lastRowId of the log at dbPath as CSV
// (`.mode csv`) into out: seconds, or a negative number when the shell is not installed.
double ShellDumpSeconds(const QString& dbPath, qint64 lastRowId, const QString& out);

// libxlsxwriter writing the same cells from memory in constant-memory mode: the titles, four
// numbers and a date cell per row. Seconds.
double XlsxFromMemorySeconds(const MemoryRows& rows, const QString& out);

// A bare QPainter on a QPdfWriter drawing the report's page texts at their places in their
// fonts, page after page (laid out beforehand), and nothing else. Seconds.
double BarePainterSeconds(const MemoryRows& rows, const records::BandedReport& layout,
                          const QList<records::LaidOutPage>& pages, const QString& out);

} // namespace benchref
