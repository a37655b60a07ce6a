#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// What a run tested, in the words a battery lab files its runs under: the device under test, the
// cell or batch, who ran it, the test profile, the cycle number and a free note. Every follower
// of a run (the outbox, the central store, the broker's state, the command line) takes them as
// this one value, keyed by the names below.
namespace run {

using Labels = QMap<QString, QString>;

// device, cell, batch, operator, profile, cycle, note: the only keys a run carries.
const QStringList& LabelKeys();

// Empty when `value` may stand under `key`; otherwise one line saying what is wrong. A value is
// at most 200 characters (a note 1000) with no control characters; a cycle is a whole number
// 0 to 999999999.
QString CheckLabel(const QString& key, const QString& value);

// The value as it is kept: trimmed, and a cycle without leading zeros ("014" -> "14").
QString NormalLabel(const QString& key, const QString& value);

// "key=value" (as `--label` takes it) set into *labels; an empty value removes the key. Empty when
// accepted; otherwise what is wrong.
QString TakeLabel(const QString& assignment, Labels* labels);

// A JSON object of the labels, keys in order; "{}" when there are none.
QByteArray LabelsJson(const Labels& labels);
// The labels in a JSON object as LabelsJson writes it. Keys this program does not know and values
// that are no text are left out (a newer program's labels read by an older one); nothing when the
// text is no JSON object.
std::optional<Labels> LabelsFromJson(const QByteArray& json);

// "cell=B7-12 cycle=14", keys in LabelKeys order, a value with a blank in double quotes; empty
// when there are none.
QString LabelsText(const Labels& labels);

} // namespace run
