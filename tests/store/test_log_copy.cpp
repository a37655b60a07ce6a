// The log file alone, copied without its write-ahead log, holds every row of a run once
// "Load OFF" (or the protection stop, or closing) ended it, and a running run's rows once the
// run clock has ticked past the checkpoint period.
#include "MainForms.h"
#include "ModalAnswerer.h"
#include "Replies.h"
#include "StoreTestSupport.h"
#include "TempLog.h"
#include "comport/TComSet.h"
#include "comport/TfrmCom232.h"
#include "monitor/TDrenavoForm.h"
#include "platform/Clock.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestLogCopy : public QObject {
    Q_OBJECT

    std::unique_ptr<TempLog> log_;

    // The rows a copy of the log file alone holds, or -1 when it cannot be read.
    int RowsInCopyOfTheFile() {
        QTemporaryDir elsewhere;
        const QString copy = elsewhere.filePath("Drenavo.mdb");
        if (!QFile::copy(log_->Folder() + "/Table/Drenavo.mdb", copy)) return -1;
        try {
            const auto connection = storetest::LogConnection(copy);
            TADOQuery query;
            query.SetConnection(connection.get());
            query.SetSQL("select count(*) from Drenavo");
            query.Open();
            return query.Field(0).toInt();
        } catch (const std::exception&) {
            return -1;
        }
    }

    void Deliver(int replies) {
        for (int i = 0; i < replies; ++i)
            DeliverToWindow(DrenavoForm, DrenavoForm->CommReceiveMessage,
                            StatusReplyBytes(1000, 12000 + i, 120));
    }

private slots:
    void init() {
        qunsetenv("DRENAVO_DB_PASSWORD");
        ModalAnswerer boxes;
        log_ = std::make_unique<TempLog>();
        QVERIFY(log_->IsReady());
        CreateMainForms(false);
        QCOMPARE(boxes.Texts(), QStringList());
    }
    void cleanup() {
        platform::SetNowFunction({});
        DestroyMainForms();
        log_.reset();
    }

    void endOfARunPutsItsRowsIntoTheFile_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("Load OFF") << "off";
        QTest::newRow("protection stop") << "protection";
        QTest::newRow("window closed") << "close";
    }
    void endOfARunPutsItsRowsIntoTheFile() {
        QFETCH(QString, end);
        DrenavoForm->BtnPcClick();
        DrenavoForm->BtnOnClick();
        Deliver(25);
        ModalAnswerer boxes;
        if (end == "off")
            DrenavoForm->BtnOff->click();
        else if (end == "protection")
            DrenavoForm->ProtectionStop();
        else
            DrenavoForm->close();
        QCOMPARE(RowsInCopyOfTheFile(), 25);
    }

    void runningRunIsPutIntoTheFileEveryPeriod() {
        QDateTime now(QDate(2024, 3, 6), QTime(14, 0, 0));
        platform::SetNowFunction([&] { return now; });
        DrenavoForm->BtnPcClick();
        DrenavoForm->BtnOnClick();
        Deliver(25);
        // The run looks every second whether a copy is due.
        now = now.addSecs(TDataModdulADO::CheckpointPeriodSecs);
        QTRY_COMPARE_WITH_TIMEOUT(RowsInCopyOfTheFile(), 25, 5000);
        // The look through the log that follows each copy takes milliseconds here; a period of
        // the run clock is 30 s of real time, long past it.
        QTRY_VERIFY_WITH_TIMEOUT(!DataModdulADO->Checking(), 20000);
        Deliver(10);
        now = now.addSecs(TDataModdulADO::CheckpointPeriodSecs);
        QTRY_COMPARE_WITH_TIMEOUT(RowsInCopyOfTheFile(), 35, 5000);
    }
};

QTEST_MAIN(TestLogCopy)
#include "test_log_copy.moc"
