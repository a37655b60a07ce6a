#pragma once

#include <QString>
#include <QStringList>

namespace cli {

// The value of the option at args[*i], given either as "--name=value" or as the next argument
// (then *i moves past it). *name is cut back to the option's name. False when the option needs a
// value and none follows.
bool TakeOptionValue(const QStringList& args, qsizetype* i, QString* name, QString* value);

} // namespace cli
