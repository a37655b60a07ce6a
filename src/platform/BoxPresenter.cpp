/*
 * Keeps one process-wide presenter in a function-local static that SetBoxPresenter swaps, and
 * sends every box through it. With no presenter installed, PresentBox prints the box as one line
 * on stderr instead.
 */
#include "platform/BoxPresenter.h"

#include <cstdio>

namespace platform {

namespace {
// A function-local static is built on first use, so a box raised before main or from another
// file's static setup still finds a presenter slot.
BoxPresenter& Current() {
    static BoxPresenter presenter;
    return presenter;
}
} // namespace

BoxPresenter SetBoxPresenter(BoxPresenter presenter) {
    // The old presenter is moved out before the new one is assigned, so the caller gets back
    // exactly what was installed and can restore it later.
    BoxPresenter previous = std::move(Current());
    Current() = std::move(presenter);
    return previous;
}

QString BoxLine(const BoxRequest& request) {
    QString line = request.caption + QStringLiteral(": ") + request.text;
    if (!request.details.isEmpty()) line += QStringLiteral(" (") + request.details + u')';
    // Newlines become blanks so the box stays on one stderr line: caption "Warning", text "Port
    // gone\nRetry" gives "Warning: Port gone Retry".
    return line.replace(u'\n', u' ');
}

bool PresentBox(const BoxRequest& request) {
    if (Current()) return Current()(request);
    std::fprintf(stderr, "%s\n", qPrintable(BoxLine(request)));
    // Without a presenter, a Question counts as answered No (false); every other kind gives true.
    return request.kind != BoxKind::Question;
}

} // namespace platform
