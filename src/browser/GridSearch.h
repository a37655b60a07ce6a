#pragma once

#include "browser/GridFind.h"
#include "records/ShownTexts.h"

class QWidget;
class TADOConnection;
class TLogSnapshot;
class TReadingsModel;
class TRowNumberDelegate;
namespace records {
class JobProgress;
}

namespace browser {

// FindNext over the rows of a snapshot, read in one pass through one statement on
// `connection` (a worker's own): the cells as the grid shows them, columns by their fields
// (`fields`, -1 for none) and kinds; the `numbered` ones show the running row number. Raises
// EDatabaseError, or records::Cancelled once `progress` is asked to stop.
CellPos FindInLog(const FindRequest& request, const TLogSnapshot& snapshot, int rowCount,
                  const QList<int>& columns, CellPos from, const QList<int>& fields,
                  const QList<records::ShownTexts::Kind>& kinds, const QList<bool>& numbered,
                  const records::ShownTexts& shown, TADOConnection& connection,
                  records::JobProgress& progress);

// A find over the rows the records grid shows, run on a worker thread with a connection of its
// own: a text no cell holds makes it look at every cell of the log, which takes seconds on a
// long one, and the poll must go on meanwhile. It looks at what the cells show (the running
// number in the ID column, else the value as the grid shows it). `window` takes no input while it
// looks; after about a second a box over it shows how far the search is, with a Cancel that ends it
// without a match. Raises Exception when the log cannot be read.
Searcher SnapshotSearcher(QWidget* window, const TReadingsModel& model,
                          const TRowNumberDelegate& numbers);

} // namespace browser
