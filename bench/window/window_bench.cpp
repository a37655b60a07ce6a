// The records window driven as a user does: keys, clicks and scroll bar drags sent by xdotool to
// the real windows on an X display (window_bench.sh starts Xvfb and openbox), while the main
// window polls drenavo-loadsim every 200 ms. For each log size (default 1,000,000 and
// 10,000,000 rows) it prints, for the poll alone and then for each action (open, Ctrl+End,
// Ctrl+Home, a drag of the scroll bar to the middle, a resize, Ctrl+F without a match, the CSV
// and XLSX exports, the report to PDF, Clear): how long the action took to show its result, the
// longest gap between two status requests as the load saw them (loadsim's own record, stamped as
// its lines arrive), the window thread's longest stall (how late a 5 ms timer of that thread
// fired), and the memory it added and kept; and after each of Ctrl+F, the exports and the report,
// what the process still holds once the records window has closed, against before it first opened.
// The script of actions runs on a thread of its own and asks the window thread for what it
// needs to see; the window thread only serves its events, modal loops included.
// Usage: window_bench --loadsim PATH --work DIR [--logs DIR] [rows...]
// For a trace: WINDOW_BENCH_FINDS=N repeats Ctrl+F N times, and WINDOW_BENCH_GAP_AT prints where
// each action's longest gap began, in seconds on the monotonic clock, the clock of
// `perf record -k CLOCK_MONOTONIC`.
#include "FilledLog.h"
#include "browser/GridFind.h"
#include "browser/ReadingsGrid.h"
#include "browser/ReadingsModel.h"
#include "browser/ReportPreview.h"
#include "browser/TSerchRep.h"
#include "browser/TSerchfrm.h"
#include "comport/TfrmCom232.h"
#include "monitor/TDrenavoForm.h"
#include "platform/FreedMemory.h"
#include "shell/TApplication.h"
#include "shell/TStartup.h"
#include "store/DataModdulADO.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// drenavo-loadsim as a child, telling every frame it gets on its standard error with the moment
// it read it; the status requests are taken at those moments.
class LoadSim {
public:
    LoadSim(const QString& program, const QString& link) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) qFatal("no pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipeFds[1], STDERR_FILENO);
            ::close(pipeFds[0]);
            const QByteArray p = QFile::encodeName(program), l = QFile::encodeName(link);
            ::execl(p.constData(), p.constData(), "--link", l.constData(), "--verbose", "--stamped",
                    "--capacity-mah", "100000000", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        fd_ = pipeFds[0];
        reader_ = std::thread([this] {
            QByteArray line;
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
                const auto now = Clock::now();
                for (ssize_t i = 0; i < n; ++i) {
                    if (buffer[i] != '\n') {
                        line += buffer[i];
                        continue;
                    }
                    // "drenavo-loadsim: rx: AA 00 91 ... at S": a status request, read by the
                    // load at S on the monotonic clock this process shares. The load's own
                    // moment, not this line's: the line crosses a pipe into the process under
                    // test, whose threads the figures must not depend on.
                    if (line.contains(": rx: AA ") &&
                        line.mid(line.indexOf(": rx: AA ") + 9, 5).startsWith("00 91")) {
                        Clock::time_point at = now;
                        if (const qsizetype stamp = line.lastIndexOf(" at "); stamp > 0) {
                            bool ok = false;
                            const double seconds = line.mid(stamp + 4).toDouble(&ok);
                            if (ok)
                                at = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(seconds)));
                        }
                        const std::lock_guard lock(mutex_);
                        requests_.push_back(at);
                    }
                    line.clear();
                }
            }
        });
    }
    ~LoadSim() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        reader_.join();
        ::close(fd_);
    }
    // The longest gap between two requests that overlaps [from, to] (ms), and when it began;
    // a request still missing at `to` counts as a gap up to then.
    struct Gap {
        double ms = 0;
        Clock::time_point began{};
    };
    Gap LongestGap(Clock::time_point from, Clock::time_point to) {
        const std::lock_guard lock(mutex_);
        Gap longest;
        Clock::time_point before{};
        auto consider = [&](Clock::time_point at) {
            if (Ms(at - before) > longest.ms) longest = {Ms(at - before), before};
        };
        for (const auto& at : requests_) {
            if (before != Clock::time_point{} && at >= from && before <= to) consider(at);
            before = at;
        }
        if (before != Clock::time_point{} && before <= to) consider(to);
        return longest;
    }
    int Count() {
        const std::lock_guard lock(mutex_);
        return int(requests_.size());
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<Clock::time_point> requests_;
};

