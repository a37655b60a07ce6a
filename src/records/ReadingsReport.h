#pragma once

#include "records/BandedReport.h"

class TCustomADODataSet;

// The readings report: a title, a header over the five columns of the log, and one detail band
// per reading.
records::BandedReport MakeReadingsReport();

// The name of a print job and the title of a PDF of the report: "Drenavo readings <first date>
// - <last date>" with the dates of the first and last rows as logged, "Drenavo readings" for a
// log without rows (or without dates).
QString ReadingsReportTitle(const records::RowSource& rows);

// A data set's rows as a report prints them: each field's value as text, as the data set holds
// it. A closed data set has no rows.
class DataSetRows : public records::RowSource {
public:
    explicit DataSetRows(const TCustomADODataSet& dataSet) : dataSet_(dataSet) {}
    int RowCount() const override;
    QString Text(int row, const QString& field) const override;

private:
    const TCustomADODataSet& dataSet_;
};
