#pragma once

#include <QtGlobal>
#include <memory>

// Watches the application object's construction, where Qt connects to the display. Qt ends the
// process with abort() when no platform plugin can start (a DISPLAY whose server is gone, a
// Wayland socket that refuses): while this object lives, that becomes one line on standard
// error naming the cause and exit status 1. Messages of a successful start pass on unchanged.
//
// A display server that takes the connection and never answers (a hung X server, a forwarding
// that stalls) would keep the construction waiting for ever, with nothing said: when it has not
// finished within AnswerWaitMs, the same one line names the display and the program exits with
// status 1. Nothing has been sent to the load by then.
class PlatformStart {
public:
    static constexpr int AnswerWaitMs = 6000;

    PlatformStart();
    ~PlatformStart();
    PlatformStart(const PlatformStart&) = delete;
    PlatformStart& operator=(const PlatformStart&) = delete;

private:
    QtMessageHandler previous_;
    struct Watchdog;
    std::unique_ptr<Watchdog> watchdog_;
};