// How late a 5 ms timer of the window's thread fires: a late timer means the thread was busy.
class StallWatch : public QObject {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_.load(), Ms(now - last_) - 5);
            last_ = now;
        });
        last_ = Clock::now();
        timer_.start();
    }
    void Restart() {
        last_ = Clock::now();
        longest_ = 0;
    }
    double Longest() const { return longest_; }

private:
    QTimer timer_;
    Clock::time_point last_;
    std::atomic<double> longest_{0};
};

StallWatch* stalls = nullptr;

// Runs `work` on the window's thread and gives its result; waits for the thread to get to it.
template <typename Work> auto Gui(Work work) {
    decltype(work()) result{};
    QMetaObject::invokeMethod(
        qApp, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!Gui(done)) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Xdo(const QString& args) {
    const QByteArray command = "xdotool " + args.toLocal8Bit() + " >/dev/null 2>&1";
    if (std::system(command.constData()) != 0)
        std::printf("  (xdotool %s failed)\n", qPrintable(args));
}

long RssKb(const char* field = "VmRSS:") {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The process's private memory (its anonymous pages) when the records window first opened: the
// resident figure also counts pages of files the program maps (the icon theme's and the MIME
// database's caches, fonts), which the kernel takes back whenever it needs them.
long privateBefore = 0;

// What the C library's heap holds, over all its arenas: in use, and freed but kept.
QString HeapFigures() {
    const struct mallinfo2 heap = mallinfo2();
    return QStringLiteral(
               "(private memory %1 MB against before; heap: %2 MB in use, %3 MB freed and kept)")
        .arg((RssKb("RssAnon:") - privateBefore) / 1024.0, 0, 'f', 1)
        .arg((heap.uordblks + heap.hblkhd) / 1048576.0, 0, 'f', 1)
        .arg(heap.fordblks / 1048576.0, 0, 'f', 1);
}

// Waits (at most ms) until no thread of this process has the given name.
bool WaitForNoThread(const QString& name, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        bool found = false;
        for (const QString& task :
             QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toUtf8())
                found = true;
        }
        if (!found) return true;
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

TSerchfrm* Records() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TSerchfrm*>(w); form != nullptr && form->isVisible())
            return form;
    return nullptr;
}

// The processor time the window's thread (the process's first) has used, in ms. schedstat
// counts nanoseconds; stat's clock ticks (10 ms) made a short action read over 100% busy.
double WindowThreadCpuMs() {
    QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(::getpid()));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // "time on a processor (ns)  time waiting for one (ns)  time slices".
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    return fields.isEmpty() ? 0 : fields[0].toDouble() / 1e6;
}

