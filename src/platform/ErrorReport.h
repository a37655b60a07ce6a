#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace platform {

// The application's title, used as the caption of its own boxes.
QString ApplicationTitle();

// The text the error report shows: the error's text with a period appended when its last
// character sorts after the period.
QString ErrorReportText(const QString& message);

// The application's standard error report: a modal box with the application's title, an
// error icon, an OK button and the error's text. The program goes on afterwards. `details`,
// when given, goes behind the box's "Show Details..." button.
void ShowErrorReport(const QString& message, const QString& details = QString());
void HandleException(const std::exception& error);

// Runs an event handler and sends any error that escapes it to the error report. Every handler
// the program connects runs through this, so no exception ever unwinds through the GUI library.
void RunGuarded(const std::function<void()>& handler);

// A slot that runs object->*handler through RunGuarded, for connecting signals to handlers.
template <typename T> auto Guarded(T* object, void (T::*handler)()) {
    return [object, handler] { RunGuarded([object, handler] { (object->*handler)(); }); };
}

} // namespace platform
