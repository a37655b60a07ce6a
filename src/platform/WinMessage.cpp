/*
 * Gives each message name one Qt event type for the whole process, and builds events that carry
 * bytes and their arrival time.
 */
#include "platform/WinMessage.h"

#include "platform/Clock.h"

#include <QHash>
#include <QMutex>

unsigned RegisterWindowMessageA(const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    static QMutex mutex;
    static QHash<QByteArray, unsigned> ids;
    QMutexLocker lock(&mutex);
    const QByteArray key(name);
    auto it = ids.constFind(key);
    if (it != ids.constEnd()) return *it;
    // Each new name takes a fresh type from Qt. A negative value means none is left, and then 0 is
    // returned and nothing is cached.
    const int id = QEvent::registerEventType();
    if (id < 0) return 0;
    ids.insert(key, static_cast<unsigned>(id));
    return static_cast<unsigned>(id);
}

TWinMessage::TWinMessage(unsigned message, QByteArray bytes)
    : TWinMessage(message, std::move(bytes), platform::MonotonicMs()) {}

TWinMessage::TWinMessage(unsigned message, QByteArray bytes, qint64 arrivedMs)
    : QEvent(static_cast<QEvent::Type>(message)), bytes_(std::move(bytes)), arrivedMs_(arrivedMs) {}
