// Long logs in the records window while the main window polls a simulated load over a pty. For
// each log size (default 65,534 and 1,000,000 rows) it prints: the time to open the records
// window (rows shown) and to scroll to its end, a find through every cell, the time from
// "Report" to the first preview page, the PDF of the whole report, the CSV, XLSX and .xls
// exports, the memory each adds (peak) and keeps (after its window closed), and for each the
// longest gap between two status requests on the line and the replies logged meanwhile; then
// the same while another program holds the log's write lock and while other programs read the
// log, and last for "Clear". The PDF, CSV and XLSX figures stand beside what the machine does for
// the same work in the same run (a bare painter drawing the same texts, the SQLCipher shell's CSV
// dump of the same rows, libxlsxwriter writing the same cells from memory) and their ratio.
// All of it runs with the poll at 200 ms, and the records actions once more with the poll at the
// floor of a 38400-baud line.
// Usage: records_bench [--no-pdf] [--only PHASE] [rows...]   (QT_QPA_PLATFORM defaults to
// offscreen; --only runs the phases whose names begin with PHASE, e.g. "export CSV")
#include "FilledLog.h"
#include "PtyMaster.h"
#include "References.h"
#include "browser/GridFind.h"
#include "browser/PageView.h"
#include "browser/ReadingsGrid.h"
#include "browser/ReadingsModel.h"
#include "browser/RecordsExport.h"
#include "browser/ReportPreview.h"
#include "browser/TSerchRep.h"
#include "browser/TSerchfrm.h"
#include "comport/TComSet.h"
#include "comport/TfrmCom232.h"
#include "monitor/TDrenavoForm.h"
#include "platform/BoxPresenter.h"
#include "records/LogRows.h"
#include "records/ReadingsReport.h"
#include "run/Rules.h"
#include "shell/TStartup.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A status reply of 1.25 A at 12.50 V: above any minimum voltage, so the protection never
// stops the poll during the benchmark.
QByteArray HealthyReply() {
    QByteArray reply(26, '\0');
    reply[0] = char(0xAA);
    reply[2] = char(0x91);
    const quint16 milliamps = 1250;
    const quint32 millivolts = 12500;
    const quint16 deciwatts = 156;
    reply[3] = char(milliamps & 0xFF);
    reply[4] = char(milliamps >> 8);
    for (int i = 0; i < 4; ++i)
        reply[5 + i] = char((millivolts >> (8 * i)) & 0xFF);
    reply[9] = char(deciwatts & 0xFF);
    reply[10] = char(deciwatts >> 8);
    unsigned sum = 0;
    for (int i = 0; i < 25; ++i)
        sum += quint8(reply[i]);
    reply[25] = char(sum & 0xFF);
    return reply;
}

// The load's end of the line: answers every status request and notes when it came.
class Load {
public:
    explicit Load(PtyMaster& master) : master_(master) {
        thread_ = std::thread([this] {
            while (!stop_) {
                const QByteArray request = master_.read(26, 100);
                if (request.size() < 26 || quint8(request[2]) != 0x91) continue;
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(Clock::now());
                }
                master_.write(HealthyReply());
            }
        });
    }
    ~Load() {
        stop_ = true;
        thread_.join();
    }
    // The longest gap between two requests from `from` to `to`, counting the gap into the
    // window and out of it (ms).
    double LongestGap(Clock::time_point from, Clock::time_point to) {
        std::lock_guard lock(mutex_);
        double longest = 0;
        Clock::time_point before{};
        for (const auto& at : requests_) {
            if (before != Clock::time_point{} && at >= from && before <= to)
                longest = std::max(longest,
                                   std::chrono::duration<double, std::milli>(at - before).count());
            before = at;
        }
        // A request still missing at the end counts as a gap up to now.
        if (before != Clock::time_point{} && before <= to)
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        return longest;
    }

private:
    PtyMaster& master_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> requests_;
};

long StatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}
long RssMb() {
    return StatusKb("VmRSS:") / 1024;
}
long PeakMb() {
    return StatusKb("VmHWM:") / 1024;
}
void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Serves events for ms milliseconds, waiting for them as the program does (not spinning, which
// would take a processor from the work measured).
void Settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        Settle(5);
    }
    return true;
}

// A reading's values as SQL over its number i: the texts the program logs, a reading a second
// from 1 December 2026 on.
const char* const kReadingValues =
    "printf('%6.2f', 12.5 - i % 500 / 100.0), '1.25', printf('%6.2f', 15.6 - i % 500 / 80.0), "
    "(1 + i / 86400 % 28) || ' Dec 2026 ' || "
    "printf('%02d:%02d:%02d', i / 3600 % 24, i / 60 % 60, i % 60)";

QString MakeLog(const QString& folder, int rows) {
    const QString path = folder + QStringLiteral("/Table/Drenavo.mdb");
    benchsupport::MakeFilledLog(path, rows, QString::fromLatin1(kReadingValues));
    return path;
}

// Runs work on a thread of its own while this thread goes on serving the poll, as the program's
// own jobs run: the references are measured under the same conditions.
template <typename Work> auto Beside(Work work) {
    decltype(work()) result{};
    QEventLoop loop;
    std::thread thread([&] {
        // At the nice value the program's own jobs run at.
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
        result = work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    thread.join();
    return result;
}

// Time on the clock and processor time of the whole process, its children included: on a
// machine shared with other work the second tells the cost of the work itself.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

double CpuSeconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

template <typename Work> Cost Measure(Work work) {
    QElapsedTimer t;
    t.start();
    const double cpu = CpuSeconds();
    work();
    return {t.nsecsElapsed() / 1e9, CpuSeconds() - cpu};
}

// The processor time the poll itself takes per second, beside whatever else runs.
double pollCpuPerSecond = 0;

// Ours beside the reference: on the clock, and in processor time without what the poll took
// meanwhile (both ran beside it, ours often for longer).
void Compare(const Cost& ours, const char* reference, const Cost& theirs, bool available = true) {
    if (!available) {
        std::printf("  %-22s %-28s (not available)\n", "", reference);
        return;
    }
    const double ourWork = ours.cpu - pollCpuPerSecond * ours.wall;
    const double theirWork = theirs.cpu - pollCpuPerSecond * theirs.wall;
    std::printf("  %-22s %-28s %8.3f s  processor %.3f s; ours/reference %.2f on the clock, "
                "%.2f in processor time beyond the poll's (ours %.3f s, %.3f s)\n",
                "", reference, theirs.wall, theirWork, ours.wall / theirs.wall, ourWork / theirWork,
                ours.wall, ourWork);
    std::fflush(stdout);
}

// How late a 5 ms timer of the window's thread fires: a late timer means the thread was busy
// (or found no processor), which is what delays the poll's timer too.
class StallWatch {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            const double late = std::chrono::duration<double, std::milli>(now - last_).count() - 5;
            if (late > longest_) {
                longest_ = late;
                when_ = std::chrono::duration<double>(now - from_).count();
            }
            last_ = now;
        });
    }
    void Restart() {
        from_ = last_ = Clock::now();
        longest_ = 0;
        when_ = 0;
        timer_.start();
    }
    double Longest() const { return longest_; }
    double When() const { return when_; }

private:
    QTimer timer_;
    Clock::time_point from_;
    Clock::time_point last_;
    double longest_ = 0;
    double when_ = 0;
};

StallWatch* stalls = nullptr;

// Only the phases whose names begin with this run (all when empty).
QByteArray onlyPhase;
bool Runs(const char* name) {
    return onlyPhase.isEmpty() || QByteArray(name).startsWith(onlyPhase);
}

struct Phase {
    const char* name;
    Clock::time_point start;
    long rssBefore;
    int logged;
};

