#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

class TCustomADODataSet;

// One column of the records grid: its title, the field it shows and its width in pixels.
struct GridColumn {
    QString title;
    QString fieldName;
    int width;
};

// The records grid's view of a data set: one row per record, one column per grid column,
// read-only. The grid shows what the data set held when it was last opened; call Reload after
// opening or closing it.
class TReadingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TReadingsModel(TCustomADODataSet* dataSet, QObject* parent = nullptr);

    void SetColumns(const QList<GridColumn>& columns);
    const QList<GridColumn>& Columns() const { return columns_; }
    void Reload();

    // The field index in the data set behind a grid column, or -1 when there is none.
    int FieldOf(int column) const;
    // The row the indicator column marks.
    void SetCurrentRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TCustomADODataSet* dataSet_;
    QList<GridColumn> columns_;
    QList<int> fields_;
    int currentRow_ = -1;
};
