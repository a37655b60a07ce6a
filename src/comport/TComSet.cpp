/*
 * Builds the fixed-size "Com Setting" dialog from absolutely placed widgets and turns its texts
 * into numbers. The port box's text goes through PortNumberFromText, which both Chosen and the
 * tool tips filled by ShowPortDevices use; the tool tips map that number to a device path. An
 * event filter on both combo boxes and on their line edits makes a bare Enter confirm the dialog.
 * Chosen converts the fields in a fixed order and stops at the first failure with EConvertError.
 */
#include "comport/TComSet.h"

#include "comport/StrToInt.h"
#include "platform/ErrorReport.h"
#include "platform/Screen.h"
#include "serlynx/PortMap.h"
#include "widgets/Fonts.h"
#include "widgets/TGroupFrame.h"
#include "widgets/TLabelledComboBox.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

// The dialog instance the program shares; it starts null.
TComSet* ComSet = nullptr;

namespace {
// Sets the geometry and returns the same pointer with its own type, so creating, placing and
// storing a member fit in one expression.
template <typename W> W* Place(W* w, int left, int top, int width, int height) {
    w->setGeometry(left, top, width, height);
    return w;
}

QLabel* Label(QWidget* parent, const QString& text, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

// The data-bit, parity and stop-bit fields are made disabled. Among the edits, only the interval
// can be changed by the operator.
QLineEdit* Field(QWidget* parent, const QString& text, bool enabled) {
    auto* edit = new QLineEdit(text, parent);
    edit->setEnabled(enabled);
    return edit;
}

// Editable with NoInsert: any typed text becomes the current text, but Enter never adds it to the
// list, so each box keeps its four entries.
QComboBox* Choice(QWidget* parent, const QStringList& items, const QString& text) {
    auto* box = new TLabelledComboBox(parent);
    box->setEditable(true);
    box->addItems(items);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCurrentText(text);
    return box;
}
} // namespace

TComSet::TComSet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ComSet"));
    setWindowTitle(QStringLiteral("Com Setting"));
    setFixedSize(platform::ClientSizeForOuter(344, 330));
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 11));
    const QFont serif = DesignFont(QStringLiteral("MS Serif"), 16);

    // Group frames first, so that they lie behind the controls within them.
    RadioGroup1 = Place(new TGroupFrame(QStringLiteral("Com Options"), this), 0, -1, 313, 162);
    RadioGroup2 = Place(new TGroupFrame(QStringLiteral("Interval"), this), 0, 161, 313, 52);
    for (QGroupBox* group : {RadioGroup1, RadioGroup2}) {
        group->setFont(serif);
        group->setFocusPolicy(Qt::NoFocus);
    }

    BitBtn1 = Place(new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                                    QStringLiteral("OK"), this),
                    72, 240, 75, 25);
    BitBtn2 = Place(new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                    QStringLiteral("Cancel"), this),
                    168, 240, 75, 25);
    // Cancel is not auto-default, so Enter presses OK even while Cancel has the focus. Space still
    // clicks Cancel.
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // The baud box starts at 9600 and the port box at Com1, both within their lists.
    ComboBox2 = Place(Choice(this, {"4800", "9600", "19200", "38400"}, "9600"), 92, 69, 73, 21);
    ComboBox1 = Place(Choice(this, {"Com1", "Com2", "Com3", "Com4"}, "Com1"), 92, 29, 72, 21);
    Edit1 = Place(Field(this, QStringLiteral("8"), false), 249, 29, 58, 21);
    Edit2 = Place(Field(this, QStringLiteral("0"), false), 249, 69, 57, 21);
    StaticText1 = Place(Label(this, QStringLiteral("Comm Port"), serif), 9, 29, 77, 23);
    StaticText2 = Place(Label(this, QStringLiteral("Baud Rate"), serif), 9, 69, 71, 23);
    StaticText3 = Place(Label(this, QStringLiteral("Stop Bits"), serif), 10, 111, 62, 23);
    StaticText4 = Place(Label(this, QStringLiteral("Data Bits"), serif), 179, 28, 63, 23);
    StaticText5 = Place(Label(this, QStringLiteral("Parity"), serif), 184, 70, 41, 23);
    StaticText6 = Place(Label(this, QStringLiteral("Send-frequency"), serif), 9, 183, 107, 23);
    StaticText7 = Place(Label(this, QStringLiteral("(ms)"), font()), 213, 185, 23, 17);
    Edit3 = Place(Field(this, QStringLiteral("1"), false), 93, 106, 57, 21);
    Edit4 = Place(Field(this, QStringLiteral("200"), true), 120, 182, 87, 21);
    // Each field is named after its caption for a screen reader, not after the value it holds.
    StaticText1->setBuddy(ComboBox1);
    StaticText2->setBuddy(ComboBox2);
    StaticText3->setBuddy(Edit3);
    StaticText4->setBuddy(Edit1);
    StaticText5->setBuddy(Edit2);
    StaticText6->setBuddy(Edit4);
    Edit4->setAccessibleDescription(QStringLiteral("milliseconds"));

    // Keeps the box's tool tip in step with its text as the operator types or picks. The signal
    // fires only on a change, hence the direct call that follows.
    connect(ComboBox1, &QComboBox::currentTextChanged, this,
            platform::Guarded(this, &TComSet::ShowPortDevices));
    ShowPortDevices();

    // Tab runs OK, Cancel, baud, port, then the edits; the disabled edits take no focus.
    QWidget* order[] = {BitBtn1, BitBtn2, ComboBox2, ComboBox1, Edit1, Edit2, Edit3, Edit4};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Focus starts on OK, so Enter at once confirms the designed values.
    BitBtn1->setFocus();

    // The box takes the keys and hands them to its line edit itself; watch both.
    for (QComboBox* box : {ComboBox1, ComboBox2}) {
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
    }
}

