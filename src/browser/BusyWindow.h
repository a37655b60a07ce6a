#pragma once

class QWidget;

namespace browser {

// While it lives, the window takes no input and the pointer shows that the program is busy:
// for work that runs beside the poll and serves events meanwhile, which must not be started
// again, or its window closed, before it has ended.
class BusyWindow {
public:
    explicit BusyWindow(QWidget* window);
    ~BusyWindow();
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

private:
    QWidget* window_;
};

} // namespace browser
