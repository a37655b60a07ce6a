#pragma once

#include "records/ShownTexts.h"
#include "store/ADOConnection.h"
#include "store/LogSnapshot.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QList>
#include <QPointer>
#include <QString>

// One column of the records grid: its title, the field it shows and its width in pixels.
struct GridColumn {
    QString title;
    QString fieldName;
    int width;
};

// The records grid's view of the log: a window of the rows of a snapshot, as many as the grid
// shows at once, one column per grid column, read-only. Model row r is the snapshot's row
// Top() + r; the grid moves the window as it scrolls. Rows are read in pages by rowid when they
// are first shown and a few pages are kept, so the grid costs the same on a log of ten million
// rows as on a short one: nothing here, nor in the view, walks or holds every row. Readings and
// dates are shown in the user's locale, whichever form the log holds them in.
class TReadingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int PageRows = 256;

    explicit TReadingsModel(QObject* parent = nullptr);

    void SetColumns(const QList<GridColumn>& columns);
    const QList<GridColumn>& Columns() const { return columns_; }

    // Shows the rows of snapshot, read through connection, from its first row. Raises
    // EDatabaseError when the table's columns cannot be read; the grid is then empty.
    void Show(const TLogSnapshot& snapshot, TADOConnection* connection);
    // No rows.
    void Clear();
    bool HasRows() const { return connection_ != nullptr; }
    const TLogSnapshot& Snapshot() const { return snapshot_; }
    // Every row of the log the grid shows, whether in the window or not.
    int TotalRows() const { return connection_ != nullptr ? snapshot_.RowCount() : 0; }

    // The window: `rows` rows from the snapshot's row `top` (clipped to the snapshot). Rows that
    // stay in the model keep their places; their cells change.
    void SetWindow(int top, int rows);
    int Top() const { return top_; }
    int WindowRows() const { return windowRows_; }
    // The snapshot's row behind a model row.
    int RowAt(int modelRow) const { return top_ + modelRow; }

    // The field index in the table behind a grid column, or -1 when there is none.
    int FieldOf(int column) const;
    // A value of the log as the table holds it (the snapshot's row, from 0); invalid for a row
    // not read.
    QVariant Value(int row, int field) const;
    // How the grid shows the values of the log: readings and dates in the user's locale.
    const records::ShownTexts& Shown() const { return shown_; }
    // The snapshot's row the indicator column marks, or -1.
    void SetCurrentRow(int row);
    int CurrentRow() const { return currentRow_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const TRecordBuffer* Page(int page) const;
    void MapFields();
    int ShownRows(int top, int rows) const;

    QList<GridColumn> columns_;
    QList<int> fields_;
    QList<records::ShownTexts::Kind> kinds_;
    QStringList tableColumns_;
    TLogSnapshot snapshot_;
    QPointer<TADOConnection> connection_;
    mutable QCache<int, TRecordBuffer> pages_{8};
    int top_ = 0;
    int windowRows_ = 64; // until a grid says how many it shows
    int currentRow_ = -1;
    records::ShownTexts shown_;
};
