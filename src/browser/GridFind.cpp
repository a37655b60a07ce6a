/*
 * Matches cell text against a find request and searches a grid's shown columns, row by row, for
 * the next matching cell, wrapping around past the end. TGridFindDialog reads the request from its
 * controls and passes it to a Searcher, along with the row count, the shown columns in visual
 * order and the starting cell; the first constructor wraps FindNext over a CellText to make that
 * Searcher. Open rebuilds the column list each time it is called, and FindNextMatch refuses to
 * start while a search is still running. A match moves the current cell through the log's GoTo
 * when the grid is a TReadingsGrid, and through the model's index otherwise.
 */
#include "browser/GridFind.h"

#include "browser/ReadingsGrid.h"
#include "platform/ErrorReport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace browser {

// Any match value outside the three listed falls through to the contains test below, just as
// AnyPart does.
bool CellMatches(const QString& cell, const FindRequest& request) {
    const Qt::CaseSensitivity cs = request.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    switch (request.match) {
    case FindMatch::WholeField:
        return cell.compare(request.text, cs) == 0;
    case FindMatch::Beginning:
        return cell.startsWith(request.text, cs);
    case FindMatch::AnyPart:
        break;
    }
    return cell.contains(request.text, cs);
}

CellPos FindNext(const FindRequest& request, int rowCount, const QList<int>& columns, CellPos from,
                 const CellText& text) {
    // Keeps the shown order of the columns, narrowed to the requested one; if the requested column
    // is not shown, nothing is left to search.
    QList<int> searched;
    for (int column : columns)
        if (request.column < 0 || column == request.column) searched << column;
    if (request.text.isEmpty() || rowCount <= 0 || searched.isEmpty()) return {};

    // Positions as one running number over rows and searched columns.
    const qint64 width = searched.size();
    // Counts the searched cells; computing the product in 64 bits keeps large row counts from
    // overflowing int.
    const qint64 total = qint64(rowCount) * width;
    // A start of -1 makes the first step land on position 0, the top-left searched cell.
    qint64 start = -1;
    if (from.row >= 0 && from.row < rowCount) {
        // From a column that is not searched, the search starts at the next searched one.
        qint64 place = qint64(from.row) * width - 1;
        const QList<int>::const_iterator at =
            std::find(columns.begin(), columns.end(), from.column);
        const qsizetype shownAt = at == columns.end() ? -1 : at - columns.begin();
        for (qsizetype i = 0; i < searched.size(); ++i)
            if (columns.indexOf(searched[i]) <= shownAt) place = qint64(from.row) * width + i;
        start = place;
    }
    for (qint64 step = 1; step <= total; ++step) {
        // Wraps from the last searched cell back to the first; the final step (step == total)
        // returns to start itself, so the cell at from is looked at last.
        const qint64 at = ((start + step) % total + total) % total;
        const int row = int(at / width);
        const int column = searched[at % width];
        if (CellMatches(text(row, column), request)) return {row, column};
    }
    return {};
}

} // namespace browser

// The lambda holds its own copy of text, so the caller's function object need not outlive the
// dialog.
TGridFindDialog::TGridFindDialog(QTableView* grid, const browser::CellText& text, QWidget* parent)
    : TGridFindDialog(
          grid,
          [text](const browser::FindRequest& request, int rowCount, const QList<int>& columns,
                 browser::CellPos from) {
              return browser::FindNext(request, rowCount, columns, from, text);
          },
          parent) {}

