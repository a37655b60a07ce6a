#include "browser/TSerchfrm.h"

#include "browser/BusyWindow.h"
#include "browser/FixedCellColours.h"
#include "browser/GridFind.h"
#include "browser/GridFooter.h"
#include "browser/GridSearch.h"
#include "browser/PlainFileTypes.h"
#include "browser/ReadingsGrid.h"
#include "browser/ReadingsModel.h"
#include "browser/RecordsExport.h"
#include "browser/RowNumberDelegate.h"
#include "browser/TSerchRep.h"
#include "platform/ErrorReport.h"
#include "platform/Exception.h"
#include "platform/FreedMemory.h"
#include "platform/MessageBoxes.h"
#include "platform/Screen.h"
#include "records/BackgroundJob.h"
#include "records/ExportKinds.h"
#include "records/GridExport.h"
#include "records/LogClear.h"
#include "records/LogColumns.h"
#include "records/LogRows.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"
#include "widgets/ButtonKeys.h"
#include "widgets/Fonts.h"
#include "widgets/RecordsGlyphs.h"
#include "widgets/SpeedButton.h"
#include "widgets/TBevelPanel.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPixmapCache>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

TSerchfrm::TSerchfrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Serchfrm"));
    setWindowTitle(QStringLiteral("Query"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    resize(platform::ClientSizeForOuter(795, 482));
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 11));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    Panel1 = new TBevelPanel(this, TBevelPanel::Bevel::Lowered, TBevelPanel::Bevel::Raised);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    auto button = [&](const char* name, const QString& caption, const QPixmap& glyph, int left,
                      int top, void (TSerchfrm::*handler)()) {
        QToolButton* b = MakeSpeedButton(Panel1, name, caption, glyph, left, top);
        connect(b, &QToolButton::clicked, this, platform::Guarded(this, handler));
        return b;
    };
    BtnRep = button("BtnRep", QStringLiteral("Report"), Glyphs::Report(), 10, 5,
                    &TSerchfrm::BtnRepClick);
    BtnSave = button("BtnSave", QStringLiteral("Excel"), Glyphs::Excel(), 116, 5,
                     &TSerchfrm::BtnSaveClick);
    BtnClear = button("BtnClear", QStringLiteral("Clear"), Glyphs::Back(), 222, 5,
                      &TSerchfrm::BtnClearClick);
    SpeedButton1 = button("SpeedButton1", QStringLiteral("Close"), Glyphs::Back(), 318, 4,
                          &TSerchfrm::SpeedButton1Click);
    // Keys as on the main window: Alt and a letter of the caption, shown as the tool tip.
    widgets::GiveButtonKeys(this, {{BtnRep, QKeySequence(Qt::ALT | Qt::Key_R)},
                                   {BtnSave, QKeySequence(Qt::ALT | Qt::Key_E)},
                                   {BtnClear, QKeySequence(Qt::ALT | Qt::Key_L)},
                                   {SpeedButton1, QKeySequence(Qt::ALT | Qt::Key_C)}});

    ADOQuery1 = new TADOQuery(this);
    DataSourceGrid = new TReadingsModel(this);
    DBGridEH = new TReadingsGrid(DataSourceGrid, this);
    DBGridEH->setObjectName(QStringLiteral("DBGridEH"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(DBGridEH, 1);
    auto* footer = new TGridFooter(DBGridEH, this);
    footer->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 16));
    layout->addWidget(footer);

    FormCreate();
}

TSerchfrm::~TSerchfrm() {
    // Before the members: the save dialog's model asks saveDialogTypes_ until it is gone.
    delete SaveDialog;
}

void TSerchfrm::FormCreate() {
    if (DataModdulADO != nullptr) ADOQuery1->SetConnection(DataModdulADO->ADOConnection1);

    DBGridEH->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEH->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGridEH->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridEH->setShowGrid(true);
    DBGridEH->setTabKeyNavigation(true);
    DBGridEH->setFont(DesignFont(QStringLiteral("宋体"), 16));
    QHeaderView* titles = DBGridEH->horizontalHeader();
    titles->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 16));
    titles->setSectionsMovable(true);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setHighlightSections(false);
    QHeaderView* indicator = DBGridEH->verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    // Rows as high as the cell font plus the grid's margins: 20 pixels at its 16.
    indicator->setMinimumSectionSize(1);
    indicator->setDefaultSectionSize(DBGridEH->fontMetrics().height() + 4);
    UseFixedCellLook(DBGridEH);
    DBGridEH->installEventFilter(this);

    SetupGridColumns();
    // Ctrl+F in the grid: the find dialog, looking at the texts the cells show.
    new TGridFindDialog(DBGridEH, browser::SnapshotSearcher(this, *DataSourceGrid, *NumberPainter),
                        this);
}

