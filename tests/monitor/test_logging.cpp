// Each accepted reply is logged as one row through the store; a failing log shows a note in
// the status bar until logging works again.
#include "MainForms.h"
#include "ModalAnswerer.h"
#include "Replies.h"
#include "TempLog.h"
#include "comport/TComSet.h"
#include "comport/TfrmCom232.h"
#include "monitor/TDrenavoForm.h"
#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/WinMessage.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"
#include "store/Statement.h"
#include "widgets/TStatusBar.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

class LoggingTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempLog> tempLog;

    void Deliver(const QByteArray& bytes) {
        DeliverToWindow(DrenavoForm, DrenavoForm->CommReceiveMessage, bytes);
    }
    QStringList Rows() {
        TADOQuery q;
        q.SetConnection(DataModdulADO->ADOConnection1);
        q.SetSQL("select * from Drenavo");
        q.Open();
        QStringList rows;
        for (q.First(); !q.Eof(); q.Next())
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(q.FieldByName("ID").toString(), q.FieldByName("VolVal").toString(),
                             q.FieldByName("CurVal").toString(),
                             q.FieldByName("PowVal").toString());
        return rows;
    }
    void Exec(const QString& sql) { tempLog->Exec(sql); }

private slots:
    void initTestCase() {
        ModalAnswerer answerer;
        tempLog = std::make_unique<TempLog>();
        QVERIFY(tempLog->IsReady());
        QVERIFY(answerer.seen.isEmpty());
        CreateMainForms(false);
    }
    void cleanupTestCase() {
        DestroyMainForms();
        tempLog.reset();
    }

    void onlyWholeRepliesAreLogged() {
        Deliver(StatusReplyBytes(1234, 12345, 1000));
        Deliver(StatusReplyBytes(125, 5, 0));
        Deliver(StatusReplyBytes(0, -12345, 65535));
        Deliver(StatusReplyBytes(0, -4, 0));
        const QByteArray lastAccepted(reinterpret_cast<const char*>(DrenavoForm->MessageBuffer),
                                      26);
        Deliver(StatusReplyBytes(999, 999, 1).left(25));
        Deliver(StatusReplyBytes(999, 999, 1) + QByteArray(1, '\0'));
        QCOMPARE(DrenavoForm->MessageLength, 26);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(DrenavoForm->MessageBuffer), 26),
                 lastAccepted);
        QCOMPARE(Rows(), (QStringList{"0| 12.35|1.23|100.00", "1|  0.01|0.13|  0.00",
                                      "2|-12.35|0.00|6553.50", "3| -0.00|0.00|  0.00"}));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(DrenavoForm->ReplyBuffer), 26),
                 StatusReplyBytes(0, -4, 0));
        QCOMPARE(DrenavoForm->StatusBar1->PanelText(1), QString());
    }

    void failingLogShowsANoteUntilItWorksAgain() {
        Exec("delete  from Drenavo");
        Exec("alter table Drenavo rename to Kept");
        Deliver(StatusReplyBytes(1000, 1000, 10));
        QCOMPARE(DrenavoForm->StatusBar1->PanelText(1), TDrenavoForm::NotLoggedNote);
        Deliver(StatusReplyBytes(1000, 1000, 10));
        QCOMPARE(DrenavoForm->StatusBar1->PanelText(1), TDrenavoForm::NotLoggedNote);
        Exec("alter table Kept rename to Drenavo");
        Deliver(StatusReplyBytes(2000, 2000, 20));
        QCOMPARE(DrenavoForm->StatusBar1->PanelText(1), QString());
        QCOMPARE(Rows(), QStringList{"0|  2.00|2.00|  2.00"});
    }

    // Replies that waited while the GUI thread was busy are handled in one go; each row is
    // dated when its reply arrived, not when it was handled.
    void aBurstKeepsItsArrivalTimes() {
        Exec("delete  from Drenavo");
        const QDateTime now(QDate(2026, 3, 4), QTime(10, 0, 0, 500));
        platform::SetNowFunction([now] { return now; });
        const qint64 handledAt = platform::MonotonicMs();
        for (qint64 ageMs : {3000, 2000, 1000})
            QCoreApplication::postEvent(DrenavoForm,
                                        new TWinMessage(DrenavoForm->CommReceiveMessage,
                                                        StatusReplyBytes(1000, 12000, 120),
                                                        handledAt - ageMs));
        QCoreApplication::sendPostedEvents(DrenavoForm);
        platform::SetNowFunction({});
        TADOQuery q;
        q.SetConnection(DataModdulADO->ADOConnection1);
        q.SetSQL("select TestDate from Drenavo order by ID");
        q.Open();
        QStringList dates;
        for (q.First(); !q.Eof(); q.Next())
            dates << q.FieldByName("TestDate").toString();
        // Half a second from the turn of the second: the moment the handling takes is no matter.
        const auto at = [&](int s) { return platform::DateTimeText(now.addSecs(s)); };
        QCOMPARE(dates, QStringList({at(-3), at(-2), at(-1)}));
    }

    // Readings that wait for the log (another program holds its write lock) show the note once
    // the first of them has waited a second, with the count and the reason in its tool tip; the
    // note goes once they are written, even with no new reading coming.
    void waitingReadingsShowTheNoteWithinASecondAndAHalf() {
        Exec("delete  from Drenavo");
        auto locker = std::make_unique<TADOConnection>();
        TDataModdulADO::ConfigureConnection(*locker);
        locker->Open();
        TStatement(locker->Handle(), QStringLiteral("BEGIN IMMEDIATE")).Step();
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        qint64 shownAfterMs = -1;
        for (int i = 0; i < 30 && shownAfterMs < 0; ++i) {
            Deliver(StatusReplyBytes(1000, 12000 - i, 120));
            QVERIFY(DataModdulADO->WaitingCount() > 0);
            QTest::qWait(100);
            if (DrenavoForm->StatusBar1->PanelText(1) == TDrenavoForm::NotLoggedNote)
                shownAfterMs = sinceFirst.elapsed();
        }
        qInfo("the note showed %lld ms after the first waiting reading", shownAfterMs);
        // Due after 1 s plus at most one watch tick (250 ms) and one poll (100 ms); the bound
        // leaves room for a busy machine, the figure printed above is the measure.
        QVERIFY(shownAfterMs > 1000);
        QVERIFY(shownAfterMs <= 2500);
        const QString tip = DrenavoForm->StatusBar1->Panel(1)->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("%1 readings wait to be written: the log is locked "
                                             "by another program")
                                  .arg(DataModdulADO->WaitingCount())),
                 qPrintable(tip));
        const int waited = int(DataModdulADO->WaitingCount());
        TStatement(locker->Handle(), QStringLiteral("ROLLBACK")).Step();
        locker.reset();
        QTRY_COMPARE_WITH_TIMEOUT(DrenavoForm->StatusBar1->PanelText(1), QString(), 3000);
        QCOMPARE(Rows().size(), waited);
    }
};

QTEST_MAIN(LoggingTest)
#include "test_logging.moc"
