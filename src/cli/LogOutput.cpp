#include "LogOutput.h"

#include "ADOConnection.h"
#include "DataModdulADO.h"
#include "ExportKinds.h"
#include "Fonts.h"
#include "GridExport.h"
#include "LogColumns.h"
#include "LogExport.h"
#include "LogInfo.h"
#include "LogRows.h"
#include "ReadingsReport.h"
#include "SheetExport.h"

#include <QLocale>
#include <QPdfWriter>
#include <QSaveFile>
#include <memory>
#include <optional>

namespace cli {

namespace {

// The log's rows as they stand now, through the records window's own snapshot.
std::optional<TLogSnapshot> Snapshot(QString* error) {
    const std::unique_ptr<TDataModdulADO> store = OpenStore(error);
    if (!store) return std::nullopt;
    QString why;
    std::optional<TLogSnapshot> snapshot = records::TakeReadingsSnapshot(nullptr, &why);
    if (!snapshot)
        *error =
            QStringLiteral("cannot read the log %1: %2").arg(TDataModdulADO::DatabasePath(), why);
    return snapshot;
}

} // namespace

bool WritePdf(const QString& path, const QString& title,
              const std::function<int(QPdfWriter&)>& paint, QString* error) {
    // The writer would open the file itself only when the first page begins, and then say no
    // more than that painting failed; opened here, the file tells why it cannot be made.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    {
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("drenavo-cli"));
        if (!title.isEmpty()) pdf.setTitle(title);
        if (paint(pdf) <= 0) {
            *error = QStringLiteral("cannot write %1: nothing could be painted on it").arg(path);
            return false;
        }
    }
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool WriteExport(const LogOptions& options, QString* error) {
    if (options.format == QLatin1String("csv")) {
        // CSV takes any number of rows: no count first, one pass over the log.
        const std::unique_ptr<TDataModdulADO> store = OpenStore(error);
        if (!store) return false;
        try {
            records::ExportWholeLogAsCsv(*store->ADOConnection1, options.output, QLocale::system());
        } catch (const std::exception& failure) {
            *error = QStringLiteral("cannot write %1: %2")
                         .arg(options.output, QString::fromUtf8(failure.what()));
            return false;
        }
        return true;
    }
    const std::optional<TLogSnapshot> snapshot = Snapshot(error);
    if (!snapshot) return false;
    const int count = snapshot->RowCount();
    if (options.format == QLatin1String("xls") && count > records::MaxExportRows) {
        *error = QStringLiteral("the log holds %1 rows, more than an .xls sheet holds (%2); use "
                                "%3")
                     .arg(count)
                     .arg(records::MaxExportRows)
                     .arg(count > records::MaxXlsxRows ? QStringLiteral("--format csv")
                                                       : QStringLiteral("--format csv or xlsx"));
        return false;
    }
    if (options.format == QLatin1String("xlsx") && count > records::MaxXlsxRows) {
        *error = QStringLiteral("the log holds %1 rows, more than an XLSX sheet holds (%2); use "
                                "--format csv")
                     .arg(count)
                     .arg(records::MaxXlsxRows);
        return false;
    }
    try {
        QStringList tableColumns;
        {
            const auto connection = records::OwnConnection();
            tableColumns = records::SnapshotRows(*snapshot, *connection).Columns();
        }
        const records::SheetFormat format = options.format == QLatin1String("xls")
                                                ? records::SheetFormat::Xls
                                                : records::SheetFormat::Xlsx;
        records::ExportLog(*snapshot, records::DesignedExportColumns(tableColumns), options.output,
                           format, QLocale::system());
    } catch (const std::exception& failure) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(options.output, QString::fromUtf8(failure.what()));
        return false;
    }
    return true;
}

bool WriteReport(const LogOptions& options, QString* error) {
    const std::optional<TLogSnapshot> snapshot = Snapshot(error);
    if (!snapshot) return false;
    try {
        const auto connection = records::OwnConnection();
        const records::SnapshotRows rows(*snapshot, *connection, 4096);
        // The faces the window's print uses, so that both give the same pages.
        RegisterFontSubstitutions();
        const records::BandedReport report = MakeReadingsReport();
        return WritePdf(
            options.output, ReadingsReportTitle(rows),
            [&](QPdfWriter& pdf) { return report.Render(pdf, rows); }, error);
    } catch (const std::exception& failure) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(options.output, QString::fromUtf8(failure.what()));
        return false;
    }
    return true;
}

} // namespace cli
