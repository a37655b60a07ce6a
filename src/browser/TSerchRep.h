#pragma once

#include "browser/PageView.h"
#include "records/BandedReport.h"
#include "records/LogRows.h"
#include "store/LogSnapshot.h"

#include <QWidget>
#include <climits>
#include <memory>

class QCloseEvent;
class QPagedPaintDevice;
class QPrinter;
class ReportPreview;

// Holder of the readings report; a window that is never shown. "Report" takes the rows of the
// log as they are at that moment (counted on a worker thread, so the poll goes on), previews
// their report page by page as the pages come into sight, and prints them from there as often
// as asked, each time the same rows.
class TSerchRep : public QWidget {
    Q_OBJECT
public:
    explicit TSerchRep(QWidget* parent = nullptr);

    const records::BandedReport Report;

    void FormCreate();

    // Takes the rows of the log as they are now; a failure is told in a plain box ("error: 01")
    // and the report then shows no rows.
    void OpenReadings();
    bool ReadingsOpen() const { return open_; }
    int RowCount() const { return snapshot_.RowCount(); }
    const TLogSnapshot& Snapshot() const { return snapshot_; }
    // Opens the readings and previews their report in a window beside the one that asked for it,
    // which stays usable meanwhile. Returns once the preview window has closed.
    void PreviewReport();

    // Asks for the printer or file and the pages (each time; the dialog offers the last choice)
    // and prints them from the rows taken by OpenReadings.
    void PrintFromPreview(ReportPreview& preview);
    // Prints pages first..last (from 0) of the report of the rows taken by OpenReadings onto
    // device on a worker thread, with a progress box over progressParent (and Cancel) when it
    // takes over a second. Gives the number of pages printed; 0 when cancelled. Raises on
    // failure.
    int PrintReport(QPagedPaintDevice& device, int first = 0, int last = INT_MAX,
                    QWidget* progressParent = nullptr);
    // Paints every page on this thread, as a preview shows them.
    int RenderReport(QPagedPaintDevice& device) const;

    // Each posts a close request to the holder, handled once control is back in an event loop.
    void ReportAfterPreview();
    void ReportAfterPrint();

protected:
    // FormClose: lets the rows go, unless a preview still shows them.
    void closeEvent(QCloseEvent* event) override;

private:
    void PostClose();
    // What paints the preview's pages: the rows taken now, read on the painting thread.
    TPageView::PagePainter PreviewPainter() const;

    TLogSnapshot snapshot_;
    bool open_ = false;
    bool previewOpen_ = false;
};

extern TSerchRep* SerchRep;
