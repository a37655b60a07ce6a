// Long logs in the records window while the main window polls a simulated load over a pty at
// 200 ms. For each log size (default 65,534 and 1,000,000 rows) it prints: the time to open the
// records window (rows shown) and to scroll to its end, a find through every cell, the time from
// "Report" to the first preview page, the PDF export of the whole report, the CSV and XLSX exports,
// the memory each adds (peak) and keeps (after its window closed), and for each the longest gap
// between two status requests on the line and the replies logged meanwhile; then the same while
// other programs read the log, and last for "Clear".
// Usage: records_bench [rows...]   (QT_QPA_PLATFORM defaults to offscreen)
#include "ADOConnection.h"
#include "ADOQuery.h"
#include "BoxPresenter.h"
#include "DataModdulADO.h"
#include "FilledLog.h"
#include "GridFind.h"
#include "LogRows.h"
#include "PageView.h"
#include "PtyMaster.h"
#include "ReadingsModel.h"
#include "RecordsExport.h"
#include "ReportPreview.h"
#include "TComSet.h"
#include "TDrenavoForm.h"
#include "TSerchRep.h"
#include "TSerchfrm.h"
#include "TStartup.h"
#include "TfrmCom232.h"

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
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The load's end of the line: answers every status request and notes when it came.
class Load {
public:
    explicit Load(PtyMaster& master) : master_(master) {
        thread_ = std::thread([this] {
            quint16 tag = 0;
            while (!stop_) {
                const QByteArray request = master_.read(26, 100);
                if (request.size() < 26 || quint8(request[2]) != 0x91) continue;
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(Clock::now());
                }
                master_.write(StatusReply(tag++));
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

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QString MakeLog(const QString& folder, int rows) {
    const QString path = folder + QStringLiteral("/Table/Drenavo.mdb");
    benchsupport::MakeFilledLog(path, rows,
                                QStringLiteral("printf('%6.2f', 12.5 - i % 500 / 100.0), '1.25', "
                                               "printf('%6.2f', 15.6 - i % 500 / 80.0), "
                                               "'12/13/26 4:05:09 AM'"));
    return path;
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
    return {name, Clock::now(), RssMb(), DataModdulADO->ReadingCount()};
}

void End(Load& load, const Phase& phase, double seconds, const char* what, long retainedMb) {
    const auto end = Clock::now();
    std::printf("  %-22s %-28s %8.3f s  added %5ld MB  retained %5ld MB  longest poll gap %6.1f ms"
                "  replies logged %d\n",
                phase.name, what, seconds, PeakMb() - phase.rssBefore, retainedMb,
                load.LongestGap(phase.start, end), DataModdulADO->ReadingCount() - phase.logged);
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
    DrenavoForm->BtnPc->setEnabled(true);
    DrenavoForm->BtnPcClick();
    const auto polling = Clock::now();
    DrenavoForm->BtnOnClick();
    Settle(1000);
    const long base = RssMb();
    std::printf("  poll at 200 ms; resident %ld MB before; longest poll gap in its first second "
                "%.1f ms\n",
                base, load.LongestGap(polling, Clock::now()));
    // The exports take the log as it stands now, without the rows the poll adds later.
    QString error;
    const auto snapshot = records::TakeReadingsSnapshot(&error);
    if (!snapshot) qFatal("no snapshot: %s", qPrintable(error));

    {
        Phase phase = Begin("records window");
        QElapsedTimer t;
        t.start();
        auto* window = new TSerchfrm(nullptr);
        window->show();
        WaitFor([&] { return window->DataSourceGrid->rowCount() >= rows; }, 60000);
        const double open = t.elapsed() / 1000.0;
        QCoreApplication::processEvents();
        t.restart();
        window->DBGridEH->scrollToBottom();
        window->DBGridEH->setCurrentIndex(
            window->DataSourceGrid->index(window->DataSourceGrid->rowCount() - 1, 1));
        window->DBGridEH->viewport()->repaint();
        const double end = t.elapsed() / 1000.0;
        Settle(500);
        const long peakRss = PeakMb();
        window->close();
        delete window;
        Settle(300);
        End(load, phase, open, "open (rows shown)", RssMb() - phase.rssBefore);
        std::printf("  %-22s %-28s %8.3f s  (peak resident %ld MB)\n", "", "scroll to the end", end,
                    peakRss);
    }
    {
        // Ctrl+F with a text no cell holds: every cell of the log is looked at.
        auto* window = new TSerchfrm(nullptr);
        window->show();
        WaitFor([&] { return window->DataSourceGrid->rowCount() >= rows; }, 60000);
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
        End(load, phase, seconds, found ? "found?" : "every cell looked at",
            RssMb() - phase.rssBefore);
    }
    {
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
                preview->PreviewWidget()->viewport()->repaint();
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
        End(load, phase, first, "first page shown", RssMb() - phase.rssBefore);
        std::printf("  %-22s %d pages; peak resident %ld MB\n", "", pages, peakRss);
    }
    if (pdf) {
        Phase phase = Begin("report to PDF");
        SerchRep->OpenReadings();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("report.pdf")));
        QElapsedTimer t;
        t.start();
        const int pages = SerchRep->PrintReport(printer);
        const double seconds = t.elapsed() / 1000.0;
        SerchRep->close();
        Settle(300);
        End(load, phase, seconds, "all pages printed", RssMb() - phase.rssBefore);
        std::printf("  %-22s %d pages, %lld bytes\n", "", pages,
                    QFile(dir.filePath(QStringLiteral("report.pdf"))).size());
    }
    const QList<browser::ExportColumn> columns{{"ID", 0, false},
                                               {"VolVal", 1, true},
                                               {"CurVal", 2, true},
                                               {"PowVal", 3, true},
                                               {"Date", 4, false}};
    const struct {
        const char* name;
        const char* file;
        browser::SheetFormat format;
    } exports[] = {{"export CSV", "log.csv", browser::SheetFormat::Csv},
                   {"export XLSX", "log.xlsx", browser::SheetFormat::Xlsx},
                   {"export .xls", "log.xls", browser::SheetFormat::Xls}};
    for (const auto& e : exports) {
        if (e.format == browser::SheetFormat::Xls && rows > browser::MaxExportRows) continue;
        Phase phase = Begin(e.name);
        QElapsedTimer t;
        t.start();
        bool ok = false;
        try {
            ok = browser::ExportSnapshot(nullptr, *snapshot, columns, dir.filePath(e.file),
                                         e.format);
        } catch (const std::exception& failure) {
            std::printf("  %s failed: %s\n", e.name, failure.what());
        }
        const double seconds = t.elapsed() / 1000.0;
        Settle(300);
        End(load, phase, seconds, ok ? "written" : "not written", RssMb() - phase.rssBefore);
        std::printf("  %-22s %lld bytes\n", "", QFile(dir.filePath(e.file)).size());
    }

    {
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
    {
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
    {
        // Last, as it empties the log.
        auto* window = new TSerchfrm(nullptr);
        window->show();
        WaitFor([&] { return window->DataSourceGrid->rowCount() >= rows; }, 60000);
        Phase phase = Begin("clear");
        const platform::BoxPresenter boxes =
            platform::SetBoxPresenter([](const platform::BoxRequest& box) {
                return box.kind == platform::BoxKind::Question;
            });
        QElapsedTimer t;
        t.start();
        window->BtnClearClick();
        const double seconds = t.elapsed() / 1000.0;
        platform::SetBoxPresenter(boxes);
        const int left = window->DataSourceGrid->rowCount();
        window->close();
        delete window;
        Settle(300);
        phase.logged = 0; // every row now in the log came during or after the delete
        End(load, phase, seconds, "log emptied", RssMb() - phase.rssBefore);
        std::printf("  %-22s %d rows shown after it (the replies logged meanwhile)\n", "", left);
    }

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
    QList<int> sizes;
    bool pdf = true;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--no-pdf")
            pdf = false;
        else
            sizes << atoi(argv[i]);
    }
    if (sizes.isEmpty()) sizes = {65534, 1000000};
    for (int rows : sizes)
        RunSize(rows, pdf);
    return 0;
}
