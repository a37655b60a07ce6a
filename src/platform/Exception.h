#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The run time's base error: carries the text that the error report shows.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const char* what() const noexcept override { return utf8_.constData(); }
    const QString& Message() const { return message_; }

private:
    QString message_;
    QByteArray utf8_;
};
