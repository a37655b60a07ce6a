// The records window over a real encrypted log: the grid, the running numbers in the ID column,
// and clearing the log.
#include "ModalAnswerer.h"
#include "TempLog.h"
#include "browser/GridFind.h"
#include "browser/GridFooter.h"
#include "browser/ReadingsGrid.h"
#include "browser/ReadingsModel.h"
#include "browser/RowNumberDelegate.h"
#include "browser/TSerchfrm.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"
#include "widgets/Fonts.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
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
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("Drenavo"));
        RegisterFontSubstitutions();
    }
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

    // The grid shows the readings and dates in the user's locale, whichever form the log holds
    // them in; its find looks at what it shows.
    void gridShowsTheUsersLocale() {
        Exec("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values"
             "(1,' 12.35','1.00',' 12.35','13 Dec 2026 09:24:06'),"
             "(2,' 12,49','1,00',' 12,49','13.12.26 09:42:58')");
        const QLocale was;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        {
            TSerchfrm w;
            ShowWindow(w);
            QCOMPARE(Column(w, 1), (QStringList{" 12,35", " 12,49"}));
            QCOMPARE(Column(w, 2), (QStringList{"1,00", "1,00"}));
            QCOMPARE(Column(w, 4), (QStringList{"13.12.26 09:24:06", "13.12.26 09:42:58"}));
            auto* find = w.findChild<TGridFindDialog*>();
            find->Open();
            find->TextEdit->setText(QStringLiteral("12,35"));
            find->ColumnBox->setCurrentIndex(0);
            QVERIFY(find->FindNextMatch());
            QCOMPARE(w.DBGridEH->currentIndex().row(), 0);
            find->close();
        }
        QLocale::setDefault(was);
    }

    // Rowids with a gap (a row deleted by hand) are read from their list, not counted on: the
    // count beside the work finds the gap, and the grid shows the log anew.
    void logWithAGapShowsEveryRowOnce() {
        for (int i = 1; i <= 4; ++i)
            Log(i, QString::number(i));
        Exec("delete from Drenavo where VolVal = '2'");
        TSerchfrm w;
        ShowWindow(w);
        QTRY_COMPARE(Column(w, 1), (QStringList{"1", "3", "4"}));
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

    void rowsAndFooterTakeTheDesignedSizes() {
        Log(0, "1");
        TSerchfrm w;
        w.resize(795, 482);
        ShowWindow(w);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.DBGridEH->rowHeight(0), 20);
        // A six-digit running number fits the ID column beside its 2-pixel margins.
        QVERIFY(w.DBGridEH->fontMetrics().horizontalAdvance(QStringLiteral("999999")) + 4 <=
                w.DBGridEH->columnWidth(0));

        // The footer: one empty row right under the grid, a cell under each column in the
        // window colour, following a column that is moved.
        auto* footer = w.findChild<TGridFooter*>();
        QVERIFY(footer && footer->isVisible());
        QVERIFY(footer->height() >= footer->fontMetrics().height());
        QCOMPARE(footer->geometry().top(), w.DBGridEH->geometry().bottom() + 1);
        const QPoint idCell =
            w.DBGridEH->viewport()->mapTo(&w, QPoint(w.DBGridEH->columnViewportPosition(0), 0));
        QCOMPARE(footer->mapTo(&w, footer->CellRect(0).topLeft()).x(), idCell.x());
        QCOMPARE(footer->CellRect(0).width(), 60);
        const QImage image = footer->grab().toImage();
        const QRect cell = footer->CellRect(1);
        QCOMPARE(image.pixelColor(cell.center()), footer->palette().color(QPalette::Base));
        w.DBGridEH->horizontalHeader()->moveSection(0, 2);
        QCOMPARE(footer->CellRect(0).left(), footer->CellRect(2).right() + 1);
    }

    void findDialogFindsTextInAColumn() {
        for (const char* vol : {" 12.35", "  0.01", " 12.35", "-12.35", " 12.00"})
            Log(9, vol);
        TSerchfrm w;
        ShowWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.DBGridEH->setFocus();
        w.DBGridEH->setCurrentIndex(w.DataSourceGrid->index(0, 0));
        QTest::keyClick(w.DBGridEH, Qt::Key_F, Qt::ControlModifier);
        auto* find = w.findChild<TGridFindDialog*>();
        QVERIFY(find);
        QTRY_VERIFY(find->isVisible());

        const QSize size = find->size();
        find->TextEdit->setText(QStringLiteral("12.35"));
        find->ColumnBox->setCurrentIndex(find->ColumnBox->findText(QStringLiteral("VolVal")));
        QTest::mouseClick(find->FindButton, Qt::LeftButton);
        QCOMPARE(w.DBGridEH->currentIndex(), w.DataSourceGrid->index(0, 1));
        QTest::mouseClick(find->FindButton, Qt::LeftButton); // next match
        QCOMPARE(w.DBGridEH->currentIndex(), w.DataSourceGrid->index(2, 1));
        QTest::mouseClick(find->FindButton, Qt::LeftButton);
        QCOMPARE(w.DBGridEH->currentIndex(), w.DataSourceGrid->index(3, 1));
        QTest::mouseClick(find->FindButton, Qt::LeftButton); // round again from the top
        QCOMPARE(w.DBGridEH->currentIndex(), w.DataSourceGrid->index(0, 1));

        // The ID column is searched as shown: running numbers, not the stored 9s.
        find->ColumnBox->setCurrentIndex(find->ColumnBox->findText(QStringLiteral("ID")));
        find->MatchBox->setCurrentIndex(int(browser::FindMatch::WholeField));
        find->TextEdit->setText(QStringLiteral("3"));
        QTest::mouseClick(find->FindButton, Qt::LeftButton);
        QCOMPARE(w.DBGridEH->currentIndex(), w.DataSourceGrid->index(3, 0));
        find->TextEdit->setText(QStringLiteral("9"));
        QTest::mouseClick(find->FindButton, Qt::LeftButton);
        QCOMPARE(w.DBGridEH->currentIndex(), w.DataSourceGrid->index(3, 0));
        QCOMPARE(find->Result->text(), QStringLiteral("Text not found."));
        // The note fits the dialog as it was: it does not widen it.
        QCoreApplication::processEvents();
        QCOMPARE(find->width(), size.width());
        QVERIFY(find->Result->heightForWidth(find->Result->width()) <= find->Result->height());
    }

    void findNextOrder_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("fromRow");
        QTest::addColumn<int>("fromColumn");
        QTest::addColumn<int>("match");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("found"); // x: row, y: column; (-1, -1) none
        // Cells "r<row>c<column>", plus "X" at (1, 2) and (3, 0); columns shown as 2, 0, 1.
        QTest::newRow("all columns, shown order")
            << -1 << 1 << 2 << int(browser::FindMatch::AnyPart) << "X" << QPoint(3, 0);
        QTest::newRow("from nowhere starts at the top")
            << -1 << -1 << -1 << int(browser::FindMatch::AnyPart) << "X" << QPoint(1, 2);
        QTest::newRow("wraps to the top")
            << -1 << 3 << 0 << int(browser::FindMatch::AnyPart) << "X" << QPoint(1, 2);
        QTest::newRow("one column")
            << 1 << 0 << 2 << int(browser::FindMatch::AnyPart) << "c1" << QPoint(0, 1);
        QTest::newRow("one column, not the current")
            << 0 << 2 << 1 << int(browser::FindMatch::AnyPart) << "X" << QPoint(3, 0);
        QTest::newRow("case ignored")
            << -1 << -1 << -1 << int(browser::FindMatch::WholeField) << "R2C1" << QPoint(2, 1);
        QTest::newRow("beginning")
            << -1 << -1 << -1 << int(browser::FindMatch::Beginning) << "c1" << QPoint(-1, -1);
        QTest::newRow("only itself")
            << -1 << 2 << 1 << int(browser::FindMatch::WholeField) << "r2c1" << QPoint(2, 1);
        QTest::newRow("empty text")
            << -1 << -1 << -1 << int(browser::FindMatch::AnyPart) << "" << QPoint(-1, -1);
    }
    void findNextOrder() {
        QFETCH(int, column);
        QFETCH(int, fromRow);
        QFETCH(int, fromColumn);
        QFETCH(int, match);
        QFETCH(QString, text);
        QFETCH(QPoint, found);
        const browser::CellText cells = [](int row, int c) {
            if ((row == 1 && c == 2) || (row == 3 && c == 0)) return QStringLiteral("X");
            return QStringLiteral("r%1c%2").arg(row).arg(c);
        };
        browser::FindRequest request;
        request.text = text;
        request.column = column;
        request.match = browser::FindMatch(match);
        const browser::CellPos at =
            browser::FindNext(request, 4, {2, 0, 1}, {fromRow, fromColumn}, cells);
        QCOMPARE(QPoint(at.row, at.column), found);
    }

    // A long log: the view holds the rows it shows and no more; the keys and the scroll bar
    // move through the whole log.
    void longLogIsShownAWindowAtATime_data() {
        QTest::addColumn<int>("fromRow");
        QTest::addColumn<int>("fromColumn");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("row");    // -1: the last row of the log
        QTest::addColumn<int>("column"); // logical
        const int none = Qt::NoModifier;
        const int control = Qt::ControlModifier;
        QTest::newRow("Ctrl+End") << 0 << 1 << int(Qt::Key_End) << control << -1 << 4;
        QTest::newRow("Ctrl+Home") << 15000 << 2 << int(Qt::Key_Home) << control << 0 << 0;
        QTest::newRow("down past the window") << 5 << 1 << int(Qt::Key_Down) << none << 6 << 1;
        QTest::newRow("up from the top") << 0 << 1 << int(Qt::Key_Up) << none << 0 << 1;
        QTest::newRow("down from the end") << 19999 << 1 << int(Qt::Key_Down) << none << -1 << 1;
        QTest::newRow("tab on to the next row") << 700 << 4 << int(Qt::Key_Tab) << none << 701 << 0;
        QTest::newRow("enter as tab") << 700 << 4 << int(Qt::Key_Return) << none << 701 << 0;
        QTest::newRow("backtab to the row before")
            << 700 << 0 << int(Qt::Key_Backtab) << none << 699 << 4;
        QTest::newRow("right") << 12345 << 1 << int(Qt::Key_Right) << none << 12345 << 2;
    }
    void longLogIsShownAWindowAtATime() {
        QFETCH(int, fromRow);
        QFETCH(int, fromColumn);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, row);
        QFETCH(int, column);
        const int rows = 20000;
        Exec(QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n "
                            "where i < %1) insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate)"
                            " select 7, printf('%6.2f', i / 100.0), '1.00', ' 12.00', 'then' "
                            "from n")
                 .arg(rows - 1));
        if (row < 0) row = rows - 1;
        TSerchfrm w;
        w.resize(795, 482);
        ShowWindow(w);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.DataSourceGrid->TotalRows(), rows);
        TReadingsGrid* grid = w.DBGridEH;
        const int full = grid->FullRows();
        QVERIFY(full > 5);
        // What the view holds: the rows it shows, whole and in part.
        QVERIFY(w.DataSourceGrid->rowCount() <= full + 1);
        QCOMPARE(grid->verticalHeader()->count(), w.DataSourceGrid->rowCount());
        QCOMPARE(grid->RowBar()->maximum(), rows - full);

        grid->setFocus();
        grid->GoTo(fromRow, fromColumn);
        QCOMPARE(grid->CurrentRow(), fromRow);
        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(grid->CurrentRow(), row);
        QCOMPARE(grid->CurrentColumn(), column);
        // The current cell is in the window, numbered and marked as the log's row.
        const QModelIndex current = grid->currentIndex();
        QVERIFY(current.isValid());
        QVERIFY(current.row() < full);
        QCOMPARE(w.NumberPainter->NumberText(w.DataSourceGrid->index(current.row(), 0)),
                 QString::number(row));
        QCOMPARE(current.data().toString(),
                 column == 1 ? QString::asprintf("%6.2f", row / 100.0)
                             : w.DataSourceGrid->index(current.row(), column).data().toString());
        QCOMPARE(
            w.DataSourceGrid->headerData(current.row(), Qt::Vertical, Qt::DisplayRole).toString(),
            QStringLiteral("\u25B6"));
        QCOMPARE(grid->RowBar()->value(), grid->TopRow());
    }

    // The scroll bar dragged anywhere shows the rows there; the current cell stays the log's row
    // it was, and the keys go on from it. A bigger window shows more rows.
    void scrollBarAndResizeMoveTheWindow() {
        const int rows = 20000;
        Exec(QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n "
                            "where i < %1) insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate)"
                            " select 7, printf('%6.2f', i / 100.0), '1.00', ' 12.00', 'then' "
                            "from n")
                 .arg(rows - 1));
        TSerchfrm w;
        w.resize(795, 482);
        ShowWindow(w);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TReadingsGrid* grid = w.DBGridEH;
        grid->setFocus();
        grid->GoTo(3, 1);
        // As a drag of the slider to the middle does.
        QScrollBar* bar = grid->RowBar();
        bar->setValue(rows / 2);
        QCOMPARE(grid->TopRow(), rows / 2);
        const auto volts = [](int row) { return QString::asprintf("%6.2f", row / 100.0); };
        QCOMPARE(w.DataSourceGrid->index(0, 1).data().toString(), volts(rows / 2));
        QCOMPARE(w.NumberPainter->NumberText(w.DataSourceGrid->index(0, 0)),
                 QString::number(rows / 2));
        QVERIFY(!grid->currentIndex().isValid());
        QCOMPARE(grid->CurrentRow(), 3);
        for (int r = 0; r < w.DataSourceGrid->rowCount(); ++r)
            QCOMPARE(w.DataSourceGrid->headerData(r, Qt::Vertical, Qt::DisplayRole).toString(),
                     QString());
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->CurrentRow(), 4);
        QCOMPARE(grid->TopRow(), 4);

        const int full = grid->FullRows();
        w.resize(795, 482 + 10 * 20);
        QTRY_COMPARE(grid->FullRows(), full + 10);
        QVERIFY(w.DataSourceGrid->rowCount() >= full + 10);
        QCOMPARE(grid->RowBar()->maximum(), rows - full - 10);
        // At the very end, the last row shows whole at the bottom.
        bar->setValue(bar->maximum());
        QCOMPARE(w.DataSourceGrid->index(full + 10 - 1, 1).data().toString(), volts(rows - 1));
        QCOMPARE(w.NumberPainter->NumberText(w.DataSourceGrid->index(full + 10 - 1, 0)),
                 QString::number(rows - 1));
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

    // The delete runs beside the poll: readings that come while it waits for the log's write
    // lock are neither blocked nor lost, and are the first rows of the emptied log.
    void clearLeavesThePollRunning() {
        Log(5, "1");
        Log(6, "2");
        TADOConnection other;
        TDataModdulADO::ConfigureConnection(other);
        TADOQuery lock;
        lock.SetConnection(&other);
        lock.SetSQL(QStringLiteral("begin immediate"));
        lock.ExecSQL();

        TSerchfrm w;
        ShowWindow(w);
        QList<TDataModdulADO::Logged> results;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, &w, [&] {
            if (!DataModdulADO->WritesHeld()) return; // still asking, or not yet started
            TDrenavo reading;
            reading.VolVal = QString::number(results.size() + 10);
            results << DataModdulADO->AppendReading(reading, QDateTime::currentDateTime());
            QVERIFY(!w.isEnabled());
            if (results.size() < 3) return;
            poll.stop();
            lock.SetSQL(QStringLiteral("commit"));
            lock.ExecSQL();
        });
        poll.start();
        ModalAnswerer yes(QStringLiteral("&Yes"));
        QTest::mouseClick(w.BtnClear, Qt::LeftButton);
        using Logged = TDataModdulADO::Logged;
        QCOMPARE(results, (QList<Logged>{Logged::Held, Logged::Held, Logged::Held}));
        QCOMPARE(yes.Texts(), QStringList{"Clear All Record,Yes or No?"});
        QVERIFY(w.isEnabled());
        QCOMPARE(Column(w, 1), (QStringList{"10", "11", "12"}));
        QCOMPARE(Column(w, 0), (QStringList{"0", "1", "2"}));
    }

    // The table keeps its name, columns, indexes and triggers; the lab's tables and the
    // settings keep their rows; the next reading is numbered 0; the rows put aside are dropped
    // beside the work.
    void clearKeepsTheTableAndEverythingElse() {
        for (int i = 0; i < 5; ++i)
            Log(i, QString::number(i));
        Exec("create index DrenavoDate on Drenavo (TestDate)");
        Exec("create table Seen (n integer)");
        Exec("create trigger DrenavoSeen after insert on Drenavo begin "
             "insert into Seen values (new.ID); end");
        Exec("create table lab_reading (n integer primary key autoincrement, v text)");
        Exec("insert into lab_reading (v) values ('kept'), ('kept too')");
        const auto schema = [this] {
            TADOQuery query;
            query.SetConnection(DataModdulADO->ADOConnection1);
            query.SetSQL("select type || ' ' || name || ': ' || ifnull(sql, '') from sqlite_master "
                         "order by type, name");
            query.Open();
            QStringList entries;
            for (query.First(); !query.Eof(); query.Next())
                entries << query.Field(0).toString();
            return entries;
        };
        const QStringList before = schema();

        TSerchfrm w;
        ShowWindow(w);
        ModalAnswerer yes(QStringLiteral("&Yes"));
        QTest::mouseClick(w.BtnClear, Qt::LeftButton);
        QCOMPARE(yes.Texts(), QStringList{"Clear All Record,Yes or No?"});
        QCOMPARE(w.DataSourceGrid->TotalRows(), 0);
        // Once the rows put aside are gone, the file holds what it held, emptied.
        QTRY_COMPARE_WITH_TIMEOUT(schema(), before, 20000);
        QCOMPARE(DataModdulADO->ReadingCount(), 0);
        TDrenavo reading;
        reading.VolVal = QStringLiteral("after");
        QCOMPARE(DataModdulADO->AppendReading(reading, QDateTime::currentDateTime()),
                 TDataModdulADO::Logged::Written);
        TADOQuery query;
        query.SetConnection(DataModdulADO->ADOConnection1);
        query.SetSQL("select (select group_concat(ID) from Drenavo), "
                     "(select group_concat(v) from lab_reading), (select count(*) from Seen)");
        query.Open();
        QCOMPARE(query.Field(0).toString(), QStringLiteral("0"));
        QCOMPARE(query.Field(1).toString(), QStringLiteral("kept,kept too"));
        QCOMPARE(query.Field(2).toInt(), 1); // the trigger went on with the new table
    }

    // A second clear while the rows of the first are still being dropped (a long log): it takes
    // the log's write lock from the drop, which goes on afterwards with both sets of rows.
    void clearWhileTheLastClearsRowsAreDropped() {
        Exec("with recursive n(i) as (select 0 union all select i + 1 from n where i < 499999) "
             "insert into Drenavo (ID, VolVal, CurVal, PowVal, TestDate) "
             "select i, '12.00', '1.25', '15.00', '13 Dec 2026 10:00:00' from n");
        TSerchfrm w;
        ShowWindow(w);
        ModalAnswerer yes(QStringLiteral("&Yes"));
        QTest::mouseClick(w.BtnClear, Qt::LeftButton);
        Log(0, "after the first");
        QTest::mouseClick(w.BtnClear, Qt::LeftButton);
        QCOMPARE(yes.Texts(),
                 (QStringList{"Clear All Record,Yes or No?", "Clear All Record,Yes or No?"}));
        QCOMPARE(w.DataSourceGrid->TotalRows(), 0);
        const auto aside = [this] {
            TADOQuery query;
            query.SetConnection(DataModdulADO->ADOConnection1);
            query.SetSQL("select count(*) from sqlite_master where name like 'Drenavo cleared%'");
            query.Open();
            return query.Field(0).toInt();
        };
        QTRY_COMPARE_WITH_TIMEOUT(aside(), 0, 180000);
    }

    // Left alone, the window does nothing: placing the current row again at the end of every
    // layout told the row numbers' header of a change, which asked for another layout, so an
    // open window laid out and painted the grid without end (most of a processor while a run
    // went on).
    void leftAloneTheWindowPaintsNothing() {
        for (int id = 0; id < 200; ++id)
            Log(id, QStringLiteral("12.00"));
        TSerchfrm w;
        ShowWindow(w);
        QTRY_VERIFY(w.DataSourceGrid->rowCount() > 0);
        QTest::qWait(200); // the first layouts and paints of a new window
        struct Counter : QObject {
            int events = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint || e->type() == QEvent::LayoutRequest) ++events;
                return false;
            }
        } counter;
        w.DBGridEH->viewport()->installEventFilter(&counter);
        w.DBGridEH->verticalHeader()->viewport()->installEventFilter(&counter);
        QTest::qWait(1000);
        QVERIFY2(counter.events <= 2, qPrintable(QString::number(counter.events)));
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
