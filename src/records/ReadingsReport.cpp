/*
 * Builds the readings report's fixed layout of three bands, a title over the five column headers
 * and a detail band of five fields, with every place and size in millimetres, and names a report
 * by the dates of its first and last rows. Label makes a control that prints its caption in its
 * own font; FieldText makes one that prints a field's value in the report's font. DataSetRows
 * hands a data set's values to the report as text.
 */
#include "records/ReadingsReport.h"

#include "store/CustomADODataSet.h"

namespace {

using records::BandKind;
using records::TextControl;

// The width of every band in millimetres, as are the rects and band heights below.
constexpr double kBandWidth = 189.97;

TextControl Label(const QString& name, QRectF rect, const QString& caption, const QFont& font) {
    return {name, rect, caption, QString(), font};
}

TextControl FieldText(const QString& name, QRectF rect, const QString& field) {
    // No font of its own: the painter falls back on the report's font.
    return {name, rect, QString(), field, std::nullopt};
}

} // namespace

records::BandedReport MakeReadingsReport() {
    records::BandedReport r;
    r.bandWidth = kBandWidth;
    r.font = QFont(QStringLiteral("Arial"), 10);
    r.printIfEmpty = true;

    QFont titleFont(QStringLiteral("MS Sans Serif"), 14);
    titleFont.setBold(true);
    r.bands.append({QStringLiteral("QRBand2"),
                    BandKind::Title,
                    13.23,
                    {Label(QStringLiteral("QRLabel1"), {59.53, 2.91, 55.30, 7.41},
                           QStringLiteral("DRENAVO REPORT"), titleFont)}});

    const QFont headFont(QStringLiteral("MS Serif"), 12);
    r.bands.append(
        {QStringLiteral("QRBand3"),
         BandKind::ColumnHeader,
         10.32,
         {Label(QStringLiteral("HeadIndex"), {9.00, 2.91, 10.05, 5.29}, "Index", headFont),
          Label(QStringLiteral("HeadVolVal"), {47.63, 2.91, 12.17, 5.29}, "VolVal", headFont),
          Label(QStringLiteral("HeadCurVal"), {86.25, 2.91, 12.44, 5.29}, "CurVal", headFont),
          Label(QStringLiteral("HeadPowVal"), {124.88, 2.91, 13.76, 5.29}, "PowVal", headFont),
          Label(QStringLiteral("HeadDate"), {163.51, 2.91, 8.47, 5.29}, "Date", headFont)}});

    // The field names are looked up in the data set by name; an unknown one gives empty text,
    // which the painter skips, so the field prints nothing.
    r.bands.append(
        {QStringLiteral("QRBand1"),
         BandKind::Detail,
         11.38,
         {FieldText(QStringLiteral("FieldID"), {8.20, 4.76, 3.44, 4.50}, "ID"),
          FieldText(QStringLiteral("FieldVolVal"), {46.30, 4.76, 10.32, 4.50}, "VolVal"),
          FieldText(QStringLiteral("FieldCurVal"), {84.40, 4.76, 10.58, 4.50}, "CurVal"),
          FieldText(QStringLiteral("FieldPowVal"), {124.62, 4.76, 11.91, 4.50}, "PowVal"),
          FieldText(QStringLiteral("FieldTestDate"), {162.72, 4.76, 14.02, 4.50}, "TestDate")}});
    return r;
}

// With first row "01.02" and last "03.02" this gives the title followed by "01.02 - 03.02"; equal
// dates give the date once, and when only one of the two is set, that one alone.
QString ReadingsReportTitle(const records::RowSource& rows) {
    const QString title = QStringLiteral("Drenavo readings");
    const int count = rows.RowCount();
    if (count <= 0) return title;
    const QString field = QStringLiteral("TestDate");
    // Trimmed, so a date of spaces alone counts as missing.
    const QString first = rows.Text(0, field).trimmed();
    const QString last = rows.Text(count - 1, field).trimmed();
    if (first.isEmpty() && last.isEmpty()) return title;
    if (first == last || last.isEmpty()) return title + u' ' + first;
    if (first.isEmpty()) return title + u' ' + last;
    return QStringLiteral("%1 %2 - %3").arg(title, first, last);
}

// A closed data set reports no rows, so no row index reaches it.
int DataSetRows::RowCount() const {
    return dataSet_.Active() ? dataSet_.RecordCount() : 0;
}

QString DataSetRows::Text(int row, const QString& field) const {
    // The field is looked up at every call; an unknown field or a row outside 0 to RowCount-1
    // gives empty text.
    const int column = dataSet_.FieldIndex(field);
    if (!dataSet_.Active() || column < 0 || row < 0 || row >= dataSet_.RecordCount()) return {};
    return dataSet_.Value(row, column).toString();
}