Phase Begin(const char* name) {
    Settle(300);
    ResetPeak();
    stalls->Restart();
    return {name, Clock::now(), RssMb(), DataModdulADO->ReadingCount()};
}

void End(Load& load, const Phase& phase, double seconds, const char* what, long retainedMb) {
    const auto end = Clock::now();
    std::printf("  %-22s %-28s %8.3f s  added %5ld MB  retained %5ld MB  longest poll gap %6.1f ms"
                "  replies logged %d  window thread late %.1f ms at %.1f s\n",
                phase.name, what, seconds, PeakMb() - phase.rssBefore, retainedMb,
                load.LongestGap(phase.start, end), DataModdulADO->ReadingCount() - phase.logged,
                stalls->Longest(), stalls->When());
    std::fflush(stdout);
}

// What one round of records actions needs: the log, its rows as the exports take them, and
// whether to print the references beside the figures.
struct Round {
    Load& load;
    QTemporaryDir& dir;
    const TLogSnapshot& snapshot;
    int rows;
    bool pdf;
    bool references;
};

void RecordsWindow(const Round& r) {
    Phase phase = Begin("records window");
    QElapsedTimer t;
    t.start();
    auto* window = new TSerchfrm(nullptr);
    window->show();
    WaitFor([&] { return window->DataSourceGrid->TotalRows() >= r.rows; }, 60000);
    const double open = t.elapsed() / 1000.0;
    QCoreApplication::processEvents();
    t.restart();
    window->DBGridEH->GoTo(window->DataSourceGrid->TotalRows() - 1, 1);
    window->DBGridEH->viewport()->repaint();
    const double end = t.elapsed() / 1000.0;
    Settle(500);
    const long peakRss = PeakMb();
    window->close();
    delete window;
    Settle(300);
    End(r.load, phase, open, "open (rows shown)", RssMb() - phase.rssBefore);
    std::printf("  %-22s %-28s %8.3f s  (peak resident %ld MB)\n", "", "scroll to the end", end,
                peakRss);
}

void FindEverywhere(const Round& r) {
    // Ctrl+F with a text no cell holds: every cell of the log is looked at.
    auto* window = new TSerchfrm(nullptr);
    window->show();
    WaitFor([&] { return window->DataSourceGrid->TotalRows() >= r.rows; }, 60000);
    auto* find = window->findChild<TGridFindDialog*>();
    find->Open();
    find->TextEdit->setText(QStringLiteral("no such text"));
    find->ColumnBox->setCurrentIndex(0); // all columns
    Phase phase = Begin("find (no match)");
    QElapsedTimer t;
    t.start();
    const bool found = find->FindNextMatch();
    const double seconds = t.elapsed() / 1000.0;
    window->close();
    delete window;
    Settle(300);
    End(r.load, phase, seconds, found ? "found?" : "every cell looked at",
        RssMb() - phase.rssBefore);
}

void Preview(const Round& r) {
    Phase phase = Begin("report preview");
    double first = -1;
    int pages = 0;
    long peakRss = 0;
    QTimer watch;
    QElapsedTimer t;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<ReportPreview*>(w);
            if (!preview || !preview->isVisible()) continue;
            if (preview->PreviewWidget()->PagesPainted() == 0) {
                preview->PreviewWidget()->viewport()->repaint();
                return;
            }
            if (first < 0) first = t.elapsed() / 1000.0;
            pages = preview->PreviewWidget()->PageCount();
            watch.stop();
            // Look through it: the last page, then close.
            preview->PreviewWidget()->SetCurrentPage(pages);
            if (!preview->PreviewWidget()->WaitForPages(30000))
                std::printf("  the last page was not painted within 30 s\n");
            Settle(300);
            peakRss = PeakMb();
            preview->reject();
            return;
        }
    });
    t.start();
    watch.start();
    SerchRep->PreviewReport();
    Settle(300);
    End(r.load, phase, first, "first page shown", RssMb() - phase.rssBefore);
    std::printf("  %-22s %d pages, the last one looked at; peak resident %ld MB\n", "", pages,
                peakRss);
}

