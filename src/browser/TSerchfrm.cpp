#include "TSerchfrm.h"

#include "ADOQuery.h"
#include "DataModdulADO.h"
#include "ErrorReport.h"
#include "Exception.h"
#include "ExportKinds.h"
#include "FixedCellColours.h"
#include "Fonts.h"
#include "GridExport.h"
#include "GridFind.h"
#include "GridFooter.h"
#include "MessageBoxes.h"
#include "ReadingsModel.h"
#include "RecordsGlyphs.h"
#include "RowNumberDelegate.h"
#include "Screen.h"
#include "SpeedButton.h"
#include "TBevelPanel.h"
#include "TSerchRep.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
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

    ADOQuery1 = new TADOQuery(this);
    DataSourceGrid = new TReadingsModel(ADOQuery1, this);
    DBGridEH = new QTableView(this);
    DBGridEH->setObjectName(QStringLiteral("DBGridEH"));
    SaveDialog = new QFileDialog(this);
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));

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

TSerchfrm::~TSerchfrm() = default;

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
    indicator->setMinimumWidth(14);
    const QString fixedCells = FixedCellStyleSheet(palette());
    titles->setStyleSheet(fixedCells);
    indicator->setStyleSheet(fixedCells);
    DBGridEH->installEventFilter(this);

    SetupGridColumns();
    // Ctrl+F in the grid: the find dialog, looking at the texts the cells show.
    new TGridFindDialog(
        DBGridEH,
        [this](int row, int column) {
            const QModelIndex index = DataSourceGrid->index(row, column);
            const QString number = NumberPainter->NumberText(index);
            return number.isNull() ? DataSourceGrid->data(index, Qt::DisplayRole).toString()
                                   : number;
        },
        this);
    connect(DBGridEH->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { DataSourceGrid->SetCurrentRow(current.row()); });
}

void TSerchfrm::SetupGridColumns() {
    DBGridEH->setModel(DataSourceGrid);
    const QList<GridColumn> columns{{QStringLiteral("ID"), QStringLiteral("ID"), 60},
                                    {QStringLiteral("VolVal"), QStringLiteral("VolVal"), 100},
                                    {QStringLiteral("CurVal"), QStringLiteral("CurVal"), 100},
                                    {QStringLiteral("PowVal"), QStringLiteral("PowVal"), 100},
                                    {QStringLiteral("Date"), QStringLiteral("TestDate"), 200}};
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
    try {
        ADOQuery1->ClearSQL();
        ADOQuery1->SetSQL(QStringLiteral("select * from Drenavo"));
        ADOQuery1->Open();
        DataSourceGrid->Reload();
    } catch (const std::exception&) {
        DataSourceGrid->Reload();
        platform::ShowPlainMessage(QStringLiteral("error: 01"));
    }
}

void TSerchfrm::BtnClearClick() {
    if (!platform::AskYesNo(QStringLiteral("Clear All Record,Yes or No?"))) return;
    try {
        ADOQuery1->ClearSQL();
        ADOQuery1->SetSQL(QStringLiteral("delete  from Drenavo"));
        DataSourceGrid->Reload();
        ADOQuery1->ExecSQL();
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
    ADOQuery1->Close();
    DataSourceGrid->Reload();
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
    const browser::ExportKind exporter = browser::ExportKindFor(kind);
    if (!exporter.HasExporter()) return;
    const QString name = ChooseExportFile(kind);
    if (name.isEmpty()) return;
    // Only the spreadsheet has a writer; nothing in the window asks for the other kinds.
    if (exporter.exporter != QLatin1String("xls")) return;
    if (!ADOQuery1->Active()) throw Exception(QStringLiteral("The grid holds no open data set"));

    // Every row of the grid's query and every visible column, in the order the operator sees.
    QList<browser::ExportColumn> columns;
    const QHeaderView* titles = DBGridEH->horizontalHeader();
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int logical = titles->logicalIndex(visual);
        if (titles->isSectionHidden(logical)) continue;
        columns << browser::ExportColumn{DataSourceGrid->Columns().value(logical).title,
                                         DataSourceGrid->FieldOf(logical)};
    }
    browser::ExportRows rows;
    rows.count = [this] { return ADOQuery1->RecordCount(); };
    rows.value = [this](int row, int field) { return ADOQuery1->Value(row, field); };
    browser::ExportAsXls(name, columns, rows);
}

QString TSerchfrm::ChooseExportFile(int kind) {
    const browser::ExportKind exporter = browser::ExportKindFor(kind);
    if (exporter.filter.isEmpty()) return {};
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setOption(QFileDialog::DontConfirmOverwrite);
    SaveDialog->setOption(QFileDialog::DontUseNativeDialog);
    SaveDialog->setNameFilter(browser::QtFileFilter(exporter.filter));
    SaveDialog->setDefaultSuffix(exporter.extension);
    SaveDialog->selectFile(lastExportFile_);
    if (SaveDialog->exec() != QDialog::Accepted) return {};
    const QString chosen = SaveDialog->selectedFiles().value(0);
    if (chosen.isEmpty()) return {};
    lastExportFile_ = browser::WithDefaultExtension(chosen, exporter.extension);
    return lastExportFile_;
}
