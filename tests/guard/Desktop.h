#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class Spawned;

// A virtual X display of the test's own (Xvfb picks a free number) and the window driven the
// way tests/gui drives it, through xdotool. Available only where both are installed.
class Desktop {
public:
    Desktop();
    ~Desktop();
    // Empty when Xvfb or xdotool is missing or the display did not come up; then why() says so.
    QString display() const { return display_; }
    const QString& why() const { return why_; }

    // The id of a visible window titled exactly `title`, waiting at most timeoutMs (and no
    // longer than `owner` runs, when given); empty if none.
    QString waitWindow(const QString& title, int timeoutMs = 10000,
                       const Spawned* owner = nullptr) const;
    bool waitGone(const QString& title, int timeoutMs = 10000) const;
    void click(const QString& window, int x, int y) const;
    void key(const QString& window, const QString& key) const;

private:
    QString xdotool(const QStringList& args) const;

    std::unique_ptr<Spawned> xvfb_;
    QString display_;
    QString why_;
};
