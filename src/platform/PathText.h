#pragma once

#include <QString>

namespace platform {

// A path as it appears inside a one-line message: in double quotes, with a backslash, a double
// quote and every control character (a newline, a tab, an escape) written as an escape (\\, \",
// \n, \t, \x1b), so that a file name can neither split the line nor pass for the message's own
// words. An empty path reads "".
QString QuotedPath(const QString& path);

} // namespace platform