// The time the machine's processors were held back by the host they run on (a virtual
// machine's "steal"), over all processors, in ms: a poll gap or a stall that comes with a
// like amount is the host's, not the program's.
double StolenMs() {
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // "cpu  user nice system idle iowait irq softirq steal ...", in clock ticks.
    const QList<QByteArray> fields = f.readLine().simplified().split(' ');
    if (fields.size() < 9) return 0;
    return fields[8].toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct Phase {
    Clock::time_point start;
    long rss;
    double cpuMs;
    double stolenMs;
};

LoadSim* load = nullptr;

Phase Begin() {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Gui([] {
        stalls->Restart();
        return 0;
    });
    return {Clock::now(), RssKb(), WindowThreadCpuMs(), StolenMs()};
}

void End(const char* name, const Phase& phase, bool done, const char* what = "") {
    const auto end = Clock::now();
    const double stall = Gui([] { return stalls->Longest(); });
    const double took = Ms(end - phase.start);
    const double stolen = StolenMs() - phase.stolenMs;
    const LoadSim::Gap gap = load->LongestGap(phase.start, end);
    std::printf("  %-24s %9.1f ms %-14s longest poll gap %7.1f ms  window thread stalled "
                "%7.1f ms, busy %3.0f%%  memory %+7.1f MB%s\n",
                name, took, done ? what : "NOT SEEN", gap.ms, stall,
                took > 0 ? 100.0 * (WindowThreadCpuMs() - phase.cpuMs) / took : 0.0,
                (RssKb() - phase.rss) / 1024.0,
                stolen > 0 ? qPrintable(QStringLiteral("  stolen by the host %1 ms").arg(stolen))
                           : "");
    if (qEnvironmentVariableIsSet("WINDOW_BENCH_GAP_AT"))
        std::printf("     gap starts at %.6f\n",
                    std::chrono::duration<double>(gap.began.time_since_epoch()).count());
    std::fflush(stdout);
}

// The global rectangle of a widget's part, as "x y" of its middle.
QString Middle(QWidget* w, QRect r = {}) {
    if (r.isNull()) r = w->rect();
    const QPoint p = w->mapToGlobal(r.center());
    return QStringLiteral("%1 %2").arg(p.x()).arg(p.y());
}

QString logPath;

// The SQLCipher shell writing the same rows as CSV (`.mode csv`) at the nice value the
// program's jobs run at, beside the poll as they are: the figure the find and the CSV export are
// held against.
void ShellDump(const QString& work) {
    const QString script = work + QStringLiteral("/dump.sql");
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QStringLiteral("PRAGMA key='%1';\n.mode csv\n.output %2/dump.csv\nselect * from "
                           "Drenavo;\n")
                .arg(QString::fromLocal8Bit(qgetenv("DRENAVO_DB_PASSWORD")).isEmpty()
                         ? QStringLiteral("quilt")
                         : QString::fromLocal8Bit(qgetenv("DRENAVO_DB_PASSWORD")),
                     work)
                .toUtf8());
    f.close();
    const auto start = Clock::now();
    const QByteArray command = "nice -n 10 sqlcipher '" + QFile::encodeName(logPath) + "' < '" +
                               QFile::encodeName(script) + "' >/dev/null 2>&1";
    const int status = std::system(command.constData());
    std::printf("  %-24s %9.1f ms (the sqlcipher shell's CSV dump of the same rows%s)\n", "",
                Ms(Clock::now() - start), status == 0 ? "" : ", FAILED");
    QFile::remove(work + QStringLiteral("/dump.csv"));
    QFile::remove(script);
}

void Export(const char* name, const QString& path, int rows) {
    QFile::remove(path);
    Phase phase = Begin();
    Xdo(QStringLiteral("key alt+e"));
    const bool asked = WaitFor(
        [] {
            // Typed only once the dialog has the keyboard: on a busy machine the keys went to
            // the window below while the dialog was still being mapped.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr && dialog->isVisible() && dialog->isActiveWindow() &&
                   QApplication::focusWidget() != nullptr &&
                   dialog->isAncestorOf(QApplication::focusWidget());
        },
        20000);
    if (asked) {
        Xdo(QStringLiteral("type --delay 5 '%1'").arg(path));
        Xdo(QStringLiteral("key Return"));
    }
    const bool done =
        asked &&
        WaitFor(
            [&] { return QFile::exists(path) && QApplication::activeModalWidget() == Records(); },
            600000);
    End(name, phase, done, "file written");
    std::printf("  %-24s %lld bytes for %d rows\n", "", QFile(path).size(), rows);
    QFile::remove(path);
}

