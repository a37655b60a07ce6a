#include "TSerchRep.h"

#include "ADOQuery.h"
#include "DataModdulADO.h"
#include "MessageBoxes.h"
#include "ReadingsReport.h"
#include "ReportPreview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QPrinter>

TSerchRep* SerchRep = nullptr;

TSerchRep::TSerchRep(QWidget* parent)
    : QWidget(parent), ADOQuery1(new TADOQuery(this)), Report(MakeReadingsReport()) {
    setObjectName(QStringLiteral("SerchRep"));
    setWindowTitle(QStringLiteral("Serch-Rep"));
    // Its close requests only end a report; they must never count as the last window closing.
    setAttribute(Qt::WA_QuitOnClose, false);
    FormCreate();
}

void TSerchRep::FormCreate() {
    if (DataModdulADO != nullptr) ADOQuery1->SetConnection(DataModdulADO->ADOConnection1);
}

void TSerchRep::OpenReadings() {
    try {
        ADOQuery1->ClearSQL();
        ADOQuery1->AddSQL(QStringLiteral("select * from Drenavo"));
        ADOQuery1->Open();
    } catch (const std::exception&) {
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
    connect(preview, &ReportPreview::paintRequested, this,
            [this](QPrinter* target) { RenderReport(*target); });
    connect(preview, &ReportPreview::printRequested, this,
            [this](QPrinter* target) { PrintReport(*target); });

    QEventLoop loop;
    connect(preview, &QDialog::finished, &loop, &QEventLoop::quit);
    connect(preview, &QObject::destroyed, &loop, &QEventLoop::quit);
    preview->showMaximized();
    loop.exec();
    delete preview.data();
    ReportAfterPreview();
}

int TSerchRep::RenderReport(QPagedPaintDevice& device) const {
    return Report.Render(device, DataSetRows(*ADOQuery1));
}

int TSerchRep::PrintReport(QPagedPaintDevice& device) {
    const int pages = RenderReport(device);
    if (pages > 0) ReportAfterPrint();
    return pages;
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
    ADOQuery1->Close();
    event->accept();
}
