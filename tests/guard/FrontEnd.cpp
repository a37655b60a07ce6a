/*
 * Starts one front end against a LoadLine and brings it to steady polling, watching the frames the
 * load receives to confirm each step has landed. The command-line front end gets the line's path
 * and a 100 ms interval. The window is started on the Desktop's display and then clicked through
 * Setting, PC Control and Load ON at fixed coordinates. Output and error go to files in the
 * trial's directory, and a failed step leaves its reason in why().
 */
#include "FrontEnd.h"

#include "Desktop.h"
#include "LoadLine.h"

#include <QFile>
#include <QProcess>

namespace {

// The main window's buttons: the toolbar's speed buttons and the control buttons below the
// 44 high toolbar, as tests/gui/orderly_ends.sh finds them.
constexpr int kSettingX = 7 + 43, kCloseX = 268 + 43, kToolbarY = 22;
// For example, kPcY = 44 + 232 + 15 = 291 and kOffY = 485, all at x 599.
constexpr int kControlX = 599, kPcY = 44 + 232 + 15, kOnY = 44 + 361 + 15, kOffY = 44 + 426 + 15;

// Counts the frames from index `from` on whose bytes equal `which` exactly.
int Count(const QList<LoadLine::Frame>& frames, const QByteArray& which, qsizetype from = 0) {
    int n = 0;
    for (qsizetype i = from; i < frames.size(); ++i)
        n += frames[i].bytes == which;
    return n;
}

// The number of status requests after the last "input on".
int PolledSinceOn(const QList<LoadLine::Frame>& frames) {
    // Keeps the index of the last Control(3); for example, M3 REQ M3 REQ REQ gives 2. With no
    // Control(3) at all the result is 0, so requests never count as polling without it.
    qsizetype on = -1;
    for (qsizetype i = 0; i < frames.size(); ++i)
        if (frames[i].bytes == LoadLine::Control(3)) on = i;
    return on < 0 ? 0 : Count(frames, LoadLine::Request(), on + 1);
}

} // namespace

QString FrontEnd::CliProgram() {
    return QStringLiteral(DRENAVO_CLI_PROGRAM);
}
QString FrontEnd::WindowProgram() {
    return QStringLiteral(DRENAVO_WINDOW_PROGRAM);
}
QString FrontEnd::MkdbProgram() {
    return QStringLiteral(DRENAVO_MKDB_PROGRAM);
}

FrontEnd::FrontEnd(Kind kind, const Desktop* desktop, LoadLine& line, const QString& dir)
    : kind_(kind), desktop_(desktop), line_(line), dir_(dir) {}

QString FrontEnd::errText() const {
    return ReadText(errPath());
}

bool FrontEnd::start(const Options& options) {
    const QString settings = dir_ + QStringLiteral("/settings.conf");
    {
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        // Writes one setting per line with a trailing newline; an empty list writes a lone
        // newline.
        file.write((options.settings.join(u'\n') + u'\n').toUtf8());
    }
    QStringList env = options.env;
    env << QStringLiteral("DRENAVO_SETTINGS=") + settings;
    // At least three status requests after the last Control(3) count as polling.
    const auto polling = [](const QList<LoadLine::Frame>& f) { return PolledSinceOn(f) >= 3; };

    if (kind_ == Kind::Cli) {
        const QStringList args =
            QStringList{
                QStringLiteral("run"),      QStringLiteral("--port"),     line_.link(),
                QStringLiteral("--no-log"), QStringLiteral("--interval"), QStringLiteral("100")} +
            options.cliArgs;
        if (!process_.start(CliProgram(), args, env, dir_ + "/out.txt", errPath())) {
            why_ = QStringLiteral("drenavo-cli did not start");
            return false;
        }
        if (!line_.waitFor(polling, 15000)) {
            why_ = QStringLiteral("drenavo-cli did not poll: ") + errText();
            return false;
        }
        return true;
    }

    if (desktop_ == nullptr || desktop_->display().isEmpty()) {
        why_ = QStringLiteral("no display");
        return false;
    }
    const QString log = dir_ + QStringLiteral("/log.mdb");
    // The database is made only once per directory, and later starts reuse it.
    if (!QFile::exists(log) && QProcess::execute(MkdbProgram(), {log}) != 0) {
        why_ = QStringLiteral("drenavo-mkdb failed");
        return false;
    }
    env << QStringLiteral("DISPLAY=") + desktop_->display() << QStringLiteral("QT_QPA_PLATFORM=xcb")
        << QStringLiteral("DRENAVO_COM1=") + line_.link();
    for (int attempt = 1;; ++attempt) {
        if (!process_.start(WindowProgram(), {QStringLiteral("--db"), log}, env, dir_ + "/out.txt",
                            errPath())) {
            why_ = QStringLiteral("Drenavo did not start");
            return false;
        }
        // Passing the process lets the wait end as soon as the program dies, rather than running
        // the full 20 s.
        window_ = desktop_->waitWindow(QStringLiteral("DrenavoForm"), 20000, &process_);
        if (!window_.isEmpty()) break;
        // Xvfb on a busy machine turns a connection away now and then (plain xdpyinfo too); the
        // program says so and ends. That is no part of what is tested here: start it again.
        if (attempt < 3 && !process_.running() &&
            errText().contains(QLatin1String("could not connect to display"))) {
            // Clears the ended process before starting it again; on the third attempt a failure is
            // final.
            process_.reset();
            continue;
        }
        why_ = QStringLiteral("no main window: ") + errText();
        return false;
    }
    desktop_->click(window_, kSettingX, kToolbarY);
    const QString dialog = desktop_->waitWindow(QStringLiteral("Com Setting"));
    if (dialog.isEmpty()) {
        why_ = QStringLiteral("no settings dialog");
        return false;
    }
    desktop_->key(dialog, QStringLiteral("Return"));
    desktop_->waitGone(QStringLiteral("Com Setting"));
    // Counted before the click, so a Control(2) already on the line does not satisfy the wait.
    const int m2Before = Count(line_.frames(), LoadLine::Control(2));
    desktop_->click(window_, kControlX, kPcY);
    if (!line_.waitFor([&](const auto& f) { return Count(f, LoadLine::Control(2)) > m2Before; },
                       10000)) {
        why_ = QStringLiteral("\"PC Control\" did not reach the load");
        return false;
    }
    if (!options.loadOn) return true;
    desktop_->click(window_, kControlX, kOnY);
    if (!line_.waitFor(polling, 15000)) {
        why_ = QStringLiteral("the window did not poll after \"Load ON\"");
        return false;
    }
    return true;
}

void FrontEnd::pressLoadOff() {
    // Without a desktop there is no window, so these presses do nothing.
    if (desktop_ != nullptr) desktop_->click(window_, kControlX, kOffY);
}

void FrontEnd::pressClose() {
    if (desktop_ != nullptr) desktop_->click(window_, kCloseX, kToolbarY);
}
