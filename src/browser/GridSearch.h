#pragma once

#include "GridFind.h"

class QWidget;
class TReadingsModel;
class TRowNumberDelegate;

namespace browser {

// A find over the rows the records grid shows, run on a worker thread with a connection of its
// own: a text no cell holds makes it look at every cell of the log, which takes seconds on a
// long one, and the poll must go on meanwhile. It looks at what the cells show (the running
// number in the ID column, else the value as the grid shows it). `window` takes no input while it
// looks; after about a second a box over it shows how far the search is, with a Cancel that ends it
// without a match. Raises Exception when the log cannot be read.
Searcher SnapshotSearcher(QWidget* window, const TReadingsModel& model,
                          const TRowNumberDelegate& numbers);

} // namespace browser
