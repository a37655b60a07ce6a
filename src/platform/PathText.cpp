/*
 * Wraps a path in double quotes and escapes, one character at a time, anything that could break
 * the line or blur where the quoted text ends.
 */
#include "platform/PathText.h"

namespace platform {

QString QuotedPath(const QString& path) {
    QString out;
    // Two extra characters for the quotes. Escapes can still grow the string beyond this.
    out.reserve(path.size() + 2);
    out += u'"';
    for (const QChar c : path) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // Other control characters (and the line and paragraph separators, which some
            // terminals and logs break on) as \xNN / \uNNNN.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else if (c.unicode() == 0x2028 || c.unicode() == 0x2029 || c.unicode() == 0x85)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    // An empty path reaches this point with only the opening quote, giving "".
    out += u'"';
    return out;
}

} // namespace platform
