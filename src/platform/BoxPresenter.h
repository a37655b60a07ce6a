#pragma once

#include <QString>
#include <functional>

// How the program's boxes reach the user. The rules of what a box says (caption, text, kind)
// live here, free of any window system, so the store and the command line can use them; the
// windowed program shows them as modal message boxes (WidgetBoxes.h), a headless one writes
// them to stderr or turns them into its own error lines.
namespace platform {

enum class BoxKind {
    Plain,    // no icon, OK
    Warning,  // warning icon, a single "&Yes"
    Question, // Yes (default) and No
    Error,    // the application's error report: error icon, OK
};

struct BoxRequest {
    BoxKind kind = BoxKind::Plain;
    QString caption;
    QString text;
    QString details;
};

// Shows the box and gives true when a Question was answered Yes (true for the other kinds).
using BoxPresenter = std::function<bool(const BoxRequest&)>;

// Installs the presenter and gives back the one it replaces. An empty one restores the default,
// which writes "caption: text" (and the details) as one line on stderr and answers No to every
// question, so that nothing is cleared or overwritten without someone to ask.
BoxPresenter SetBoxPresenter(BoxPresenter presenter);

bool PresentBox(const BoxRequest& request);

// The default's line for a box.
QString BoxLine(const BoxRequest& request);

} // namespace platform