void PrintPdf(const Round& r) {
    Phase phase = Begin("report to PDF");
    SerchRep->OpenReadings();
    const QString file = r.dir.filePath(QStringLiteral("report.pdf"));
    int pages = 0;
    Cost ours;
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        ours = Measure([&] { pages = SerchRep->PrintReport(printer); });
    }
    SerchRep->close();
    Settle(300);
    End(r.load, phase, ours.wall, "all pages printed", RssMb() - phase.rssBefore);
    std::printf("  %-22s %d pages, %lld bytes\n", "", pages, QFile(file).size());
    if (!r.references) return;
    const auto connection = records::OwnConnection();
    const benchref::MemoryRows rows = benchref::LoadRows(r.snapshot, *connection);
    const records::BandedReport layout = MakeReadingsReport();
    const QList<records::LaidOutPage> laidOut = layout.Layout(rows.count);
    const QString bare = r.dir.filePath(QStringLiteral("bare.pdf"));
    const Cost theirs = Measure(
        [&] { Beside([&] { return benchref::BarePainterSeconds(rows, layout, laidOut, bare); }); });
    Compare(ours, "bare painter, same texts", theirs);
    QFile::remove(bare);
}

void Export(const Round& r, const char* name, const char* file, records::SheetFormat format) {
    const QList<records::ExportColumn> columns{{"ID", 0, false, false},
                                               {"VolVal", 1, true, false},
                                               {"CurVal", 2, true, false},
                                               {"PowVal", 3, true, false},
                                               {"Date", 4, false, true}};
    const QString path = r.dir.filePath(QString::fromLatin1(file));
    Phase phase = Begin(name);
    bool ok = false;
    const Cost ours = Measure([&] {
        try {
            ok = browser::ExportSnapshot(nullptr, r.snapshot, columns, path, format);
        } catch (const std::exception& failure) {
            std::printf("  %s failed: %s\n", name, failure.what());
        }
    });
    Settle(300);
    End(r.load, phase, ours.wall, ok ? "written" : "not written", RssMb() - phase.rssBefore);
    std::printf("  %-22s %lld bytes\n", "", QFile(path).size());
    QFile::remove(path);
    if (!r.references) return;
    const QString reference = r.dir.filePath(QStringLiteral("reference"));
    if (format == records::SheetFormat::Csv) {
        const qint64 last = r.snapshot.RowIdAt(r.snapshot.RowCount() - 1);
        double seconds = 0;
        const Cost theirs = Measure([&] {
            seconds = Beside([&] {
                return benchref::ShellDumpSeconds(TDataModdulADO::DatabasePath(), last, reference);
            });
        });
        Compare(ours, "sqlcipher shell CSV dump", theirs, seconds > 0);
    } else if (format == records::SheetFormat::Xlsx) {
        const auto connection = records::OwnConnection();
        const benchref::MemoryRows rows = benchref::LoadRows(r.snapshot, *connection);
        const Cost theirs = Measure(
            [&] { Beside([&] { return benchref::XlsxFromMemorySeconds(rows, reference); }); });
        Compare(ours, "libxlsxwriter from memory", theirs);
    }
    QFile::remove(reference);
}

void RecordsActions(const Round& r) {
    if (Runs("records window")) RecordsWindow(r);
    if (Runs("find")) FindEverywhere(r);
    if (Runs("report preview")) Preview(r);
    if (r.pdf && Runs("report to PDF")) PrintPdf(r);
    if (Runs("export CSV")) Export(r, "export CSV", "log.csv", records::SheetFormat::Csv);
    if (Runs("export XLSX")) Export(r, "export XLSX", "log.xlsx", records::SheetFormat::Xlsx);
    if (r.rows <= records::MaxExportRows && Runs("export .xls"))
        Export(r, "export .xls", "log.xls", records::SheetFormat::Xls);
}