// Opens the records window (Alt+Q on the main window) and waits for its rows.
bool OpenRecords(int rows) {
    Xdo(QStringLiteral("key alt+q"));
    return WaitFor(
        [rows] { return Records() != nullptr && Records()->DataSourceGrid->TotalRows() >= rows; },
        120000);
}

// Closes the records window (Alt+C) and prints what the process still holds against `before`,
// the figure taken before the window first opened; then opens it again.
void ClosedAfter(const char* action, long before, int rows) {
    Xdo(QStringLiteral("key alt+c"));
    WaitFor([] { return Records() == nullptr; }, 20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::printf("  %-24s %+.1f MB resident after the window closed, after %s %s\n", "",
                (RssKb() - before) / 1024.0, action, qPrintable(HeapFigures()));
    std::fflush(stdout);
    OpenRecords(rows);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The report's preview (Alt+R), then, when `print`, every page of it printed to a PDF file from
// there, as the preview's print does once its dialog is answered.
void ReportToPdf(const QString& path, bool print) {
    QFile::remove(path);
    Phase phase = Begin();
    Xdo(QStringLiteral("key alt+r"));
    bool done = WaitFor(
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<ReportPreview*>(w) != nullptr && w->isVisible()) return true;
            return false;
        },
        60000);
    End("report preview (Alt+R)", phase, done, "first page");
    if (!done) return;
    if (!print) {
        Gui([] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<ReportPreview*>(w); p != nullptr && p->isVisible())
                    p->close();
            return 0;
        });
        WaitFor([] { return QApplication::activeModalWidget() == Records(); }, 20000);
        return;
    }
    phase = Begin();
    const int pages = Gui([path] {
        ReportPreview* preview = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<ReportPreview*>(w); p != nullptr && p->isVisible())
                preview = p;
        QPrinter* printer = preview->Printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        int printed = 0;
        try {
            printed = SerchRep->PrintReport(*printer, 0, INT_MAX, preview);
        } catch (const std::exception&) {
        }
        preview->close();
        return printed;
    });
    End("report to PDF", phase, pages > 0 && QFile::exists(path), "file written");
    std::printf("  %-24s %d pages, %lld bytes\n", "", pages, QFile(path).size());
    WaitFor([] { return QApplication::activeModalWidget() == Records(); }, 20000);
    QFile::remove(path);
}

