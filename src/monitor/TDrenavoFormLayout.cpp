// The main window's frame, toolbar, central panel and status bar, at their designed places.
#include "TDrenavoForm.h"

#include "ErrorReport.h"
#include "Fonts.h"
#include "Glyphs.h"
#include "TClockDisplay.h"
#include "TStatusBar.h"

#include <QFrame>
#include <QPushButton>
#include <QToolButton>

namespace {
constexpr int ClientWidth = 665;
constexpr int ClientHeight = 557;
constexpr int ToolbarHeight = 44;
constexpr int StatusBarHeight = 19;
} // namespace

void TDrenavoForm::BuildLayout() {
    setObjectName(QStringLiteral("DrenavoForm"));
    setWindowTitle(QStringLiteral("DrenavoForm"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientWidth, ClientHeight);
    setFont(DesignFont(QStringLiteral("Times New Roman"), 13));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setWindowIcon(Glyphs::ProgramIcon());

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, ClientWidth, ToolbarHeight);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    const QFont toolFont = DesignFont(QStringLiteral("MS Serif"), 13);
    auto speedButton = [&](const char* name, int left, const QString& caption,
                           const QPixmap& glyph, void (TDrenavoForm::*handler)()) {
        auto* button = new QToolButton(Panel1);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(left, 6, 87, 32);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setFont(toolFont);
        button->setText(caption);
        button->setIcon(QIcon(glyph));
        button->setIconSize(glyph.size());
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this,
                [this, handler] { platform::RunGuarded([this, handler] { (this->*handler)(); }); });
        return button;
    };
    BtnSet = speedButton("BtnSet", 7, QStringLiteral("Setting"), Glyphs::Setting(),
                         &TDrenavoForm::BtnSetClick);
    SpeedButton3 = speedButton("SpeedButton3", 94, QStringLiteral("Query"), Glyphs::Query(),
                               &TDrenavoForm::SpeedButton3Click);
    SpeedButton4 = speedButton("SpeedButton4", 181, QStringLiteral("About"), Glyphs::About(),
                               &TDrenavoForm::SpeedButton4Click);
    SpeedButton5 = speedButton("SpeedButton5", 268, QStringLiteral("Close"), Glyphs::Close(),
                               &TDrenavoForm::SpeedButton5Click);

    Time = new TClockDisplay(Panel1);
    Time->setObjectName(QStringLiteral("Time"));
    Time->setGeometry(ClientWidth - 95 - 8, (ToolbarHeight - 28) / 2, 95, 28);

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setGeometry(0, ToolbarHeight, ClientWidth,
                       ClientHeight - ToolbarHeight - StatusBarHeight);

    const QFont buttonFont = DesignFont(QStringLiteral("MS Serif"), 16);
    auto controlButton = [&](const char* name, const QString& caption, int top,
                             void (TDrenavoForm::*handler)()) {
        auto* button = new QPushButton(caption, Panel);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(549, top, 100, 31);
        button->setFont(buttonFont);
        button->setEnabled(false);
        connect(button, &QPushButton::clicked, this,
                [this, handler] { platform::RunGuarded([this, handler] { (this->*handler)(); }); });
        return button;
    };
    BtnPc = controlButton("BtnPc", QStringLiteral("PC Control"), 232, &TDrenavoForm::BtnPcClick);
    BtnSelf = controlButton("BtnSelf", QStringLiteral("Self Control"), 297,
                            &TDrenavoForm::BtnSelfClick);
    BtnOn = controlButton("BtnOn", QStringLiteral("Load ON"), 361, &TDrenavoForm::BtnOnClick);
    BtnOff = controlButton("BtnOff", QStringLiteral("Load OFF"), 426, &TDrenavoForm::BtnOffClick);
    setTabOrder(BtnPc, BtnSelf);
    setTabOrder(BtnSelf, BtnOn);
    setTabOrder(BtnOn, BtnOff);

    StatusBar1 = new TStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, ClientHeight - StatusBarHeight, ClientWidth, StatusBarHeight);
}
