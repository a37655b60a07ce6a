#pragma once

#include <QDialog>

class QLabel;
class QPrinter;
class QSpinBox;
class TPageView;

// A report preview window: the pages fitted to the window's width, with page navigation, zoom,
// printer setup, printing and closing (also by Esc). The pages come from the owner, painted one
// by one as they come into sight; printing is handed to whoever listens to printRequested, so
// that the owner can lay the report out anew for the printer and stay open afterwards.
class ReportPreview : public QDialog {
    Q_OBJECT
public:
    // printer must outlive the window.
    explicit ReportPreview(QPrinter* printer, QWidget* parent = nullptr);

    QPrinter* Printer() const { return printer_; }
    // The caption of the printer setup dialog's confirming button.
    static QString SetUpButtonText();
    TPageView* PreviewWidget() const { return preview_; }

public slots:
    // Lets the operator choose the printer; true when accepted.
    bool SetUpPrinter();
    void Print();

signals:
    void printRequested(QPrinter* printer);

private:
    void AddActions();
    void ShowPageNumber();

    QPrinter* printer_;
    TPageView* preview_;
    QSpinBox* pageBox_ = nullptr;
    QLabel* pageCount_ = nullptr;
};
