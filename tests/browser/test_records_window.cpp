// The records window over a real encrypted log: the grid, the running numbers in the ID column,
// and clearing the log.
#include "ADOQuery.h"
#include "DataModdulADO.h"
#include "ModalAnswerer.h"
#include "ReadingsModel.h"
#include "RowNumberDelegate.h"
#include "TSerchfrm.h"
#include "TempLog.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {
// Shows the window and lets it read the log, as it does right after it comes up.
void ShowWindow(TSerchfrm& w) {
    w.show();
    QCoreApplication::processEvents();
}
} // namespace

class RecordsWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempLog> tempLog;

    void Exec(const QString& sql) { tempLog->Exec(sql); }
    void Log(int id, const QString& vol) { tempLog->Log(id, vol); }
    static QStringList Column(TSerchfrm& w, int column) {
        QStringList out;
        for (int r = 0; r < w.DataSourceGrid->rowCount(); ++r)
            out << w.DataSourceGrid->index(r, column).data().toString();
        return out;
    }
    static QStringList Numbers(TSerchfrm& w, int column) {
        QStringList out;
        for (int r = 0; r < w.DataSourceGrid->rowCount(); ++r)
            out << w.NumberPainter->NumberText(w.DataSourceGrid->index(r, column));
        return out;
    }

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Drenavo")); }
    void init() {
        tempLog = std::make_unique<TempLog>();
        QVERIFY(tempLog->IsReady());
    }
    void cleanup() { tempLog.reset(); }

    void gridShowsTheLogWithRunningNumbers() {
        Log(7, " 12.35");
        Log(7, "  0.01");
        Log(42, "-12.35");
        ModalAnswerer answerer;
        TSerchfrm w;
        ShowWindow(w);
        QCOMPARE(w.windowTitle(), QStringLiteral("Query"));
        QCOMPARE(w.DataSourceGrid->rowCount(), 3);
        QStringList titles;
        for (int c = 0; c < 5; ++c)
            titles << w.DataSourceGrid->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(titles, (QStringList{"ID", "VolVal", "CurVal", "PowVal", "Date"}));
        QCOMPARE(w.DBGridEH->columnWidth(0), 60);
        QCOMPARE(w.DBGridEH->columnWidth(4), 200);
        QCOMPARE(Column(w, 1), (QStringList{" 12.35", "  0.01", "-12.35"}));
        QCOMPARE(Column(w, 0), (QStringList{"7", "7", "42"})); // stored, but painted over:
        QCOMPARE(Numbers(w, 0), (QStringList{"0", "1", "2"}));
        QVERIFY(w.NumberPainter->NumberText(w.DataSourceGrid->index(0, 1)).isNull());

        // The numbering follows the ID field wherever its column is dragged.
        w.DBGridEH->horizontalHeader()->moveSection(0, 3);
        QCOMPARE(w.DBGridEH->horizontalHeader()->visualIndex(0), 3);
        QCOMPARE(Numbers(w, 0), (QStringList{"0", "1", "2"}));
        QVERIFY(answerer.seen.isEmpty());

        // Read-only: nothing can be edited.
        QVERIFY(!(w.DataSourceGrid->flags(w.DataSourceGrid->index(0, 1)) & Qt::ItemIsEditable));
        QCOMPARE(w.DBGridEH->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    // Rowids with a gap (a row deleted by hand) are read from their list, not counted on.
    void logWithAGapShowsEveryRowOnce() {
        for (int i = 1; i <= 4; ++i)
            Log(i, QString::number(i));
        Exec("delete from Drenavo where VolVal = '2'");
        TSerchfrm w;
        ShowWindow(w);
        QCOMPARE(Column(w, 1), (QStringList{"1", "3", "4"}));
        QCOMPARE(Numbers(w, 0), (QStringList{"0", "1", "2"}));
    }

    void enterMovesToTheNextCell() {
        Log(0, "1");
        TSerchfrm w;
        ShowWindow(w);
        w.DBGridEH->setCurrentIndex(w.DataSourceGrid->index(0, 1));
        QTest::keyClick(w.DBGridEH, Qt::Key_Return);
        QCOMPARE(w.DBGridEH->currentIndex().column(), 2);
        QCOMPARE(w.DataSourceGrid->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
                 QStringLiteral("\u25B6"));
    }

    void emptyLogShowsNoRowAndNoMessage() {
        ModalAnswerer answerer;
        TSerchfrm w;
        ShowWindow(w);
        QCOMPARE(w.DataSourceGrid->rowCount(), 0);
        QVERIFY(answerer.seen.isEmpty());
    }

    void clearAsksAndEmptiesTheLog() {
        Log(5, "1");
        Log(6, "2");
        TSerchfrm w;
        ShowWindow(w);
        Log(7, "3"); // logged while the window is open: not shown yet
        QCOMPARE(w.DataSourceGrid->rowCount(), 2);
        {
            ModalAnswerer no(QStringLiteral("&No"));
            QTest::mouseClick(w.BtnClear, Qt::LeftButton);
            QCOMPARE(no.seen.size(), 1);
            QCOMPARE(no.seen[0].title, QStringLiteral("Confirm"));
            QCOMPARE(no.seen[0].icon, QMessageBox::Question);
            QCOMPARE(no.seen[0].text, QStringLiteral("Clear All Record,Yes or No?"));
        }
        QCOMPARE(w.DataSourceGrid->rowCount(), 2); // neither changed nor read again
        {
            // Esc answers No.
            QTimer::singleShot(0, [] {
                QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
                QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
            });
            QTest::mouseClick(w.BtnClear, Qt::LeftButton);
            QCOMPARE(w.DataSourceGrid->rowCount(), 2);
            QCOMPARE(DataModdulADO->ReadingCount(), 3);
        }
        ModalAnswerer yes(QStringLiteral("&Yes"));
        QTest::mouseClick(w.BtnClear, Qt::LeftButton);
        QCOMPARE(yes.Texts(), QStringList{"Clear All Record,Yes or No?"});
        QCOMPARE(w.DataSourceGrid->rowCount(), 0);
        QCOMPARE(DataModdulADO->ReadingCount(), 0);
    }

    void missingTableGivesTheErrorsAndTheWindowStaysUsable() {
        Exec("drop table Drenavo");
        ModalAnswerer answerer(QStringLiteral("&Yes"));
        TSerchfrm w;
        ShowWindow(w);
        QCOMPARE(answerer.Texts(), QStringList{"error: 01"});
        QCOMPARE(answerer.seen[0].icon, QMessageBox::NoIcon);
        QCOMPARE(w.DataSourceGrid->rowCount(), 0);
        QTest::mouseClick(w.BtnClear, Qt::LeftButton);
        QCOMPARE(answerer.Texts(), (QStringList{"error: 01", "Clear All Record,Yes or No?",
                                                "error: 02", "error: 01"}));
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        QVERIFY(!w.isVisible());
    }

    void closeEndsTheShowingAndClosesTheQuery() {
        Log(1, "1");
        TSerchfrm w;
        QTimer::singleShot(0, &w, [&w] { QTest::mouseClick(w.SpeedButton1, Qt::LeftButton); });
        w.exec();
        QVERIFY(!w.ADOQuery1->Active());
        QCOMPARE(w.DataSourceGrid->rowCount(), 0);
    }
};

QTEST_MAIN(RecordsWindowTest)
#include "test_records_window.moc"
