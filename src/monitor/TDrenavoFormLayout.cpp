// The main window's frame, toolbar, central panel and status bar, at their designed places.
#include "monitor/TDrenavoForm.h"
#include "platform/ErrorReport.h"
#include "widgets/AccessibleWidgets.h"
#include "widgets/ButtonKeys.h"
#include "widgets/Fonts.h"
#include "widgets/Glyphs.h"
#include "widgets/SpeedButton.h"
#include "widgets/TBevelPanel.h"
#include "widgets/TClockDisplay.h"
#include "widgets/TLineChart.h"
#include "widgets/TNumericInput.h"
#include "widgets/TSevenSegment.h"
#include "widgets/TStatusBar.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {
// The client area is fixed at these sizes. The central panel fills what the toolbar and status bar
// leave: 557 − 44 − 19 = 494 pixels high.
constexpr int ClientWidth = 665;
constexpr int ClientHeight = 557;
constexpr int ToolbarHeight = 44;
constexpr int StatusBarHeight = 19;
} // namespace

void TDrenavoForm::BuildLayout() {
    // Called before any widget below is created.
    widgets::InstallAccessibleWidgets();
    setObjectName(QStringLiteral("DrenavoForm"));
    setWindowTitle(QStringLiteral("DrenavoForm"));
    // The caption is the designed one; a screen reader names the window after the program.
    setAccessibleName(QStringLiteral("Drenavo"));
    // With CustomizeWindowHint only the listed decorations appear: a title and a close button,
    // with no minimize or maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Every geometry below is in absolute pixels and assumes this exact size.
    setFixedSize(ClientWidth, ClientHeight);
    // Children inherit this font unless they set their own, as the labels, the input and the
    // buttons do.
    setFont(DesignFont(QStringLiteral("Times New Roman"), 13));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setWindowIcon(Glyphs::ProgramIcon());

    Panel1 = new TBevelPanel(this, TBevelPanel::Bevel::Lowered, TBevelPanel::Bevel::Raised);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, ClientWidth, ToolbarHeight);

    auto speedButton = [&](const char* name, int left, const QString& caption, const QPixmap& glyph,
                           void (TDrenavoForm::*handler)()) {
        QToolButton* button = MakeSpeedButton(Panel1, name, caption, glyph, left, 6);
        // Each click runs through platform::Guarded, so an exception from the handler becomes an
        // error report instead of unwinding through Qt.
        connect(button, &QToolButton::clicked, this, platform::Guarded(this, handler));
        return button;
    };
    // The toolbar buttons sit 87 pixels apart: lefts 7, 94, 181 and 268.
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
    // Right-aligned with an 8-pixel margin, x = 665 − 95 − 8 = 562, and centred vertically at y =
    // (44 − 28) / 2 = 8.
    Time->setGeometry(ClientWidth - 95 - 8, (ToolbarHeight - 28) / 2, 95, 28);
    Time->setAccessibleName(QStringLiteral("Run time"));
    Time->setAccessibleDescription(QStringLiteral("Time since Load ON"));

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setGeometry(0, ToolbarHeight, ClientWidth,
                       ClientHeight - ToolbarHeight - StatusBarHeight);

    // Readouts in a column at the left, each under its label.
    const QFont readoutLabelFont = DesignFont(QStringLiteral("MS Serif"), 19);
    // Each label names its readout for a screen reader ("Voltage 12.50").
    auto readout = [&](QLabel*& label, const QString& caption, int top, const QString& unit) {
        label = new QLabel(caption, Panel);
        label->setGeometry(20, top, 100, 24);
        label->setFont(readoutLabelFont);
        auto* display = new TSevenSegment(Panel);
        // The display sits 28 pixels under its label's top. With readout tops 20, 180 and 340,
        // each pair spans 56 pixels.
        display->setGeometry(16, top + 28, 100, 28);
        display->setAccessibleDescription(unit);
        // The buddy link is what ties the label's caption to the display it names.
        label->setBuddy(display);
        return display;
    };
    VolVal = readout(Label1, QStringLiteral("Voltage"), 20, QStringLiteral("volts"));
    CurVol = readout(Label2, QStringLiteral("Current"), 180, QStringLiteral("amperes"));
    PowVol = readout(Label3, QStringLiteral("Power"), 340, QStringLiteral("watts"));
    VolVal->setObjectName(QStringLiteral("VolVal"));
    CurVol->setObjectName(QStringLiteral("CurVol"));
    PowVol->setObjectName(QStringLiteral("PowVol"));

    // Run charts stacked in the middle.
    auto chart = [&](const char* name, const QString& title, const QString& series, double top,
                     int index) {
        auto* c = new TLineChart(Panel);
        c->setObjectName(QString::fromLatin1(name));
        // Charts are 155 pixels high on a 161-pixel pitch, leaving 6-pixel gaps. The third starts
        // at 8 + 2 × 161 = 330 and ends at 485, inside the 494-pixel panel.
        c->setGeometry(136, 8 + index * 161, 384, 155);
        c->SetTitle(title);
        // The left axis starts at 0 and ends at the given top: 360 for voltage, 4 for current, 200
        // for power.
        c->SetLeftRange(0, top);
        // The legend is hidden; the series' title is what a screen reader tells of the line.
        if (c->plottableCount() > 0) c->plottable(0)->setName(series);
        return c;
    };
    Chart1 = chart("Chart1", QStringLiteral("Vol-Run chart"), QStringLiteral("VolChart"), 360, 0);
    Chart2 = chart("Chart2", QStringLiteral("Cur-Run Chart"), QStringLiteral("CurChart"), 4, 1);
    Chart3 = chart("Chart3", QStringLiteral("Pow-Run Chart"), QStringLiteral("PowChart"), 200, 2);
    Chart1->SetLeftTicksPlain();
    // The unit in the value under the pointer; the designed charts show none.
    Chart1->SetValueUnit(QStringLiteral(" V"));
    Chart2->SetValueUnit(QStringLiteral(" A"));
    Chart3->SetValueUnit(QStringLiteral(" W"));

    Label4 = new QLabel(QStringLiteral("Minimum Voltage:"), Panel);
    Label4->setGeometry(540, 21, 125, 24);
    Label4->setFont(DesignFont(QStringLiteral("MS Serif"), 16));
    Protect = new TNumericInput(Panel);
    Protect->setObjectName(QStringLiteral("Protect"));
    Protect->setGeometry(544, 56, 105, 24);
    Protect->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 13));
    Protect->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Protect->SetDecimals(2);
    Protect->SetMaxChars(6);
    Protect->SetValue(0.01);
    Protect->setAccessibleDescription(QStringLiteral("volts"));
    Label4->setBuddy(Protect);

    const QFont buttonFont = DesignFont(QStringLiteral("MS Serif"), 16);
    auto controlButton = [&](const char* name, const QString& caption, int top,
                             void (TDrenavoForm::*handler)()) {
        auto* button = new QPushButton(caption, Panel);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(549, top, 100, 31);
        button->setFont(buttonFont);
        // Every control button starts disabled.
        button->setEnabled(false);
        connect(button, &QPushButton::clicked, this, platform::Guarded(this, handler));
        return button;
    };
    // Buttons step down about 65 pixels from 232. The last ends at 426 + 31 = 457, inside the
    // panel.
    BtnPc = controlButton("BtnPc", QStringLiteral("PC Control"), 232, &TDrenavoForm::BtnPcClick);
    BtnSelf =
        controlButton("BtnSelf", QStringLiteral("Self Control"), 297, &TDrenavoForm::BtnSelfClick);
    BtnOn = controlButton("BtnOn", QStringLiteral("Load ON"), 361, &TDrenavoForm::BtnOnClick);
    BtnOff = controlButton("BtnOff", QStringLiteral("Load OFF"), 426, &TDrenavoForm::BtnOffClick);
    // Tab moves top to bottom through the four control buttons, matching their vertical order.
    setTabOrder(BtnPc, BtnSelf);
    setTabOrder(BtnSelf, BtnOn);
    setTabOrder(BtnOn, BtnOff);

    // Keys for every button, so the window can be worked without a mouse. The designed captions
    // carry no mnemonic, so the keys are window-wide shortcuts instead: Alt and the caption's
    // first letter on the toolbar, a letter of each caption's own on the control buttons (whose
    // first letters repeat).
    widgets::GiveButtonKeys(this, {{BtnSet, QKeySequence(Qt::ALT | Qt::Key_S)},
                                   {SpeedButton3, QKeySequence(Qt::ALT | Qt::Key_Q)},
                                   {SpeedButton4, QKeySequence(Qt::ALT | Qt::Key_A)},
                                   {SpeedButton5, QKeySequence(Qt::ALT | Qt::Key_C)},
                                   {BtnPc, QKeySequence(Qt::ALT | Qt::Key_P)},
                                   {BtnSelf, QKeySequence(Qt::ALT | Qt::Key_E)},
                                   {BtnOn, QKeySequence(Qt::ALT | Qt::Key_N)},
                                   {BtnOff, QKeySequence(Qt::ALT | Qt::Key_F)}});

    StatusBar1 = new TStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // The bar occupies y = 557 − 19 = 538 to the window's bottom edge, directly under the panel.
    StatusBar1->setGeometry(0, ClientHeight - StatusBarHeight, ClientWidth, StatusBarHeight);
}
