/*
 * Builds a station's topic names under a prefix, splits an incoming topic back into its station
 * and leaf, reads a command payload and quotes a payload so it fits in an event.
 */
#include "live/Topics.h"

namespace live {

Topics TopicsFor(const QString& prefix, const QString& station) {
    // For example, the prefix "lab" and the station "s1" give "lab/s1/status" through
    // "lab/s1/command".
    const QString base = prefix + u'/' + station + u'/';
    return Topics{base + QStringLiteral("status"), base + QStringLiteral("state"),
                  base + QStringLiteral("reading"), base + QStringLiteral("event"),
                  base + QStringLiteral("command")};
}

bool SplitStationTopic(const QString& prefix, const QString& topic, QString* station,
                       QString* leaf) {
    if (!topic.startsWith(prefix + u'/')) return false;
    const QString rest = topic.mid(prefix.size() + 1);
    const qsizetype slash = rest.indexOf(u'/');
    // Rejects an empty station (slash at 0), no slash at all (-1), a second slash and an empty
    // leaf: "lab/s1/state" gives "s1" and "state", while "lab/s1/a/b" gives false.
    if (slash <= 0 || rest.indexOf(u'/', slash + 1) >= 0 || slash == rest.size() - 1) return false;
    *station = rest.left(slash);
    *leaf = rest.mid(slash + 1);
    return true;
}

Command ClassifyCommand(const QByteArray& payload) {
    // Case and surrounding whitespace are ignored, so " OFF\n" is a stop too.
    return payload.trimmed().toLower() == "off" ? Command::Stop : Command::Ignored;
}

QString QuotePayload(const QByteArray& payload, int limit) {
    // At most four bytes per character are decoded, enough for `limit` characters in UTF-8. For
    // example, a 300-byte ASCII payload with a limit of 64 decodes 256 bytes, keeps 64 characters
    // and ends with "... (300 bytes)".
    QString text = QString::fromUtf8(payload.left(limit * 4));
    const bool cut = text.size() > limit || payload.size() > limit * 4;
    text.truncate(limit);
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) c = u'?';
    if (cut) text += QStringLiteral("... (%1 bytes)").arg(payload.size());
    return text;
}

} // namespace live