TGridFindDialog::TGridFindDialog(QTableView* grid, browser::Searcher search, QWidget* parent)
    : QDialog(parent), grid_(grid), search_(std::move(search)) {
    setObjectName(QStringLiteral("GridFindDialog"));
    setWindowTitle(QStringLiteral("Find"));
    TextEdit = new QLineEdit(this);
    ColumnBox = new QComboBox(this);
    MatchBox = new QComboBox(this);
    // These items follow FindMatch's order, which FindNextMatch relies on when it casts the index.
    MatchBox->addItems({QStringLiteral("From any part of field"), QStringLiteral("Whole field"),
                        QStringLiteral("From beginning of field")});
    CaseBox = new QCheckBox(QStringLiteral("Case sensitive"), this);
    FindButton = new QPushButton(QStringLiteral("Find next"), this);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    FindButton->setDefault(true);
    Result = new QLabel(this);
    // The dialog keeps its width when "Text not found." appears: the note takes the room
    // beside the buttons, over two lines where one is too narrow, and asks for none.
    Result->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Result->setWordWrap(true);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Text to find:"), TextEdit);
    fields->addRow(QStringLiteral("Find in:"), ColumnBox);
    fields->addRow(QStringLiteral("Matching:"), MatchBox);
    fields->addRow(QString(), CaseBox);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Result, 1);
    buttons->addWidget(FindButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(FindButton, &QPushButton::clicked, this,
            [this] { platform::RunGuarded([this] { FindNextMatch(); }); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Editing the text clears an earlier "Text not found." note.
    connect(TextEdit, &QLineEdit::textChanged, Result, &QLabel::clear);

    // The shortcut belongs to the grid, so it fires while focus is in the grid or its children,
    // even before the dialog has ever been shown.
    auto* shortcut = new QShortcut(QKeySequence::Find, grid_);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, platform::Guarded(this, &TGridFindDialog::Open));
}

// Walks the visual positions so the list follows the order the user sees, giving logical indices
// and leaving out hidden sections.
QList<int> TGridFindDialog::ShownColumns() const {
    QList<int> columns;
    const QHeaderView* titles = grid_->horizontalHeader();
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int logical = titles->logicalIndex(visual);
        if (!titles->isSectionHidden(logical)) columns << logical;
    }
    return columns;
}

void TGridFindDialog::Open() {
    // Read before clear() empties the box, so an earlier choice survives reopening as long as that
    // column is still shown.
    const QVariant chosen = ColumnBox->currentData();
    ColumnBox->clear();
    // -1 is FindRequest's value for searching every column.
    ColumnBox->addItem(QStringLiteral("All columns"), -1);
    const QAbstractItemModel* model = grid_->model();
    for (int column : ShownColumns())
        ColumnBox->addItem(model ? model->headerData(column, Qt::Horizontal).toString()
                                 : QString::number(column),
                           column);
    // Looking in the grid's current column is what one mostly wants; keep an earlier choice.
    const int current = grid_->currentIndex().isValid() ? grid_->currentIndex().column() : -1;
    // On the first open nothing is chosen yet, so the current column is preferred; if that value
    // is no longer listed, findData gives -1 and "All columns" is selected.
    const int keep = ColumnBox->findData(chosen.isValid() ? chosen : QVariant(current));
    ColumnBox->setCurrentIndex(keep >= 0 ? keep : 0);
    Result->clear();
    show();
    raise();
    activateWindow();
    TextEdit->setFocus();
    TextEdit->selectAll();
}

bool TGridFindDialog::FindNextMatch() {
    // A search may serve events while it looks (a long log is searched on a worker); a second
    // click meanwhile must not start another.
    if (searching_) return false;
    browser::FindRequest request;
    request.text = TextEdit->text();
    // An empty box has no data, which is read as every column.
    request.column = ColumnBox->currentData().isValid() ? ColumnBox->currentData().toInt() : -1;
    request.match = static_cast<browser::FindMatch>(MatchBox->currentIndex());
    request.caseSensitive = CaseBox->isChecked();
    // The records grid shows a window of the log: its rows are the log's, not the window's.
    auto* log = qobject_cast<TReadingsGrid*>(grid_);
    const QModelIndex current = grid_->currentIndex();
    browser::CellPos from{current.isValid() ? current.row() : -1,
                          current.isValid() ? current.column() : -1};
    // For the records grid, the starting cell and the row count come from the log rather than from
    // the model.
    if (log != nullptr) from = {log->CurrentRow(), log->CurrentColumn()};
    const int rows = log != nullptr   ? log->TotalRows()
                     : grid_->model() ? grid_->model()->rowCount()
                                      : 0;
    searching_ = true;
    FindButton->setEnabled(false);
    // Restores the button and the flag on every way out of this function, whether it returns or
    // throws.
    const auto done = qScopeGuard([this] {
        FindButton->setEnabled(true);
        searching_ = false;
    });
    // The columns are taken now, so a column hidden since Open is skipped even if the box still
    // lists it.
    const browser::CellPos found = search_(request, rows, ShownColumns(), from);
    if (!found.IsValid()) {
        Result->setText(QStringLiteral("Text not found."));
        return false;
    }
    Result->clear();
    if (log != nullptr) {
        log->GoTo(found.row, found.column);
        return true;
    }
    // found holds a logical row and column, so it can be used directly as the model's index.
    const QModelIndex index = grid_->model()->index(found.row, found.column);
    grid_->setCurrentIndex(index);
    grid_->scrollTo(index);
    return true;
}
