#include "PlatformStart.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {
struct Held {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<Held> held;

// The plugin's own words about the display come as a warning before the fatal message, which
// only says that no plugin could start.
void Watch(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        held.push_back({type, QByteArray(context.category), text});
        return;
    }
    QString cause = text.section(QLatin1Char('\n'), 0, 0);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        if (it->type == QtWarningMsg || it->type == QtCriticalMsg) {
            cause = it->text.section(QLatin1Char('\n'), 0, 0);
            break;
        }
    std::fprintf(stderr, "Drenavo: cannot show the window: %s\n", cause.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}
} // namespace

PlatformStart::PlatformStart() : previous_(qInstallMessageHandler(Watch)) {}

PlatformStart::~PlatformStart() {
    qInstallMessageHandler(previous_);
    std::vector<Held> messages = std::move(held);
    held.clear();
    for (const Held& m : messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        if (previous_ != nullptr)
            previous_(m.type, context, m.text);
        else
            qt_message_output(m.type, context, m.text);
    }
}