bool TComSet::eventFilter(QObject* watched, QEvent* event) {
    // Enter confirms the dialog from anywhere in it. In a box that has just completed a typed
    // text the line edit would take the first Enter for itself, only to accept the completion:
    // keep the completed text and confirm at once.
    QComboBox* box = watched == ComboBox1 || watched == ComboBox1->lineEdit()   ? ComboBox1
                     : watched == ComboBox2 || watched == ComboBox2->lineEdit() ? ComboBox2
                                                                                : nullptr;
    if (event->type() == QEvent::KeyPress && box != nullptr) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, so either Enter key counts. Shift or Ctrl with Enter goes
        // on to the box as usual.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Deselecting drops the highlight of a completed tail but keeps its characters.
            // Returning true means the line edit never sees this key.
            box->lineEdit()->deselect();
            BitBtn1->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TComSet::showEvent(QShowEvent* event) {
    ShowPortDevices();
    // At every opening, also when it belongs to the main window: Qt would centre it over that.
    platform::CentreOnScreen(this);
    QDialog::showEvent(event);
}

void TComSet::ShowPortDevices() {
    // Each entry gets the device for its own text. The box's tool tip follows the current text,
    // which may be typed and absent from the list. A text that does not convert gives an empty
    // tool tip.
    for (int i = 0; i < ComboBox1->count(); ++i)
        ComboBox1->setItemData(i, PortDeviceForText(ComboBox1->itemText(i)), Qt::ToolTipRole);
    ComboBox1->setToolTip(PortDeviceForText(ComboBox1->currentText()));
}

QString PortDeviceForText(const QString& text) {
    // For example, "Com3" gives port 3 and then that port's device path. "Comx" raises
    // EConvertError in the conversion, which is caught here.
    try {
        return serlynx::DevicePathForPort(PortNumberFromText(text));
    } catch (...) { // a text that does not convert names no port
        return {};
    }
}

int TComSet::SelectedPortNumber() const {
    return PortNumberFromText(ComboBox1->currentText());
}

// For example, "Com0" gives port 0 and returns at once with every other field still 0. A port text
// that does not convert raises before any field is read.
TComSet::Settings TComSet::Chosen() const {
    Settings c;
    c.port = SelectedPortNumber();
    if (c.port < 1) return c;
    c.baud = StrToInt(ComboBox2->currentText());
    c.dataBits = StrToInt(Edit1->text());
    c.stopBits = StrToInt(Edit3->text());
    c.parity = StrToInt(Edit2->text());
    c.intervalMs = StrToInt(Edit4->text());
    return c;
}

// For example, " Com12 " is trimmed to "Com12" and converts "12" to 12. "Com$A" gives 10, and "Com
// 4" gives 4, because StrToInt skips the leading space. "COM2" or "abc7" work too.
int PortNumberFromText(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    // Any character up to code 32 counts as a blank: spaces, tabs and control characters.
    while (first < last && text[first].unicode() <= 32)
        ++first;
    while (last > first && text[last - 1].unicode() <= 32)
        --last;
    // Fewer than four characters leaves nothing after the three skipped ones, as for "Com".
    if (last - first < 4) return -1;
    return StrToInt(text.mid(first + 3, last - first - 3));
}
