/*
 * Checks, normalises and converts run labels. A label is held only under a key that LabelKeys
 * lists. TakeLabel parses a "key=value" assignment, checks it with CheckLabel, normalises it with
 * NormalLabel and then inserts the value, or removes the key when the value is empty. LabelsJson
 * and LabelsFromJson carry the labels as a JSON object, and LabelsText gives them as one line of
 * text.
 */
#include "run/Labels.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace run {

namespace {

constexpr int kMaxValue = 200;
constexpr int kMaxNote = 1000;

} // namespace

const QStringList& LabelKeys() {
    static const QStringList keys = {QStringLiteral("device"),  QStringLiteral("cell"),
                                     QStringLiteral("batch"),   QStringLiteral("operator"),
                                     QStringLiteral("profile"), QStringLiteral("cycle"),
                                     QStringLiteral("note")};
    return keys;
}

QString CheckLabel(const QString& key, const QString& value) {
    if (!LabelKeys().contains(key))
        return QStringLiteral("label '%1': expected one of %2")
            .arg(key, LabelKeys().join(QStringLiteral(", ")));
    const QString v = value.trimmed();
    // The key is compared exactly, so a caller must pass it already lowercased, as TakeLabel does.
    const int most = key == u"note" ? kMaxNote : kMaxValue;
    if (v.size() > most)
        return QStringLiteral("label %1: at most %2 characters").arg(key).arg(most);
    // The trimmed value is checked, so blanks or line breaks at either end are allowed and
    // dropped, but not those inside the value.
    for (const QChar c : v)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return QStringLiteral("label %1: no control characters or line breaks").arg(key);
    if (key == u"cycle" && !v.isEmpty()) {
        // One to nine digits, which bounds a cycle at 999999999. An empty cycle passes because it
        // means the key is removed.
        static const QRegularExpression whole(QStringLiteral("^[0-9]{1,9}$"));
        if (!whole.match(v).hasMatch())
            return QStringLiteral("label cycle '%1': expected a whole number 0 to 999999999")
                .arg(v);
    }
    return {};
}

QString NormalLabel(const QString& key, const QString& value) {
    const QString v = value.trimmed();
    // This relies on CheckLabel having passed: nine digits always fit in a long long. For example,
    // "014" becomes "14".
    if (key == u"cycle" && !v.isEmpty()) return QString::number(v.toLongLong());
    return v;
}

QString TakeLabel(const QString& assignment, Labels* labels) {
    const qsizetype eq = assignment.indexOf(u'=');
    // A result of -1 means there is no '=', and 0 means an empty key, as in "=B7".
    if (eq <= 0)
        return QStringLiteral("label '%1': expected KEY=VALUE, KEY one of %2")
            .arg(assignment, LabelKeys().join(QStringLiteral(", ")));
    // The key is trimmed and lowercased, so " Cell =B7" sets cell. The value is trimmed later by
    // CheckLabel and NormalLabel.
    const QString key = assignment.left(eq).trimmed().toLower();
    const QString value = assignment.mid(eq + 1);
    if (const QString why = CheckLabel(key, value); !why.isEmpty()) return why;
    const QString kept = NormalLabel(key, value);
    if (kept.isEmpty())
        labels->remove(key);
    else
        labels->insert(key, kept);
    return {};
}

QByteArray LabelsJson(const Labels& labels) {
    QJsonObject o;
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        o.insert(it.key(), it.value());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Labels> LabelsFromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    Labels out;
    const QJsonObject o = doc.object();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        if (LabelKeys().contains(it.key()) && it.value().isString() &&
            !it.value().toString().isEmpty())
            out.insert(it.key(), it.value().toString());
    return out;
}

QString LabelsText(const Labels& labels) {
    QStringList parts;
    for (const QString& key : LabelKeys()) {
        if (!labels.contains(key)) continue;
        QString v = labels.value(key);
        if (v.contains(u' ') || v.contains(u'"'))
            v = u'"' + v.replace(u'"', QStringLiteral("\\\"")) + u'"';
        parts << key + u'=' + v;
    }
    return parts.join(u' ');
}

} // namespace run
