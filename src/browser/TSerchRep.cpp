#include "browser/TSerchRep.h"

#include "browser/JobProgress.h"
#include "browser/PageView.h"
#include "browser/ReportPreview.h"
#include "platform/ErrorReport.h"
#include "platform/Exception.h"
#include "platform/FreedMemory.h"
#include "platform/MessageBoxes.h"
#include "records/BackgroundJob.h"
#include "records/FollowedPages.h"
#include "records/ReadingsReport.h"
#include "store/ADOConnection.h"
#include "store/DataModdulADO.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTemporaryFile>
#include <cstdio>

TSerchRep* SerchRep = nullptr;

namespace {
// The rows of a report whose log could not be read.
struct NoRows : records::RowSource {
    int RowCount() const override { return 0; }
    QString Text(int, const QString&) const override { return {}; }
};
// The print queue's name for the job, and a PDF's title; set before the first page.
void NameJob(QPagedPaintDevice& device, const QString& title) {
    if (auto* printer = dynamic_cast<QPrinter*>(&device))
        printer->setDocName(title);
    else if (auto* pdf = dynamic_cast<QPdfWriter*>(&device))
        pdf->setTitle(title);
}
// The file a printer writes a PDF to itself, or nothing.
QString PdfFileOf(QPagedPaintDevice& device) {
    auto* printer = dynamic_cast<QPrinter*>(&device);
    if (printer == nullptr || printer->outputFormat() != QPrinter::PdfFormat) return {};
    return printer->outputFileName();
}
} // namespace

TSerchRep::TSerchRep(QWidget* parent) : QWidget(parent), Report(MakeReadingsReport()) {
    setObjectName(QStringLiteral("SerchRep"));
    setWindowTitle(QStringLiteral("Serch-Rep"));
    // Its close requests only end a report; they must never count as the last window closing.
    setAttribute(Qt::WA_QuitOnClose, false);
    FormCreate();
}

void TSerchRep::FormCreate() {}

void TSerchRep::OpenReadings() {
    snapshot_ = TLogSnapshot();
    open_ = false;
    QString error;
    if (const std::optional<TLogSnapshot> taken =
            records::TakeReadingsSnapshot(DataModdulADO, &error)) {
        snapshot_ = *taken;
        open_ = true;
    } else {
        platform::ShowPlainMessage(QStringLiteral("error: 01"));
    }
}

void TSerchRep::PreviewReport() {
    OpenReadings();

    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(Report.page);
    // Owned by the modal window that asked (the records window) when there is one: a window of
    // no owner would be blocked by it, while its own child is not, and a non-modal child blocks
    // nothing in turn.
    QPointer<ReportPreview> preview =
        new ReportPreview(&printer, QApplication::activeModalWidget());
    preview->setWindowModality(Qt::NonModal);
    preview->PreviewWidget()->SetPages(Report.PageCount(RowCount()),
                                       Report.page.fullRect(QPageLayout::Millimeter).size(),
                                       PreviewPainter());
    connect(preview, &ReportPreview::printRequested, this, [this, preview] {
        platform::RunGuarded([&] {
            if (preview) PrintFromPreview(*preview);
        });
    });

    previewOpen_ = true;
    QEventLoop loop;
    connect(preview, &QDialog::finished, &loop, &QEventLoop::quit);
    connect(preview, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Without a window manager to maximize it, it still fills the screen.
    if (const QScreen* screen = QApplication::primaryScreen())
        preview->setGeometry(screen->availableGeometry());
    preview->showMaximized();
    loop.exec();
    delete preview.data();
    previewOpen_ = false;
    ReportAfterPreview();
}

TPageView::PagePainter TSerchRep::PreviewPainter() const {
    // The preview paints its pages on a thread of its own, which reads the rows it shows
    // through a connection of its own, made there when the first page is painted.
    struct Rows {
        TLogSnapshot snapshot;
        bool open = false;
        std::unique_ptr<TADOConnection> connection;
        std::unique_ptr<records::SnapshotRows> rows;
    };
    auto source = std::make_shared<Rows>();
    source->snapshot = snapshot_;
    source->open = open_;
    const records::BandedReport* report = &Report;
    return [report, source](QPainter& painter, QPaintDevice& device, int page) {
        const int count = source->open ? source->snapshot.RowCount() : 0;
        const records::LaidOutPage laidOut = report->LayoutPage(count, page);
        if (!source->open) {
            const NoRows rows;
            report->PaintPage(painter, device, laidOut, rows);
            return;
        }
        if (!source->rows) {
            source->connection = records::OwnConnection();
            source->rows =
                std::make_unique<records::SnapshotRows>(source->snapshot, *source->connection, 64);
        }
        report->PaintPage(painter, device, laidOut, *source->rows);
    };
}

void TSerchRep::PrintFromPreview(ReportPreview& preview) {
    QPrinter* printer = preview.Printer();
    const int pages = Report.PageCount(RowCount());
    // Asked every time: a second print must not go silently to the file of the first.
    QPrintDialog dialog(printer, &preview);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCurrentPage |
                      QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, qMax(1, pages));
    if (printer->fromPage() == 0) printer->setFromTo(1, qMax(1, pages));
    if (dialog.exec() != QDialog::Accepted) return;

    int first = 0;
    int last = pages - 1;
    switch (printer->printRange()) {
    case QPrinter::PageRange:
        first = printer->fromPage() - 1;
        last = printer->toPage() - 1;
        break;
    case QPrinter::CurrentPage:
        first = last = preview.PreviewWidget()->CurrentPage() - 1;
        break;
    default:
        break;
    }

    // A file is written under a temporary name and put in place only when complete, so a
    // cancelled or failed print keeps an earlier file of that name.
    const QString target =
        printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
    QString temp;
    if (!target.isEmpty()) {
        const QFileInfo info(target);
        QTemporaryFile reserve(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                               QStringLiteral(".XXXXXX"));
        reserve.setAutoRemove(false);
        if (reserve.open()) {
            temp = reserve.fileName();
            printer->setOutputFileName(temp);
        }
    }
    int printed = 0;
    try {
        printed = PrintReport(*printer, first, last, &preview);
    } catch (...) {
        if (!temp.isEmpty()) {
            printer->setOutputFileName(target);
            QFile::remove(temp);
        }
        throw;
    }
    if (!temp.isEmpty()) {
        printer->setOutputFileName(target);
        if (printed > 0) {
            QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                            QFile::ReadOther);
            if (std::rename(QFile::encodeName(temp).constData(),
                            QFile::encodeName(target).constData()) != 0) {
                QFile::remove(temp);
                throw Exception(QStringLiteral("Cannot write \"%1\"").arg(target));
            }
        } else {
            QFile::remove(temp);
        }
    }
}

