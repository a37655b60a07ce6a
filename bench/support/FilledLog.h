#pragma once

#include <QString>

namespace benchsupport {

// Makes a log at `path` the way the program makes one, and fills it with `rows` readings in
// one statement. `values` gives a row's VolVal, CurVal, PowVal and TestDate as SQL over the row
// number `i` (0, 1, ...), which is also its ID. Ends the process when the log cannot be made.
void MakeFilledLog(const QString& path, int rows, const QString& values);

} // namespace benchsupport
