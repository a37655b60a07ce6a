#pragma once

#include "BandedReport.h"

#include <QWidget>

class QCloseEvent;
class QPagedPaintDevice;
class TADOQuery;

// Holder of the readings report; a window that is never shown. It keeps its own query over the
// log, previews the report of it and closes the query once the preview or a print job is done.
class TSerchRep : public QWidget {
    Q_OBJECT
public:
    explicit TSerchRep(QWidget* parent = nullptr);

    TADOQuery* ADOQuery1;
    const report::BandedReport Report;

    // Binds ADOQuery1 to the data module's connection.
    void FormCreate();

    // Opens every reading of the log in ADOQuery1; a failure is told in a plain box
    // ("error: 01") and the report then shows no rows.
    void OpenReadings();
    // Opens the readings and previews their report in a window beside the one that asked for it,
    // which stays usable meanwhile. Returns once the preview window has closed.
    void PreviewReport();

    // Lays the report out from ADOQuery1 as it stands now and paints it onto device; after a
    // finished job the query is closed (ReportAfterPrint). Gives the number of pages printed.
    int PrintReport(QPagedPaintDevice& device);
    // Paints without any after-print step: what a preview shows.
    int RenderReport(QPagedPaintDevice& device) const;

    // Each posts a close request to the holder, handled once control is back in an event loop.
    void ReportAfterPreview();
    void ReportAfterPrint();

protected:
    // FormClose: closes ADOQuery1; the holder stays alive for the next report.
    void closeEvent(QCloseEvent* event) override;

private:
    void PostClose();
};

extern TSerchRep* SerchRep;
