#pragma once

#include "run/Labels.h"

#include <QDialog>
#include <QMap>
#include <functional>

class QLabel;
class QLineEdit;

// "Run labels": what the runs started from now on test (device, cell, batch, operator, profile,
// cycle, note), kept with each run in the log's lab tables, the central store and the broker's
// state. Reached from the main window by Ctrl+L and its context menu; the window itself keeps
// its designed look. A value that cannot be kept is told in the dialog, which stays open.
class LabelsDialog : public QDialog {
    Q_OBJECT
public:
    explicit LabelsDialog(QWidget* parent = nullptr);

    void SetLabels(const run::Labels& labels);
    // The labels as typed (valid once the dialog was accepted).
    run::Labels Labels() const;
    QLineEdit* Field(const QString& key) const { return fields_.value(key); }

    void accept() override;

private:
    QMap<QString, QLineEdit*> fields_;
    QLabel* problem_ = nullptr;
};

// Adds "Run labels..." (Ctrl+L) to `window`'s context menu; what the dialog keeps is handed to
// `apply`, and `current` gives what the dialog starts from.
void AddRunLabelsEntry(QWidget* window, std::function<run::Labels()> current,
                       std::function<void(const run::Labels&)> apply);