void TSerchfrm::SetupGridColumns() {
    DBGridEH->setModel(DataSourceGrid);
    QList<GridColumn> columns;
    for (const records::LogColumn& c : records::LogColumns())
        columns << GridColumn{c.title, c.fieldName, c.width};
    DataSourceGrid->SetColumns(columns);
    for (int i = 0; i < columns.size(); ++i)
        DBGridEH->setColumnWidth(i, columns[i].width);
    if (NumberPainter == nullptr) NumberPainter = new TRowNumberDelegate(DataSourceGrid, this);
    DBGridEH->setItemDelegate(NumberPainter);
}

void TSerchfrm::showEvent(QShowEvent* event) {
    if (!shown_) {
        shown_ = true;
        platform::CentreOnScreen(this);
        // Read the log once the window is up (and modal, when shown so): a box about a failed
        // read must open over the records window, not before it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isVisible()) platform::RunGuarded([this] { FormShow(); });
            },
            Qt::QueuedConnection);
    }
    QDialog::showEvent(event);
}

void TSerchfrm::FormShow() {
    OpenReadings();
}

void TSerchfrm::OpenReadings() {
    // The rows are pinned down at the ends of the log's rowid tree, at once on a log of any
    // length; a worker then counts them beside the work, and the rare log whose rows were
    // deleted by hand is shown anew from its exact list. The grid reads only the rows it shows.
    exact_.reset();
    DataSourceGrid->Clear();
    QString error;
    try {
        TADOConnection* connection = ADOQuery1->Connection();
        std::optional<TLogSnapshot> snapshot;
        if (connection != nullptr) snapshot = records::TakeSnapshotAtEnds(*connection);
        const bool atEnds = snapshot.has_value();
        if (!snapshot) snapshot = records::TakeReadingsSnapshot(nullptr, &error);
        if (!snapshot || connection == nullptr)
            throw Exception(error.isEmpty() ? QStringLiteral("The log is not connected") : error);
        DataSourceGrid->Show(*snapshot, connection);
        if (atEnds) CheckSnapshot(*snapshot);
    } catch (const std::exception&) {
        DataSourceGrid->Clear();
        platform::ShowPlainMessage(QStringLiteral("error: 01"));
    }
}

void TSerchfrm::CheckSnapshot(const TLogSnapshot& shown) {
    auto exact = std::make_shared<std::optional<TLogSnapshot>>();
    exact_ =
        std::make_unique<records::BackgroundJob>([shown, exact](records::JobProgress& progress) {
            *exact = records::ExactSnapshotIfOff(shown, progress);
        });
    connect(exact_.get(), &records::BackgroundJob::finished, this, [this, exact] {
        platform::RunGuarded([&] {
            if (exact_ && exact_->Succeeded() && exact->has_value())
                DataSourceGrid->Show(**exact, ADOQuery1->Connection());
        });
    });
    exact_->Start();
}

void TSerchfrm::BtnClearClick() {
    if (!platform::AskYesNo(QStringLiteral("Clear All Record,Yes or No?"))) return;
    try {
        ADOQuery1->ClearSQL();
        ADOQuery1->SetSQL(QStringLiteral("delete  from Drenavo"));
        DataSourceGrid->Clear();
        // The rows go in one swap of tables, beside the poll, whatever their number; the window
        // takes no clicks until it has ended.
        const browser::BusyWindow busy(this);
        records::ClearLog(DataModdulADO);
    } catch (const std::exception&) {
        platform::ShowPlainMessage(QStringLiteral("error: 02"));
    }
    OpenReadings();
}

void TSerchfrm::SpeedButton1Click() {
    close();
}

