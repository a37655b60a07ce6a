/*
 * Builds the about box by hand, with fixed pixel geometry and no layouts, so the widgets keep
 * their places whatever size the window has. The global About is only defined here, and it starts
 * out null.
 */
#include "shell/TAbout.h"

#include "platform/Screen.h"
#include "widgets/Fonts.h"
#include "widgets/Glyphs.h"
#include "widgets/TBevelPanel.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

TAbout* About = nullptr;

namespace {
// Sets the geometry and font directly; the label is owned by parent.
QLabel* FixedLabel(QWidget* parent, const QString& text, const QRect& place, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setFont(font);
    return label;
}
} // namespace

TAbout::TAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About"));
    // A sizeable window with the same frame buttons as the records window.
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(platform::ClientSizeForOuter(304, 222));
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 11));
    // The dialog is filled with the palette's button colour instead of the window colour.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setGeometry(12, 5, 197, 51);
    Image1->setPixmap(Glyphs::AboutLogo());
    Image1->setScaledContents(true);

    const QFont serif = DesignFont(QStringLiteral("MS Serif"), 16);
    // Positions and sizes are fixed pixel values, and the dialog's font does not change them.
    Label1 = FixedLabel(this, QStringLiteral("Drenavo Value-Chart"), {104, 64, 147, 19}, serif);
    Label2 = FixedLabel(this, QStringLiteral("DrenavoVol Code: 1.2"), {104, 85, 159, 19}, serif);

    // The separating groove: a lowered outer and a lowered inner bevel.
    Panel1 = new TBevelPanel(this, TBevelPanel::Bevel::Lowered, TBevelPanel::Bevel::Lowered);
    Panel1->setGeometry(0, 113, 284, 4);

    Label3 = FixedLabel(this, QStringLiteral("Ver  1.1"), {24, 128, 73, 13}, font());

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                              QStringLiteral("OK"), this);
    BitBtn1->setGeometry(192, 128, 81, 28);
    // As the default button, it accepts the dialog when Enter is pressed.
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TAbout::showEvent(QShowEvent* event) {
    // The dialog is centred every time it is shown, before the base class handles the event.
    platform::CentreOnScreen(this);
    QDialog::showEvent(event);
}
