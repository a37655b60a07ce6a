#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace browser {

enum class FindMatch { AnyPart, WholeField, Beginning };

struct FindRequest {
    QString text;
    int column = -1; // a logical column, or -1 for every column
    FindMatch match = FindMatch::AnyPart;
    bool caseSensitive = false;
};

struct CellPos {
    int row = -1;
    int column = -1; // logical
    bool IsValid() const { return row >= 0 && column >= 0; }
};

// The text a cell shows, for its row and logical column.
using CellText = std::function<QString(int row, int column)>;

bool CellMatches(const QString& cell, const FindRequest& request);

// The next cell after `from` that matches, going along the columns in their shown order
// (`columns`, logical indices) and then down the rows; past the last row it goes on from the
// top and stops when it comes back to `from`, which is looked at last. An invalid `from` starts
// at the top. Gives an invalid position when nothing matches or the text is empty.
CellPos FindNext(const FindRequest& request, int rowCount, const QList<int>& columns, CellPos from,
                 const CellText& text);

// What a find dialog asks for: the next match for the request among a grid's rows and shown
// columns, from a cell, as FindNext gives it.
using Searcher = std::function<CellPos(const FindRequest& request, int rowCount,
                                       const QList<int>& columns, CellPos from)>;

} // namespace browser

// The records grid's find dialog, opened by Ctrl+F in the grid: text, the column to look in
// (or all), how the text must match and whether case counts. "Find next" moves the grid's
// current cell to the next match and leaves the dialog open for the one after.
class TGridFindDialog : public QDialog {
    Q_OBJECT
public:
    // Looks at the cells' texts here, in this thread.
    TGridFindDialog(QTableView* grid, const browser::CellText& text, QWidget* parent = nullptr);
    // Leaves the looking to `search`, e.g. on a worker thread for a long log.
    TGridFindDialog(QTableView* grid, browser::Searcher search, QWidget* parent = nullptr);

    // Opens the dialog (again), with the column list as the grid now shows it.
    void Open();
    // Finds the next match from the grid's current cell; false when there is none.
    bool FindNextMatch();

    QLineEdit* TextEdit;
    QComboBox* ColumnBox;
    QComboBox* MatchBox;
    QCheckBox* CaseBox;
    QPushButton* FindButton;
    QPushButton* CancelButton;
    QLabel* Result;

private:
    QList<int> ShownColumns() const;
    QTableView* grid_;
    browser::Searcher search_;
    bool searching_ = false;
};
