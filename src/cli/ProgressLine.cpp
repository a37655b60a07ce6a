#include "cli/ProgressLine.h"

#include "platform/Clock.h"

#include <QLocale>
#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

// Grouped the same whatever the desktop's language, so that scripts reading a captured
// terminal see one form.
QString Grouped(qint64 n) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return c.toString(n);
}

QString Clock(qint64 seconds) {
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString Taken(qint64 ms) {
    if (ms < 60'000) return QStringLiteral("%1 s").arg(double(ms) / 1000, 0, 'f', 1);
    return Clock((ms + 500) / 1000);
}

// Columns of the terminal on standard error; 0 when it cannot tell.
int TerminalWidth(std::FILE* out) {
    winsize size{};
    if (::ioctl(::fileno(out), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

} // namespace

QString ProgressText(qint64 done, qint64 total, qint64 elapsedMs, bool finished) {
    done = std::max<qint64>(done, 0);
    const double rate = elapsedMs > 0 ? double(done) * 1000 / double(elapsedMs) : 0;
    const QString rateText = QStringLiteral("%1 rows/s").arg(Grouped(qRound64(rate)));
    if (finished) {
        QString text = QStringLiteral("%1 rows in %2").arg(Grouped(done), Taken(elapsedMs));
        if (done > 0 && elapsedMs > 0) text += QStringLiteral(", ") + rateText;
        return text;
    }
    QStringList parts;
    if (total > 0) {
        total = std::max(total, done); // an estimate the work has passed
        parts << QStringLiteral("%1 of %2 rows").arg(Grouped(done), Grouped(total))
              << QStringLiteral("%1%").arg(done * 100 / total);
    } else {
        parts << QStringLiteral("%1 rows").arg(Grouped(done));
    }
    if (done > 0 && elapsedMs > 0) {
        parts << rateText;
        if (total > 0)
            parts << Clock(qint64((total - done) / rate + 0.999)) + QStringLiteral(" left");
    }
    return parts.join(QStringLiteral("  "));
}

bool ShowsProgress(bool quiet) {
    return !quiet && ::isatty(STDERR_FILENO) == 1;
}

ProgressLine::ProgressLine(bool show, qint64 total, std::FILE* out)
    : show_(show), total_(total), out_(out), startMs_(platform::MonotonicMs()) {
    if (show_) Draw(ProgressText(0, total_, 0, false), false);
}

ProgressLine::~ProgressLine() {
    if (open_) Clear();
}

void ProgressLine::Update(qint64 done) {
    if (!show_) return;
    const qint64 now = platform::MonotonicMs();
    if (drawnMs_ >= 0 && now - drawnMs_ < kRedrawMs) return;
    drawnMs_ = now;
    Draw(ProgressText(done, total_, now - startMs_, false), false);
}

void ProgressLine::Finish(qint64 done) {
    if (!show_) return;
    Draw(ProgressText(done, total_, platform::MonotonicMs() - startMs_, true), true);
}

void ProgressLine::Clear() {
    if (!show_ || !open_) return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    open_ = false;
}

void ProgressLine::Draw(const QString& text, bool end) {
    QByteArray line = text.toUtf8();
    // A line longer than the terminal would wrap, and the next one would not draw over it.
    const int width = TerminalWidth(out_);
    if (width > 1 && line.size() >= width) line.truncate(width - 1);
    // From the start of the line, and whatever a longer line before left cleared.
    std::fprintf(out_, "\r%s\x1b[K%s", line.constData(), end ? "\n" : "");
    std::fflush(out_);
    open_ = !end;
}

} // namespace cli
