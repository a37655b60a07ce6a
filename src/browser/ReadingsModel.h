#pragma once

#include "ADOConnection.h"
#include "LogSnapshot.h"
#include "ShownTexts.h"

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

// The records grid's view of the log: one row per row of a snapshot, one column per grid
// column, read-only. Rows are read in pages by rowid when the grid first asks for them and a
// few pages are kept, so a log of a million rows opens as fast as a short one and holds only
// what is on screen. Readings and dates are shown in the user's locale, whichever form the log
// holds them in.
class TReadingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int PageRows = 256;

    explicit TReadingsModel(QObject* parent = nullptr);

    void SetColumns(const QList<GridColumn>& columns);
    const QList<GridColumn>& Columns() const { return columns_; }

    // Shows the rows of snapshot, read through connection. Raises EDatabaseError when the
    // table's columns cannot be read; the grid is then empty.
    void Show(const TLogSnapshot& snapshot, TADOConnection* connection);
    // No rows.
    void Clear();
    bool HasRows() const { return connection_ != nullptr; }
    const TLogSnapshot& Snapshot() const { return snapshot_; }

    // The field index in the table behind a grid column, or -1 when there is none.
    int FieldOf(int column) const;
    // A value of the log as the table holds it (row from 0); invalid for a row not read.
    QVariant Value(int row, int field) const;
    // How the grid shows the values of the log: readings and dates in the user's locale.
    const records::ShownTexts& Shown() const { return shown_; }
    // The row the indicator column marks.
    void SetCurrentRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const TRecordBuffer* Page(int page) const;
    void MapFields();

    QList<GridColumn> columns_;
    QList<int> fields_;
    QList<records::ShownTexts::Kind> kinds_;
    QStringList tableColumns_;
    TLogSnapshot snapshot_;
    QPointer<TADOConnection> connection_;
    mutable QCache<int, TRecordBuffer> pages_{32};
    int currentRow_ = -1;
    records::ShownTexts shown_;
};
