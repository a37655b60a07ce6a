#pragma once

#include <QApplication>

// The application object. Any error that escapes an event handler ends up in the standard
// error report, and the program goes on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
