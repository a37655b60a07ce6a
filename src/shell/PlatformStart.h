#pragma once

#include <QtGlobal>

// Watches the application object's construction, where Qt connects to the display. Qt ends the
// process with abort() when no platform plugin can start (a DISPLAY whose server is gone, a
// Wayland socket that refuses): while this object lives, that becomes one line on standard
// error naming the cause and exit status 1. Messages of a successful start pass on unchanged.
class PlatformStart {
public:
    PlatformStart();
    ~PlatformStart();
    PlatformStart(const PlatformStart&) = delete;
    PlatformStart& operator=(const PlatformStart&) = delete;

private:
    QtMessageHandler previous_;
};
