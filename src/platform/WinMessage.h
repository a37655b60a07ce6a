#pragma once

#include <QByteArray>
#include <QEvent>
#include <QtGlobal>

// Registered window messages: the same name gives the same id for the life of the process,
// shared by the program and the serial library. Returns 0 when no id can be had (empty name,
// or Qt's event-type space exhausted).
unsigned RegisterWindowMessageA(const char* name);

// A registered message posted to a window. It owns the bytes it points to, so lParam stays
// valid for as long as the handling of the message runs. It also tells when its bytes arrived
// (platform::MonotonicMs() of the last byte; by default, when the message was made), so that a
// message handled late still dates them right.
class TWinMessage : public QEvent {
public:
    TWinMessage(unsigned message, QByteArray bytes);
    TWinMessage(unsigned message, QByteArray bytes, qint64 arrivedMs);
    qint64 ArrivedMs() const { return arrivedMs_; }
    unsigned Message() const { return static_cast<unsigned>(type()); }
    qintptr WParam() const { return bytes_.size(); }
    const unsigned char* LParam() const {
        return reinterpret_cast<const unsigned char*>(bytes_.constData());
    }

private:
    QByteArray bytes_;
    qint64 arrivedMs_;
};