int TSerchRep::PrintReport(QPagedPaintDevice& device, int first, int last,
                           QWidget* progressParent) {
    const TLogSnapshot snapshot = snapshot_;
    const bool open = open_;
    const int pages = Report.PageCount(snapshot.RowCount());
    int printed = 0;
    const QString pdf = PdfFileOf(device);
    records::BackgroundJob job([&](records::JobProgress& progress) {
        progress.SetTotal(qMax(0, qMin(last, pages - 1) - qMax(first, 0) + 1));
        // Ten million rows make a PDF of about 1 GB that nothing here reads again.
        records::FollowedPages written(pdf);
        auto report = [&](int done) {
            written.Look();
            progress.SetDone(done);
            progress.Check();
        };
        if (!open) {
            const NoRows rows;
            NameJob(device, ReadingsReportTitle(rows));
            printed = Report.Render(device, rows, first, last, report);
            return;
        }
        const auto connection = records::OwnConnection();
        const records::SnapshotRows rows(snapshot, *connection, 4096);
        NameJob(device, ReadingsReportTitle(rows));
        printed = Report.Render(device, rows, first, last, report);
    });
    browser::RunWithProgress(progressParent, QStringLiteral("Printing the report"), job);
    if (job.WasCancelled()) return 0;
    if (!job.Succeeded()) throw Exception(job.Error());
    if (printed > 0) ReportAfterPrint();
    return printed;
}

int TSerchRep::RenderReport(QPagedPaintDevice& device) const {
    if (!open_ || DataModdulADO == nullptr) {
        const NoRows rows;
        NameJob(device, ReadingsReportTitle(rows));
        return Report.Render(device, rows);
    }
    const records::SnapshotRows rows(snapshot_, *DataModdulADO->ADOConnection1);
    NameJob(device, ReadingsReportTitle(rows));
    return Report.Render(device, rows);
}

void TSerchRep::ReportAfterPreview() {
    PostClose();
}

void TSerchRep::ReportAfterPrint() {
    PostClose();
}

void TSerchRep::PostClose() {
    // Queued, not sent: the report that asked is still painting or unwinding its window.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TSerchRep::closeEvent(QCloseEvent* event) {
    // A print from an open preview keeps its rows, so that the next print holds them again.
    if (!previewOpen_) {
        snapshot_ = TLogSnapshot();
        open_ = false;
        platform::GiveBackFreedMemory();
    }
    event->accept();
}
