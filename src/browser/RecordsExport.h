#pragma once

#include "records/ExportKinds.h"
#include "records/GridExport.h"

class QHeaderView;
class QWidget;
class TLogSnapshot;
class TReadingsModel;

namespace browser {

// The grid's visible columns in the order the operator sees them; the three readings marked.
QList<records::ExportColumn> VisibleColumns(const TReadingsModel& model, const QHeaderView& titles);

// Writes the rows of snapshot in the given columns to path, on a worker thread with a database
// connection of its own, with a progress box (and Cancel) when it takes over a second. False
// when the operator cancelled; nothing was written then. Raises EExportError when it failed; an
// earlier file of that name is kept in both cases.
bool ExportSnapshot(QWidget* parent, const TLogSnapshot& snapshot,
                    const QList<records::ExportColumn>& columns, const QString& path,
                    records::SheetFormat format);

// "Excel" once the file is chosen: the grid's rows and visible columns in the chosen format. A
// log too long for .xls is refused with a box that names the other entries, and nothing is
// written. Raises what ExportSnapshot raises.
void ExportGridRows(QWidget* parent, const TReadingsModel& model, const QHeaderView& titles,
                    const QString& path, records::SheetFormat format);

} // namespace browser
