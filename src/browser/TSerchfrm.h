#pragma once

#include <QDialog>
#include <memory>

class QFileDialog;
class QFrame;
class QToolButton;
class TADOQuery;
class TLogSnapshot;
class TReadingsGrid;
class TReadingsModel;
class TRowNumberDelegate;
namespace browser {
class PlainFileTypes;
}
namespace records {
class BackgroundJob;
}

// The records window: every logged reading in a read-only grid, with the running row number in
// the ID column; the log can be cleared, printed and exported from here. Created on each
// "Query", shown modally and freed when it closes, so each opening reads the log anew.
class TSerchfrm : public QDialog {
    Q_OBJECT
public:
    explicit TSerchfrm(QWidget* parent = nullptr);
    ~TSerchfrm() override;

    void SetupGridColumns();
    void OpenReadings();
    void BtnRepClick();
    void BtnSaveClick();
    void BtnClearClick();
    void SpeedButton1Click();
    void ExportGrid(int kind);
    QString ChooseExportFile(int kind);

    QFrame* Panel1;
    QToolButton* BtnRep;
    QToolButton* BtnSave;
    QToolButton* BtnClear;
    QToolButton* SpeedButton1;
    TReadingsGrid* DBGridEH;
    TADOQuery* ADOQuery1;
    TReadingsModel* DataSourceGrid;
    TRowNumberDelegate* NumberPainter = nullptr;
    // Made at the first export.
    QFileDialog* SaveDialog = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    // Counts the rows of the log behind what the grid shows beside the work, and shows the
    // log anew should they differ.
    void CheckSnapshot(const TLogSnapshot& shown);
    bool shown_ = false;
    std::unique_ptr<records::BackgroundJob> exact_;
    // The save dialog's types and icons, kept as long as the dialog is (the dialog does not own
    // them).
    std::unique_ptr<browser::PlainFileTypes> saveDialogTypes_;
    QString lastExportFile_;
};
