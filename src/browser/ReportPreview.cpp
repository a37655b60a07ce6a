/*
 * Builds the print preview window: a toolbar above a TPageView, with a page spin box and an "of N"
 * label that follow the view's current page and page count. Each toolbar action runs its slot
 * under platform::RunGuarded, so an error in one is reported instead of escaping the signal.
 * Printing only emits printRequested with the shared printer, and the owner does the work. Printer
 * setup edits that same printer for the next print.
 */
#include "browser/ReportPreview.h"

#include "browser/PageView.h"
#include "platform/ErrorReport.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <type_traits>

ReportPreview::ReportPreview(QPrinter* printer, QWidget* parent)
    : QDialog(parent), printer_(printer), preview_(new TPageView(this)) {
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(QStringLiteral("Print Preview"));
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMinMaxButtonsHint);
    preview_->setObjectName(QStringLiteral("previewWidget"));
    connect(preview_, &TPageView::currentPageChanged, this, &ReportPreview::ShowPageNumber);
    connect(preview_, &TPageView::pagesChanged, this, &ReportPreview::ShowPageNumber);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Must run after the layout exists, because AddActions reaches it through layout(). The bar is
    // added first, so it sits above the preview.
    AddActions();
    layout->addWidget(preview_, 1);
}

void ReportPreview::AddActions() {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("previewToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout()->addWidget(bar);

    // slot is either a member function pointer of this dialog, called on this, or a plain
    // callable. if constexpr picks the call at compile time, so both kinds share one helper.
    auto add = [this, bar](const QString& name, const QString& text, const QKeySequence& key,
                           auto slot) {
        QAction* action = bar->addAction(text);
        action->setObjectName(name);
        if (!key.isEmpty()) action->setShortcut(key);
        // slot is captured by value, so the inner [&] refers to this lambda's own copy, which
        // lives as long as the connection.
        connect(action, &QAction::triggered, this, [this, slot] {
            platform::RunGuarded([&] {
                if constexpr (std::is_member_function_pointer_v<decltype(slot)>)
                    (this->*slot)();
                else
                    slot();
            });
        });
        return action;
    };
    add("fitWidth", tr("Page width"), {}, [this] { preview_->FitToWidth(); });
    add("fitPage", tr("Whole page"), {}, [this] { preview_->FitInView(); });
    add("zoomIn", tr("Zoom in"), QKeySequence::ZoomIn, [this] { preview_->ZoomIn(); });
    add("zoomOut", tr("Zoom out"), QKeySequence::ZoomOut, [this] { preview_->ZoomOut(); });
    bar->addSeparator();
    add("firstPage", tr("First"), QKeySequence(Qt::CTRL | Qt::Key_Home),
        [this] { preview_->SetCurrentPage(1); });
    add("previousPage", tr("Previous"), QKeySequence::MoveToPreviousPage,
        [this] { preview_->SetCurrentPage(preview_->CurrentPage() - 1); });
    pageBox_ = new QSpinBox(bar);
    pageBox_->setObjectName(QStringLiteral("pageNumber"));
    // A range of 1 to 1 until ShowPageNumber sets the real page count.
    pageBox_->setRange(1, 1);
    // Typing or spinning a page number moves the view to that page.
    connect(pageBox_, &QSpinBox::valueChanged, preview_, &TPageView::SetCurrentPage);
    bar->addWidget(pageBox_);
    pageCount_ = new QLabel(bar);
    pageCount_->setObjectName(QStringLiteral("pageCount"));
    bar->addWidget(pageCount_);
    add("nextPage", tr("Next"), QKeySequence::MoveToNextPage,
        [this] { preview_->SetCurrentPage(preview_->CurrentPage() + 1); });
    add("lastPage", tr("Last"), QKeySequence(Qt::CTRL | Qt::Key_End),
        [this] { preview_->SetCurrentPage(preview_->PageCount()); });
    bar->addSeparator();
    add("printerSetup", tr("Printer setup"), {}, [this] { SetUpPrinter(); });
    add("print", tr("Print"), QKeySequence::Print, &ReportPreview::Print);
    bar->addSeparator();
    // reject is a QDialog member, so it is called on this like Print, and closes the window as Esc
    // does.
    add("close", tr("Close"), {}, &QDialog::reject);
}

void ReportPreview::ShowPageNumber() {
    // Without the blocker, setValue would call SetCurrentPage back through the valueChanged
    // connection. With 0 pages the range stays 1 to 1 and the label reads " of 0 ".
    const QSignalBlocker quiet(pageBox_);
    pageBox_->setRange(1, qMax(1, preview_->PageCount()));
    pageBox_->setValue(preview_->CurrentPage());
    pageCount_->setText(tr(" of %1 ").arg(preview_->PageCount()));
}

bool ReportPreview::SetUpPrinter() {
    // Works on printer_ itself, so an accepted choice stays in it for the owner's next print.
    QPrintDialog dialog(printer_, this);
    dialog.setWindowTitle(tr("Printer setup"));
    // The dialog's own button says "Print"; here it only keeps the choice for the next print.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->setText(SetUpButtonText());
    return dialog.exec() == QDialog::Accepted;
}

QString ReportPreview::SetUpButtonText() {
    return tr("&Use this printer");
}

void ReportPreview::Print() {
    emit printRequested(printer_);
}
