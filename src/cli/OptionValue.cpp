/*
 * Reads an option's value from "--name=value" or the next argument.
 */
#include "cli/OptionValue.h"

namespace cli {

bool TakeOptionValue(const QStringList& args, qsizetype* i, QString* name, QString* value) {
    // "--baud=9600" gives name "--baud" and value "9600".
    if (const qsizetype eq = name->indexOf(u'='); name->startsWith(QLatin1String("--")) && eq > 0) {
        *value = name->mid(eq + 1);
        *name = name->left(eq);
        return true;
    }
    if (*i + 1 >= args.size()) return false;
    *value = args[++*i];
    return true;
}

} // namespace cli
