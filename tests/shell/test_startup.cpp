// Start-up and shutdown, the main window's frame and toolbar, the about box and "Query".
#include "ModalAnswerer.h"
#include "browser/TSerchRep.h"
#include "browser/TSerchfrm.h"
#include "comport/TComSet.h"
#include "comport/TfrmCom232.h"
#include "monitor/TDrenavoForm.h"
#include "shell/TAbout.h"
#include "shell/TApplication.h"
#include "shell/TStartup.h"
#include "store/DataModdulADO.h"
#include "widgets/Fonts.h"
#include "widgets/TClockDisplay.h"
#include "widgets/TStatusBar.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// The slots run in the order declared, all on the one set of forms made in initTestCase; the last
// slot closes the window and destroys the forms, so a slot added after it would find DrenavoForm
// null.
class StartupTest : public QObject {
    Q_OBJECT

    TStartup startup;
    // Each object CreateForms hands to its callback, in the order it hands them over.
    QList<QObject*> created;
    // The texts of the boxes raised during start-up, copied out so later slots can check them
    // after initTestCase's answerer is gone.
    QStringList boxes;

private slots:
    void initTestCase() {
        // No database in this folder: start-up reports it and goes on.
        static QTemporaryDir empty;
        // The folder is a function-level static, so the path given to SetDatabaseFolder stays on
        // disk for the whole run rather than ending with initTestCase.
        TDataModdulADO::SetDatabaseFolder(empty.path());
        // Scoped to initTestCase, so only the boxes raised while CreateForms runs are recorded
        // here.
        ModalAnswerer answerer;
        startup.CreateForms([this](QObject* o) { created << o; });
        for (const auto& s : answerer.seen)
            boxes << s.text;
        DrenavoForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(DrenavoForm));
    }

    void createsTheSixInOrder() {
        // The expected list is the creation order itself; the null checks that follow catch a
        // global that was never set, which two null lists would otherwise let pass.
        const QList<QObject*> expected{DataModdulADO, DrenavoForm, frmCom232,
                                       SerchRep,      About,       ComSet};
        QCOMPARE(created, expected);
        for (QObject* o : expected)
            QVERIFY(o != nullptr);
    }

    void unreachableDatabaseIsReportedAndStartupGoesOn() {
        // Exactly two boxes: the fixed connection-failure text first, then a second whose wording
        // is only required to end with a full stop.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0], QStringLiteral("connection database failed!"));
        QVERIFY(boxes[1].endsWith(u'.'));
        QVERIFY(DrenavoForm->isVisible());
    }

    void onlyTheMainWindowIsShown() {
        // Every top-level widget is looked at, so any other form that showed itself at start-up
        // would make the list longer than DrenavoForm alone.
        const auto windows = QApplication::topLevelWidgets();
        QWidgetList visible;
        for (QWidget* w : windows)
            if (w->isVisible()) visible << w;
        QCOMPARE(visible, QWidgetList{DrenavoForm});
    }

    void mainWindowFrame() {
        QCOMPARE(DrenavoForm->windowTitle(), QStringLiteral("DrenavoForm"));
        QCOMPARE(DrenavoForm->size(), QSize(665, 557));
        // Equal minimum and maximum sizes mean the window cannot be resized from 665 by 557.
        QCOMPARE(DrenavoForm->minimumSize(), DrenavoForm->maximumSize());
        QVERIFY(!(DrenavoForm->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(DrenavoForm->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(DrenavoForm->Panel1->geometry(), QRect(0, 0, 665, 44));
        struct Row {
            QToolButton* b;
            int left;
            const char* caption;
            QSize glyph;
        };
        // Each left edge is the previous one plus the 87 px width (7+87=94, 94+87=181,
        // 181+87=268), so the four buttons touch with no gap.
        const Row rows[] = {{DrenavoForm->BtnSet, 7, "Setting", {34, 25}},
                            {DrenavoForm->SpeedButton3, 94, "Query", {20, 18}},
                            {DrenavoForm->SpeedButton4, 181, "About", {40, 16}},
                            {DrenavoForm->SpeedButton5, 268, "Close", {16, 16}}};
        for (const Row& r : rows) {
            QCOMPARE(r.b->geometry(), QRect(r.left, 6, 87, 32));
            QCOMPARE(r.b->text(), QString::fromLatin1(r.caption));
            QCOMPARE(r.b->iconSize(), r.glyph);
            // The icon's first available size must equal the shown size, so its pixmap is supplied
            // at exactly the glyph size.
            QCOMPARE(r.b->icon().availableSizes().value(0), r.glyph);
            QCOMPARE(r.b->font().pixelSize(), 13);
            QVERIFY(r.b->autoRaise());
        }
        const QRect time = DrenavoForm->Time->geometry();
        QCOMPARE(time.size(), QSize(95, 28));
        // The clock must start right of the Close button, which ends at 268+87=355, and end inside
        // the 665 px width.
        QVERIFY(time.right() < 665 && time.left() > 268 + 87);
        QCOMPARE(DrenavoForm->Time->Text(), QStringLiteral("00:00:00"));
        QCOMPARE(DrenavoForm->StatusBar1->Panel(0)->width(), 100);
        QCOMPARE(DrenavoForm->StatusBar1->Panel(1)->width(), 120);
        // bottom() is top plus height minus one, so 556 is the last row of the 557 px window.
        QVERIFY(DrenavoForm->StatusBar1->geometry().bottom() == 556);
        const QRect panel = DrenavoForm->Panel->geometry();
        QCOMPARE(panel.top(), 44);
        const QList<QPair<QPushButton*, QString>> controls{{DrenavoForm->BtnPc, "PC Control"},
                                                           {DrenavoForm->BtnSelf, "Self Control"},
                                                           {DrenavoForm->BtnOn, "Load ON"},
                                                           {DrenavoForm->BtnOff, "Load OFF"}};
        // The tops step by 65, 64 and 65 px, each button 31 px tall.
        const int tops[] = {232, 297, 361, 426};
        for (int i = 0; i < 4; ++i) {
            QPushButton* b = controls[i].first;
            QCOMPARE(b->parentWidget(), DrenavoForm->Panel);
            QCOMPARE(b->geometry(), QRect(549, tops[i], 100, 31));
            QCOMPARE(b->text(), controls[i].second);
            QCOMPARE(b->font().pixelSize(), 16);
            QVERIFY(!b->isEnabled());
            // Each control must follow the one before it in the focus chain, so Tab goes PC
            // Control, Self Control, Load ON, Load OFF.
            if (i > 0) QCOMPARE(controls[i - 1].first->nextInFocusChain(), b);
        }
        // The panel must hold the lowest button, whose bottom edge is at 426+31=457.
        QVERIFY(panel.height() >= 426 + 31);
        QCOMPARE(DrenavoForm->font().family(), QStringLiteral("Times New Roman"));
        QCOMPARE(DrenavoForm->font().pixelSize(), 13);
    }

    void aboutShowsTheSameBoxEveryTime() {
        for (int round = 0; round < 2; ++round) {
            QPointer<TAbout> seen;
            // The zero timer fires inside the modal loop the click opens; if the box is not modal,
            // seen stays null and the comparison below fails.
            QTimer::singleShot(0, [&seen] {
                seen = qobject_cast<TAbout*>(QApplication::activeModalWidget());
                if (seen) QTest::keyClick(seen, Qt::Key_Return);
            });
            QTest::mouseClick(DrenavoForm->SpeedButton4, Qt::LeftButton);
            // Matching the global About in both rounds shows the click reuses one box rather than
            // making a new one.
            QCOMPARE(seen.data(), About);
            QVERIFY(!About->isVisible());
        }
        QCOMPARE(About->windowTitle(), QStringLiteral("About"));
        QCOMPARE(About->Label1->text(), QStringLiteral("Drenavo Value-Chart"));
        QCOMPARE(About->Label2->text(), QStringLiteral("DrenavoVol Code: 1.2"));
        QCOMPARE(About->Label3->text(), QStringLiteral("Ver  1.1"));
        QCOMPARE(About->Image1->geometry(), QRect(12, 5, 197, 51));
        QCOMPARE(About->Image1->pixmap().size(), QSize(185, 50));
        QCOMPARE(About->Panel1->geometry(), QRect(0, 113, 284, 4));
        QCOMPARE(About->BitBtn1->geometry(), QRect(192, 128, 81, 28));
        QVERIFY(About->BitBtn1->isDefault());
    }

    void queryGivesAFreshWindowEachTime() {
        // This start-up has no database: each window reports it cannot read the log.
        ModalAnswerer answerer;
        QList<QPointer<QWidget>> windows;
        for (int round = 0; round < 2; ++round) {
            // Runs inside the nested loops the click opens: it waits for this round's error box,
            // counted as round+1, then for the search window to be the active modal widget.
            QTimer::singleShot(0, [&windows, &answerer, round] {
                QTRY_COMPARE(answerer.seen.size(), round + 1);
                QTRY_VERIFY(qobject_cast<TSerchfrm*>(QApplication::activeModalWidget()));
                auto* w = qobject_cast<TSerchfrm*>(QApplication::activeModalWidget());
                windows << w;
                // Rejecting the window ends its modal loop, so the click returns and the next
                // round can start.
                w->reject();
            });
            QTest::mouseClick(DrenavoForm->SpeedButton3, Qt::LeftButton);
        }
        QCOMPARE(windows.size(), 2);
        QCOMPARE(answerer.Texts(), (QStringList{"error: 01", "error: 01"}));
        // Both existed while shown, and both were freed when they closed.
        QVERIFY(windows[0].isNull() && windows[1].isNull());
    }

    void closeEndsTheLoopAndShutdownGoesInReverse() {
        QStringList destroyed;
        const QList<QPair<QObject*, QString>> named{{DataModdulADO, "DataModdulADO"},
                                                    {DrenavoForm, "DrenavoForm"},
                                                    {frmCom232, "frmCom232"},
                                                    {SerchRep, "SerchRep"},
                                                    {About, "About"},
                                                    {ComSet, "ComSet"}};
        // Each name is captured by value; destroyed is captured by reference, which holds because
        // DestroyForms runs within this slot.
        for (const auto& [object, name] : named)
            connect(object, &QObject::destroyed, this, [&destroyed, name] { destroyed << name; });
        // Queued before Run enters the event loop, so the click lands once the loop is running,
        // and Close ending that loop makes Run return 0.
        QTimer::singleShot(0, [] { QTest::mouseClick(DrenavoForm->SpeedButton5, Qt::LeftButton); });
        QCOMPARE(startup.Run(), 0);
        QVERIFY(!DrenavoForm->isVisible());
        startup.DestroyForms();
        // Destruction goes in exactly the reverse of the creation order checked in
        // createsTheSixInOrder.
        QCOMPARE(destroyed, (QStringList{"ComSet", "About", "SerchRep", "frmCom232", "DrenavoForm",
                                         "DataModdulADO"}));
        QVERIFY(DrenavoForm == nullptr && DataModdulADO == nullptr);
    }
};

// main builds the program's own TApplication and registers its font substitutions before any slot
// runs, which QTEST_MAIN would not do.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    RegisterFontSubstitutions();
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_startup.moc"
