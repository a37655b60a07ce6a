/*
 * Builds and opens the run-labels dialog. The constructor makes one line edit for each key from
 * run::LabelKeys and keeps them in fields_ by key. SetLabels fills the edits, and accept checks
 * each one with run::CheckLabel. Labels reads the edits back through run::NormalLabel.
 * AddRunLabelsEntry ties a new modal dialog to an action on a window.
 */
#include "shell/LabelsDialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// "&Device:"... with a key of its own each (Cell and Cycle both begin with C).
QString Caption(const QString& key) {
    // 'device' gives '&Device:'. 'cycle' gets its ampersand after the first letter, 'C&ycle:', so
    // its mnemonic is y and does not clash with the c of Cell.
    QString c = key;
    c[0] = c[0].toUpper();
    c.insert(key == u"cycle" ? 1 : 0, u'&');
    return c + u':';
}

} // namespace

LabelsDialog::LabelsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Run labels"));
    setObjectName(QStringLiteral("LabelsDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(
        QStringLiteral("What the runs started from now on test. They are kept with each run."),
        this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* form = new QFormLayout;
    for (const QString& key : run::LabelKeys()) {
        auto* edit = new QLineEdit(this);
        // The edit is named after its key, so it can also be found by object name.
        edit->setObjectName(key);
        edit->setMaxLength(key == u"note" ? 1000 : 200);
        // The field takes digits only, from 0 to 999999999, which stays within an int.
        if (key == u"cycle") edit->setValidator(new QIntValidator(0, 999999999, edit));
        auto* caption = new QLabel(Caption(key), this);
        caption->setBuddy(edit);
        form->addRow(caption, edit);
        fields_.insert(key, edit);
    }
    layout->addLayout(form);
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #b00000"));
    problem_->hide();
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &LabelsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LabelsDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

void LabelsDialog::SetLabels(const run::Labels& labels) {
    // A key missing from labels yields an empty string, so text left over from before is cleared.
    for (auto it = fields_.cbegin(); it != fields_.cend(); ++it)
        it.value()->setText(labels.value(it.key()));
}

run::Labels LabelsDialog::Labels() const {
    run::Labels out;
    for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) {
        const QString v = run::NormalLabel(it.key(), it.value()->text());
        // Fields that normalise to empty are left out instead of being stored as empty values.
        if (!v.isEmpty()) out.insert(it.key(), v);
    }
    return out;
}

void LabelsDialog::accept() {
    for (const QString& key : run::LabelKeys()) {
        // Keys are checked in LabelKeys order. The first failure is shown in red, its field gets
        // the focus, and the dialog stays open.
        const QString why = run::CheckLabel(key, fields_.value(key)->text());
        if (why.isEmpty()) continue;
        problem_->setText(why);
        problem_->show();
        fields_.value(key)->setFocus();
        return;
    }
    QDialog::accept();
}

void AddRunLabelsEntry(QWidget* window, std::function<run::Labels()> current,
                       std::function<void(const run::Labels&)> apply) {
    auto* action = new QAction(QStringLiteral("Run labels..."), window);
    action->setObjectName(QStringLiteral("RunLabels"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(action);
    // The window's own context menu (its parts without a menu of their own pass the click on).
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Each trigger builds a new modal dialog on the stack, starting from what current() returns at
    // that moment. apply runs only when OK passes the checks. Because window is the context
    // object, the connection goes away with the window.
    QObject::connect(action, &QAction::triggered, window, [window, current, apply] {
        LabelsDialog dialog(window);
        dialog.SetLabels(current());
        if (dialog.exec() == QDialog::Accepted) apply(dialog.Labels());
    });
}
