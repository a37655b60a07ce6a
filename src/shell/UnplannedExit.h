#pragma once

#include <functional>

// A last chance to leave the load safe when the process ends by exit() from inside the event
// loop instead of by the window's close. Qt's X11 platform does that when the display
// connection breaks: it prints "The X11 connection broke" and calls exit(1) on the GUI thread,
// so nothing after the event loop runs. The handler armed here runs from exit()'s own handlers
// on the thread that called exit(). Arming again replaces the handler; disarming makes exit()
// do nothing extra.
void ArmUnplannedExit(std::function<void()> handler);
void DisarmUnplannedExit();