void LockedElsewhere(Load& load) {
    // Another connection (a shell, another program) keeps the log's write lock for 3 s.
    // Opened first: keying a connection takes this thread a tenth of a second.
    TADOConnection other;
    TDataModdulADO::ConfigureConnection(other);
    other.Open();
    Phase phase = Begin("log locked elsewhere");
    TADOQuery lock;
    lock.SetConnection(&other);
    lock.SetSQL(QStringLiteral("begin immediate"));
    lock.ExecSQL();
    Settle(3000);
    lock.SetSQL(QStringLiteral("commit"));
    lock.ExecSQL();
    const int during = DataModdulADO->ReadingCount() - phase.logged;
    Settle(500);
    End(load, phase, 3.0, "lock held", RssMb() - phase.rssBefore);
    std::printf("  %-22s %d rows in the log when the lock ended\n", "", during);
}

void ReadElsewhere(Load& load) {
    // Other programs read the log beside the poll, each on a connection of its own: a
    // shell's `select ID from Drenavo limit 1` three times, then a dump of every row (as
    // an export does). Neither may make the poll's next insert look through the table.
    Phase phase = Begin("read elsewhere");
    std::atomic<int> reads{0};
    std::thread reader([&reads] {
        const auto readOnce = [](const QString& sql) {
            TADOConnection other;
            TDataModdulADO::ConfigureConnection(other);
            TADOQuery query;
            query.SetConnection(&other);
            query.SetSQL(sql);
            query.Open();
            qint64 seen = 0;
            for (query.First(); !query.Eof(); query.Next())
                ++seen;
            return seen;
        };
        for (int i = 0; i < 3; ++i) {
            readOnce(QStringLiteral("select ID from Drenavo limit 1"));
            ++reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
        readOnce(QStringLiteral("select * from Drenavo"));
        ++reads;
    });
    QElapsedTimer t;
    t.start();
    WaitFor([&] { return reads == 4; }, 120000);
    const double seconds = t.elapsed() / 1000.0;
    reader.join();
    Settle(1000);
    End(load, phase, seconds, "3 single reads, 1 dump", RssMb() - phase.rssBefore);
}

void Clear(Load& load, int rows) {
    auto* window = new TSerchfrm(nullptr);
    window->show();
    WaitFor([&] { return window->DataSourceGrid->TotalRows() >= rows; }, 60000);
    Phase phase = Begin("clear");
    const platform::BoxPresenter boxes = platform::SetBoxPresenter(
        [](const platform::BoxRequest& box) { return box.kind == platform::BoxKind::Question; });
    QElapsedTimer t;
    t.start();
    window->BtnClearClick();
    const double seconds = t.elapsed() / 1000.0;
    platform::SetBoxPresenter(boxes);
    const int left = window->DataSourceGrid->TotalRows();
    window->close();
    delete window;
    Settle(300);
    phase.logged = 0; // every row now in the log came during or after the delete
    End(load, phase, seconds, "log emptied", RssMb() - phase.rssBefore);
    std::printf("  %-22s %d rows shown after it (the replies logged meanwhile)\n", "", left);
}

// Puts `rows` readings back into the emptied log from a connection of its own, while the poll
// goes on logging beside them.
void Refill(int rows) {
    TADOConnection other;
    TDataModdulADO::ConfigureConnection(other);
    TADOQuery fill;
    fill.SetConnection(&other);
    fill.SetSQL(QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n "
                               "where i < %1) insert into Drenavo (ID,VolVal,CurVal,PowVal,"
                               "TestDate) select i, %2 from n")
                    .arg(rows - 1)
                    .arg(QString::fromLatin1(kReadingValues)));
    Beside([&] { return fill.ExecSQL(); });
}

void PollAt(int interval, int baud) {
    if (!frmCom232->OpenPort(1, baud, 8, 1, 0)) qFatal("cannot open the pty at %d baud", baud);
    DrenavoForm->TimerSend->setInterval(interval);
    Settle(1000);
}