void RecordsActions(int rows, const QString& work) {
    // Open: Alt+Q on the main window.
    const long before = RssKb();
    privateBefore = RssKb("RssAnon:");
    std::printf("  %-24s %.1f MB resident before the records window opens %s\n", "",
                before / 1024.0, qPrintable(HeapFigures()));
    Phase phase = Begin();
    Xdo(QStringLiteral("key alt+q"));
    bool done = WaitFor(
        [rows] { return Records() != nullptr && Records()->DataSourceGrid->TotalRows() >= rows; },
        120000);
    End("open (Alt+Q)", phase, done, "rows shown");
    if (!done) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Left open while the run goes on: what the window's thread spends on it unasked.
    phase = Begin();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    End("open, left alone 3 s", phase, true, "");

    // A click into the grid's first cell, then Ctrl+End and Ctrl+Home.
    const QString cell = Gui([] {
        TReadingsGrid* grid = Records()->DBGridEH;
        return Middle(grid->viewport(), grid->visualRect(grid->model()->index(0, 1)));
    });
    Xdo(QStringLiteral("mousemove %1 click 1").arg(cell));
    WaitFor([] { return Records()->DBGridEH->CurrentRow() == 0; }, 5000);
    phase = Begin();
    Xdo(QStringLiteral("key ctrl+End"));
    done = WaitFor(
        [] {
            TReadingsGrid* grid = Records()->DBGridEH;
            return grid->CurrentRow() == grid->TotalRows() - 1;
        },
        60000);
    End("Ctrl+End", phase, done, "last row");
    phase = Begin();
    Xdo(QStringLiteral("key ctrl+Home"));
    done = WaitFor([] { return Records()->DBGridEH->CurrentRow() == 0; }, 60000);
    End("Ctrl+Home", phase, done, "first row");

    // The scroll bar's slider dragged from the top to the middle of its groove.
    const QStringList drag = Gui([] {
        QScrollBar* bar = Records()->DBGridEH->RowBar();
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        const QRect slider = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                          QStyle::SC_ScrollBarSlider, bar);
        const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                          QStyle::SC_ScrollBarGroove, bar);
        const QPoint from = bar->mapToGlobal(slider.center());
        const QPoint to = bar->mapToGlobal(QPoint(slider.center().x(), groove.center().y()));
        return QStringList{QStringLiteral("%1 %2").arg(from.x()).arg(from.y()),
                           QStringLiteral("%1 %2").arg(to.x()).arg(to.y())};
    });
    phase = Begin();
    Xdo(QStringLiteral("mousemove %1 mousedown 1 mousemove %2 mouseup 1").arg(drag[0], drag[1]));
    done = WaitFor(
        [rows] {
            const int top = Records()->DBGridEH->TopRow();
            return top > rows / 3 && top < rows * 2 / 3;
        },
        60000);
    End("scroll bar to the middle", phase, done, "rows there");
    std::printf("  %-24s top row %d of %d\n", "", Gui([] { return Records()->DBGridEH->TopRow(); }),
                rows);

    // Resized to 1200 x 900.
    const int full = Gui([] { return Records()->DBGridEH->FullRows(); });
    const QString id = QString::number(Gui([] { return Records()->winId(); }));
    phase = Begin();
    Xdo(QStringLiteral("windowsize %1 1200 900").arg(id));
    done = WaitFor([full] { return Records()->DBGridEH->FullRows() != full; }, 20000);
    End("resize to 1200 x 900", phase, done, "more rows");

    // Closed and opened again: what the window kept after it was closed.
    Xdo(QStringLiteral("key alt+c"));
    WaitFor([] { return Records() == nullptr; }, 20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::printf("  %-24s %+.1f MB resident after the window closed, against before it opened "
                "%s\n",
                "", (RssKb() - before) / 1024.0, qPrintable(HeapFigures()));
    Xdo(QStringLiteral("key alt+q"));
    WaitFor(
        [rows] { return Records() != nullptr && Records()->DataSourceGrid->TotalRows() >= rows; },
        120000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    for (int findRound = 0; findRound < qMax(1, qEnvironmentVariableIntValue("WINDOW_BENCH_FINDS"));
         ++findRound) {
        // Ctrl+F, a text no cell holds, Enter.
        Xdo(QStringLiteral("mousemove %1 click 1").arg(cell));
        phase = Begin();
        Xdo(QStringLiteral("key ctrl+f"));
        done = WaitFor(
            [] {
                auto* find = Records()->findChild<TGridFindDialog*>();
                return find != nullptr && find->isVisible() && find->isActiveWindow();
            },
            20000);
        if (done) {
            Xdo(QStringLiteral("type --delay 5 'no such text'"));
            Xdo(QStringLiteral("key Return"));
            done = WaitFor(
                [] {
                    return Records()->findChild<TGridFindDialog*>()->Result->text() ==
                           QLatin1String("Text not found.");
                },
                900000);
        }
        End("Ctrl+F, no match", phase, done, "not found");
        if (findRound == 0) ShellDump(work);
        Gui([] {
            if (Records() != nullptr) Records()->findChild<TGridFindDialog*>()->close();
            return 0;
        });
    }

    ClosedAfter("Ctrl+F", before, rows);

    // Twice: what the first round leaves that the second does not add to is a cache made once
    // (the file dialog's, the printing's), not memory lost at each export.
    for (int round = 1; round <= 2; ++round) {
        std::printf("  round %d of the exports\n", round);
        // The file dialog alone, answered with Escape: what asking for a file name keeps apart
        // from what the export does.
        Xdo(QStringLiteral("key alt+e"));
        if (WaitFor(
                [] {
                    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                    return dialog != nullptr && dialog->isVisible() && dialog->isActiveWindow();
                },
                20000)) {
            Xdo(QStringLiteral("key Escape"));
            WaitFor([] { return QApplication::activeModalWidget() == Records(); }, 20000);
        }
        ClosedAfter("the file dialog alone", before, rows);
        Export("export CSV (Alt+E)", work + QStringLiteral("/log.csv"), rows);
        ClosedAfter("the CSV export", before, rows);
        if (rows <= 1048575) {
            Export("export XLSX (Alt+E)", work + QStringLiteral("/log.xlsx"), rows);
            ClosedAfter("the XLSX export", before, rows);
        }
        // Printed to PDF beside the window, as the preview's print does: some 80 s a million
        // rows here, so past a million only the preview unless asked for
        // (WINDOW_BENCH_REPORT_ROWS, the most rows to print), and then in the first round only.
        const int reportRows = qEnvironmentVariableIsSet("WINDOW_BENCH_REPORT_ROWS")
                                   ? qEnvironmentVariableIntValue("WINDOW_BENCH_REPORT_ROWS")
                                   : 1048575;
        const bool print = rows <= reportRows && (round == 1 || rows <= 1048575);
        ReportToPdf(work + QStringLiteral("/report.pdf"), print);
        ClosedAfter(print ? "the report to PDF" : "the report's preview", before, rows);
    }

    // Clear: Alt+L, Enter on the question's Yes; the second time on the emptied log, for what
    // a clear keeps once made.
    for (int round = 1; round <= 2; ++round) {
        const int shown = Gui([] { return Records()->DataSourceGrid->TotalRows(); });
        phase = Begin();
        Xdo(QStringLiteral("key alt+l"));
        done = WaitFor(
            [] {
                QWidget* box = QApplication::activeModalWidget();
                return box != nullptr && box != Records() && box->isActiveWindow();
            },
            20000);
        if (done) {
            Xdo(QStringLiteral("key Return"));
            done = WaitFor(
                [shown] {
                    TSerchfrm* w = Records();
                    return w->isEnabled() && QApplication::activeModalWidget() == w &&
                           (shown == 0 || w->DataSourceGrid->TotalRows() < shown);
                },
                600000);
        }
        End(round == 1 ? "Clear (Alt+L, Yes)" : "Clear again, empty log", phase, done,
            "log emptied");

        phase = Begin();
        Xdo(QStringLiteral("key alt+c"));
        done = WaitFor([] { return Records() == nullptr; }, 20000);
        End("close (Alt+C)", phase, done, "closed");
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::printf("  %-24s %+.1f MB resident after it closed again, exports and all %s\n", "",
                    (RssKb() - before) / 1024.0, qPrintable(HeapFigures()));
        // The rows a clear put aside are dropped beside the poll, after the window has closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(5000));
        std::printf("  %-24s %+.1f MB resident 5 s later %s\n", "", (RssKb() - before) / 1024.0,
                    qPrintable(HeapFigures()));
        // And once that drop has ended (minutes at ten million rows): what it held while it ran
        // was its own working memory, what stays after it is the program's.
        const auto dropStart = Clock::now();
        if (WaitForNoThread("records-job", 900000)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            std::printf("  %-24s %+.1f MB resident once the drop ended, %.0f s later %s\n", "",
                        (RssKb() - before) / 1024.0, Ms(Clock::now() - dropStart) / 1000,
                        qPrintable(HeapFigures()));
        }
        if (round == 1 && !OpenRecords(0)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

QString LogFor(const QString& logs, int rows) {
    const QString path = QStringLiteral("%1/rows-%2.mdb").arg(logs).arg(rows);
    if (!QFile::exists(path)) {
        const auto start = Clock::now();
        benchsupport::MakeFilledLog(
            path, rows,
            QStringLiteral("printf('%6.2f', 12.5 - i % 500 / 100.0), '1.25', "
                           "printf('%6.2f', 15.6 - i % 500 / 80.0), (1 + i / 86400 % 28) || "
                           "' Dec 2026 ' || printf('%02d:%02d:%02d', i / 3600 % 24, "
                           "i / 60 % 60, i % 60)"));
        std::printf("  made the log of %d rows in %.1f s\n", rows, Ms(Clock::now() - start) / 1000);
        // What making it took is the benchmark's, not the program's: given back before the
        // figures are taken.
        platform::GiveBackFreedMemory();
    }
    return path;
}

} // namespace

int main(int argc, char** argv) {
    // The program's own application: its boxes are the windows' boxes.
    TApplication app(argc, argv);
    QString loadsim, work, logs;
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--loadsim" && i + 1 < argc)
            loadsim = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--work" && i + 1 < argc)
            work = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--logs" && i + 1 < argc)
            logs = QString::fromLocal8Bit(argv[++i]);
        else
            sizes << atoi(argv[i]);
    }
    if (loadsim.isEmpty() || work.isEmpty()) {
        std::fprintf(stderr,
                     "usage: window_bench --loadsim PATH --work DIR [--logs DIR] [rows...]\n");
        return 2;
    }
    if (logs.isEmpty()) logs = work;
    QDir().mkpath(logs);
    if (sizes.isEmpty()) sizes = {1000000, 10000000};
    StallWatch watch;
    stalls = &watch;

    int status = 0;
    for (int rows : sizes) {
        std::printf("log of %d rows\n", rows);
        std::fflush(stdout);
        // A copy, so that Clear leaves the kept log as it was.
        const QString kept = LogFor(logs, rows);
        const QString path = work + QStringLiteral("/Drenavo.mdb");
        QFile::remove(path);
        if (!QFile::copy(kept, path)) qFatal("cannot copy %s", qPrintable(kept));
        // On the disk before the figures start: the system writes a copy this size back some
        // 30 s later, in the middle of the actions, and on a virtual machine the host may take
        // the processors for it.
        {
            const auto start = Clock::now();
            QFile copy(path);
            if (copy.open(QIODevice::ReadWrite)) ::fsync(copy.handle());
            std::printf("  the copy of the log written to disk in %.1f s\n",
                        Ms(Clock::now() - start) / 1000);
        }
        TDataModdulADO::SetDatabaseFile(path);
        logPath = path;
        const QString link = work + QStringLiteral("/com1");
        LoadSim sim(loadsim, link);
        load = &sim;
        for (int i = 0; i < 100 && !QFile::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qputenv("DRENAVO_COM1", QFile::encodeName(link));
        const long base = RssKb();
        TStartup startup;
        startup.CreateForms();
        DrenavoForm->show();
        if (!frmCom232->OpenPort(1, 9600, 8, 1, 0)) qFatal("cannot open the simulated load");
        DrenavoForm->TimerSend->setInterval(200);
        DrenavoForm->BtnPc->setEnabled(true);
        DrenavoForm->BtnPcClick();
        DrenavoForm->BtnOnClick();
        const WId main = DrenavoForm->winId();

        std::thread script([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            Xdo(QStringLiteral("windowactivate --sync %1").arg(main));
            // The first key the process receives loads the keyboard's compose table, some
            // 130 KB kept for the process's life, whatever window has the keyboard: one key that
            // does nothing on the main window first, so that the memory figures are the records
            // window's own.
            Xdo(QStringLiteral("key shift"));
            std::printf("  poll at 200 ms; resident %.1f MB with the log open\n", base / 1024.0);
            Phase phase = Begin();
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            End("poll alone, 3 s", phase, true, "");
            RecordsActions(rows, work);
            Gui([] {
                DrenavoForm->BtnOffClick();
                QCoreApplication::quit();
                return 0;
            });
        });
        status = QApplication::exec();
        script.join();
        startup.DestroyForms();
        load = nullptr;
        QFile::remove(path);
    }
    return status;
}