void TSerchfrm::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TSerchfrm::FormClose() {
    // A count still under way is cut short.
    exact_.reset();
    ADOQuery1->Close();
    DataSourceGrid->Clear();
    // Once the window is freed as well (its grid kept a record per row of a long log): the
    // one who showed it frees it right after this, before the event loop goes on. On a thread
    // of its own, as the jobs do: walking the heap waits for a job that allocates beside it
    // (the drop of the rows a clear put aside), which the window must not.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            // The style's drawings of a grid of this size (cells, headers, scroll bars) stay in
            // the pixmap cache, up to megabytes, for a window that is gone; the main window's
            // few are drawn again when next needed.
            QPixmapCache::clear();
            QThread* trim = QThread::create([] { platform::GiveBackFreedMemory(); });
            trim->setObjectName(QStringLiteral("records-trim"));
            QObject::connect(trim, &QThread::finished, trim, &QObject::deleteLater);
            trim->start(QThread::LowPriority);
        },
        Qt::QueuedConnection);
}

void TSerchfrm::BtnRepClick() {
    SerchRep->PreviewReport();
}

bool TSerchfrm::eventFilter(QObject* watched, QEvent* event) {
    // In the grid, Enter moves on to the next cell, as Tab does.
    if (watched == DBGridEH && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, key->modifiers());
            QCoreApplication::sendEvent(DBGridEH, &tab);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TSerchfrm::BtnSaveClick() {
    // Whatever went wrong, the operator gets the one message the window has for it.
    try {
        ExportGrid(0);
    } catch (const std::exception&) {
        platform::ShowWarningYes(QStringLiteral("no Install Excel!"));
    }
}

void TSerchfrm::ExportGrid(int kind) {
    const records::ExportKind exporter = records::ExportKindFor(kind);
    if (!exporter.HasExporter()) return;
    const QString name = ChooseExportFile(kind);
    if (name.isEmpty()) return;
    // Only the spreadsheet has a writer; nothing in the window asks for the other kinds.
    if (exporter.exporter != QLatin1String("xls")) return;
    if (!DataSourceGrid->HasRows())
        throw Exception(QStringLiteral("The grid holds no open data set"));
    browser::ExportGridRows(this, *DataSourceGrid, *DBGridEH->horizontalHeader(), name,
                            records::FormatFor(name, SaveDialog->selectedNameFilter()));
}

QString TSerchfrm::ChooseExportFile(int kind) {
    const records::ExportKind exporter = records::ExportKindFor(kind);
    if (exporter.filter.isEmpty()) return {};
    if (SaveDialog == nullptr) {
        // Made at the first export only: making one and freeing it again costs the thread
        // that polls the load tens of milliseconds, which a window opened to look must not.
        SaveDialog = new QFileDialog(this);
        SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
        saveDialogTypes_ = std::make_unique<browser::PlainFileTypes>();
        SaveDialog->setIconProvider(saveDialogTypes_.get());
        // A name typed without an extension gets the one of the entry picked.
        connect(SaveDialog, &QFileDialog::filterSelected, this, [this](const QString& entry) {
            platform::RunGuarded(
                [&] { SaveDialog->setDefaultSuffix(records::ExtensionOfEntry(entry)); });
        });
    }
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setOption(QFileDialog::DontConfirmOverwrite);
    SaveDialog->setOption(QFileDialog::DontUseNativeDialog);
    // The spreadsheet kind offers CSV and XLSX beside the designed entry, for logs of any length.
    const QString filter = kind == 0 ? records::SheetFilter() : exporter.filter;
    SaveDialog->setNameFilter(records::QtFileFilter(filter));
    SaveDialog->setDefaultSuffix(exporter.extension);
    SaveDialog->selectFile(lastExportFile_);
    if (SaveDialog->exec() != QDialog::Accepted) return {};
    const QString chosen = SaveDialog->selectedFiles().value(0);
    if (chosen.isEmpty()) return {};
    QString extension = records::ExtensionOfEntry(SaveDialog->selectedNameFilter());
    if (extension.isEmpty()) extension = exporter.extension;
    lastExportFile_ = records::WithDefaultExtension(chosen, extension);
    return lastExportFile_;
}