// The poll with nothing else to do, for three seconds: what the machine gives it anyway, and
// what it costs the process.
void PollAlone(Load& load) {
    const auto from = Clock::now();
    const Cost cost = Measure([] { Settle(3000); });
    pollCpuPerSecond = cost.cpu / cost.wall;
    std::printf("  %-22s %-28s %8.3f s  longest poll gap %6.1f ms  processor %.1f ms a second\n",
                "poll alone", "nothing else", cost.wall, load.LongestGap(from, Clock::now()),
                1000 * pollCpuPerSecond);
    std::fflush(stdout);
}

void RunSize(int rows, bool pdf) {
    QTemporaryDir dir;
    std::printf("log of %d rows\n", rows);
    std::fflush(stdout);
    MakeLog(dir.path(), rows);
    TDataModdulADO::SetDatabaseFolder(dir.path());

    PtyMaster master;
    if (!master.isOpen()) qFatal("no pty");
    qputenv("DRENAVO_COM1", master.slavePath().toLocal8Bit());
    Load load(master);
    TStartup startup;
    startup.CreateForms();
    DrenavoForm->show();
    if (!frmCom232->OpenPort(1, 9600, 8, 1, 0)) qFatal("cannot open the pty");
    DrenavoForm->TimerSend->setInterval(200);
    // The exports take the log as it stands before the poll adds to it.
    QString error;
    const auto snapshot = records::TakeReadingsSnapshot(DataModdulADO, &error);
    if (!snapshot) qFatal("no snapshot: %s", qPrintable(error));
    DrenavoForm->BtnPc->setEnabled(true);
    DrenavoForm->BtnPcClick();
    const auto polling = Clock::now();
    DrenavoForm->BtnOnClick();
    Settle(1000);
    const long base = RssMb();
    std::printf("  poll at 200 ms; resident %ld MB before; longest poll gap in its first second "
                "%.1f ms\n",
                base, load.LongestGap(polling, Clock::now()));

    PollAlone(load);
    RecordsActions({load, dir, *snapshot, rows, pdf, true});
    if (Runs("log locked elsewhere")) LockedElsewhere(load);
    if (Runs("read elsewhere")) ReadElsewhere(load);
    if (Runs("clear")) Clear(load, rows);

    serlynx::LineSettings line;
    line.baud = 38400;
    const int floor = run::PollFloorMs(line);
    if (Runs("clear")) Refill(rows);
    // The refill's rows wait in the write-ahead log; copied into the log now, so that the
    // store's periodic checkpoint does not copy them during an action below.
    DataModdulADO->Checkpoint();
    PollAt(floor, line.baud);
    const auto again = records::TakeReadingsSnapshot(DataModdulADO, &error);
    if (!again) qFatal("no snapshot: %s", qPrintable(error));
    std::printf("  poll at the floor of a %d-baud line, %d ms; %d rows in the log\n", line.baud,
                floor, again->RowCount());
    PollAlone(load);
    RecordsActions({load, dir, *again, again->RowCount(), pdf, false});
    if (Runs("clear")) Clear(load, again->RowCount());
    PollAt(200, 9600);

    DrenavoForm->BtnOffClick();
    Settle(300);
    std::printf("  resident %ld MB at the end (%+ld MB)\n", RssMb(), RssMb() - base);
    startup.DestroyForms();
    TDataModdulADO::SetDatabaseFolder(QString());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DRENAVO_SETTINGS", "/nonexistent/records_bench.conf");
    QApplication app(argc, argv);
    StallWatch watch;
    stalls = &watch;
    QList<int> sizes;
    bool pdf = true;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--no-pdf")
            pdf = false;
        else if (QByteArray(argv[i]) == "--only" && i + 1 < argc)
            onlyPhase = argv[++i];
        else
            sizes << atoi(argv[i]);
    }
    if (sizes.isEmpty()) sizes = {65534, 1000000};
    for (int rows : sizes)
        RunSize(rows, pdf);
    return 0;
}
