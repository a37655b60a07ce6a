#pragma once

#include <QDialog>

class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QSpinBox;

// A report preview window: the pages fitted to the window's width, with page navigation, zoom,
// printer setup, printing and closing (also by Esc). It paints nothing itself: the pages come
// from paintRequested, and printing is handed to whoever listens to printRequested, so that the
// owner can lay the report out anew for the printer and stay open afterwards.
class ReportPreview : public QDialog {
    Q_OBJECT
public:
    // printer must outlive the window.
    explicit ReportPreview(QPrinter* printer, QWidget* parent = nullptr);

    QPrinter* Printer() const { return printer_; }
    QPrintPreviewWidget* PreviewWidget() const { return preview_; }

public slots:
    // Lets the operator choose the printer; true when accepted.
    bool SetUpPrinter();
    // Prints on the chosen printer, asking for one first when none is chosen yet.
    void Print();

signals:
    void paintRequested(QPrinter* printer);
    void printRequested(QPrinter* printer);

private:
    void AddActions();
    void ShowPageNumber();

    QPrinter* printer_;
    QPrintPreviewWidget* preview_;
    QSpinBox* pageBox_ = nullptr;
    QLabel* pageCount_ = nullptr;
};
