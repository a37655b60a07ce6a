#pragma once

#include "records/GridExport.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace records {

// A column of the records grid: its title, the field of the log behind it and its width.
struct LogColumn {
    QString title;
    QString fieldName;
    int width;
};

// The records grid's columns in their designed order. The window shows them; the command line
// exports them, so both write the same sheets.
const QList<LogColumn>& LogColumns();

// The three readings (VolVal, CurVal, PowVal), which the exports write as numbers.
bool IsReadingField(const QString& fieldName);
// The logged date (TestDate), which the exports write as a date.
bool IsDateField(const QString& fieldName);
// An export column for a grid column over fieldName (-1: no field behind it).
records::ExportColumn ExportColumnOf(const QString& title, const QString& fieldName, int field);

// LogColumns() as export columns, their fields found among the table's columns (as "select *"
// gives them; -1 for one that is missing).
QList<records::ExportColumn> DesignedExportColumns(const QStringList& tableColumns);

} // namespace records
