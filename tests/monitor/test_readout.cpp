// Each reply shown on the readouts and charts, and the minimum-voltage protection that stops a
// run by itself.
#include "ButtonStates.h"
#include "MainForms.h"
#include "ModalAnswerer.h"
#include "Replies.h"
#include "TempLog.h"
#include "comport/SerialApi.h"
#include "comport/TComSet.h"
#include "comport/TfrmCom232.h"
#include "monitor/TDrenavoForm.h"
#include "platform/WinMessage.h"
#include "run/Session.h"
#include "store/DataModdulADO.h"
#include "widgets/TLineChart.h"
#include "widgets/TNumericInput.h"
#include "widgets/TSevenSegment.h"
#include "widgets/TStatusBar.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
QList<int> modesSent; // byte 3 of each control command written, -1 for a status request
int RecordWrite(const unsigned char* b, int n) {
    if (n == 26) modesSent << (b[2] == 0x92 ? int(b[3]) : -1);
    return n;
}

} // namespace

class ReadoutTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempLog> tempLog;
    SerialApi real;

    void Deliver(const QByteArray& bytes) {
        DeliverToWindow(DrenavoForm, DrenavoForm->CommReceiveMessage, bytes);
    }
    static QString States() { return ButtonStates(); }
    // "PC Control" then "Load ON", as after a successful "Setting".
    void StartRun() {
        DrenavoForm->BtnPc->setEnabled(true);
        QTest::mouseClick(DrenavoForm->BtnPc, Qt::LeftButton);
        QTest::mouseClick(DrenavoForm->BtnOn, Qt::LeftButton);
        QVERIFY(DrenavoForm->TimerSend->isActive());
        modesSent.clear();
    }

private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("Drenavo"));
        tempLog = std::make_unique<TempLog>();
        QVERIFY(tempLog->IsReady());
        real = Serial();
        Serial().WriteBuffToPort = RecordWrite;
    }
    void init() {
        CreateMainForms(true);
        modesSent.clear();
    }
    void cleanup() { DestroyMainForms(); }
    void cleanupTestCase() {
        Serial() = real;
        tempLog.reset();
    }

    void readoutsAndChartsShowTheRoundedTexts() {
        QCOMPARE(DrenavoForm->VolVal->Value(), 0.0);
        Deliver(StatusReplyBytes(1234, 12345, 1000));
        QCOMPARE(DrenavoForm->VolVal->Value(), 12.35);
        QCOMPARE(DrenavoForm->CurVol->Value(), 1.23);
        QCOMPARE(DrenavoForm->PowVol->Value(), 100.0);
        QCOMPARE(DrenavoForm->Chart1->PointAt(0), QPointF(0, 12.35));
        QCOMPARE(DrenavoForm->Chart2->PointAt(0), QPointF(0, 1.23));
        QCOMPARE(DrenavoForm->Chart3->PointAt(0), QPointF(0, 100));

        Deliver(StatusReplyBytes(125, -12345, 0));
        QCOMPARE(DrenavoForm->VolVal->Value(), -12.35);
        QCOMPARE(DrenavoForm->VolVal->DisplayText(), TSevenSegment::Format(12.35));
        QCOMPARE(DrenavoForm->Chart1->PointAt(1), QPointF(1, -12.35));
        QCOMPARE(DrenavoForm->Chart2->PointAt(1), QPointF(1, 0.13));
        // " -0.00" reads back as zero; the readout shows the magnitude.
        Deliver(StatusReplyBytes(125, -1, 0));
        QCOMPARE(DrenavoForm->VolVal->DisplayText(), TSevenSegment::Format(0.0));
        QCOMPARE(DrenavoForm->Chart1->PointAt(2).y(), 0.0);

        // Short and long deliveries change nothing at all.
        Deliver(StatusReplyBytes(9999, 9999, 9999).left(25));
        Deliver(StatusReplyBytes(9999, 9999, 9999) + QByteArray(1, '\0'));
        QCOMPARE(DrenavoForm->Chart1->PointCount(), 3);
        QCOMPARE(DrenavoForm->CurVol->Value(), 0.13);
        QCOMPARE(DrenavoForm->ProtectCount, 2); // the negative readings counted, nothing more

        QCOMPARE(DrenavoForm->Chart1->Title(), QStringLiteral("Vol-Run chart"));
        QCOMPARE(DrenavoForm->Chart2->LeftMax(), 4.0);
        QCOMPARE(DrenavoForm->Chart3->LeftMax(), 200.0);
        QCOMPARE(DrenavoForm->Protect->Value(), 0.01);
    }

    void protectionStopsTheRunAfterLongEnoughLow() {
        DrenavoForm->TimerSend->setInterval(200);
        StartRun();
        for (int i = 0; i < 1495; ++i) {
            Deliver(StatusReplyBytes(1000, 5, 10));
            if (i == 700)
                Deliver(StatusReplyBytes(1000, 12000, 120)); // above the minimum: not counted
        }
        QCOMPARE(DrenavoForm->ProtectCount, 1495);
        QCOMPARE(DrenavoForm->ProtectElapsed, qint64(299000)); // not above the limit yet
        QVERIFY(DrenavoForm->TimerSend->isActive());

        ModalAnswerer answerer;
        Deliver(StatusReplyBytes(1000, 10, 10)); // exactly the limit (0.01 V) counts
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Warning"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("The Minnum Voltag is Protect!"));
        QCOMPARE(answerer.seen[0].buttons, QStringList{"&Yes"});
        QCOMPARE(States(), QStringLiteral("1000"));
        QVERIFY(!DrenavoForm->TimerSend->isActive());
        QVERIFY(!DrenavoForm->TimeShow->isActive());
        QCOMPARE(modesSent.mid(modesSent.size() - 2), (QList<int>{2, 0}));
        QCOMPARE(DrenavoForm->Chart1->PointCount(), 1497); // the tripping reading is charted too

        // The count is never reset: a second run stops at its first low reading.
        StartRun();
        Deliver(StatusReplyBytes(1000, 12000, 120));
        QCOMPARE(answerer.seen.size(), 1);
        Deliver(StatusReplyBytes(1000, 3, 10));
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(States(), QStringLiteral("1000"));
        QCOMPARE(modesSent, (QList<int>{2, 0}));
    }

    void minimumAppliesFromTheNextReading() {
        DrenavoForm->Protect->SetValue(3.00);
        Deliver(StatusReplyBytes(0, 3001, 0));
        QCOMPARE(DrenavoForm->ProtectCount, 0);
        Deliver(StatusReplyBytes(0, 3000, 0));
        QCOMPARE(DrenavoForm->ProtectCount, 1);
        DrenavoForm->Protect->SetValue(1.00);
        Deliver(StatusReplyBytes(0, 3000, 0));
        QCOMPARE(DrenavoForm->ProtectCount, 1);
        // 2.01 x 1000 falls short of 2010 in floating point; the equal reading still counts.
        DrenavoForm->Protect->SetValue(2.01);
        Deliver(StatusReplyBytes(0, 2011, 0));
        QCOMPARE(DrenavoForm->ProtectCount, 1);
        Deliver(StatusReplyBytes(0, 2010, 0));
        QCOMPARE(DrenavoForm->ProtectCount, 2);
        // A changed interval rescales the product at the next counted reading.
        DrenavoForm->TimerSend->setInterval(1000);
        Deliver(StatusReplyBytes(0, 500, 0));
        QCOMPARE(DrenavoForm->ProtectElapsed, qint64(3000));
    }

    // The last panel shows the run's charge and energy as drenavo-cli adds them up: over the
    // moments the replies arrived, trapezoids between readings, the first holding back to "Load
    // ON"; a new "Load ON" starts from nothing.
    void capacityOfTheRunInTheStatusBar() {
        StartRun();
        const qint64 start = DrenavoForm->Run().StartedMs();
        struct Reply {
            qint64 minute;
            int milliamps, deciwatts;
        };
        for (const Reply r : {Reply{1, 10'000, 1200}, Reply{2, 8000, 960}, Reply{3, 6000, 720}}) {
            QCoreApplication::postEvent(
                DrenavoForm, new TWinMessage(DrenavoForm->CommReceiveMessage,
                                             StatusReplyBytes(r.milliamps, 12'000, r.deciwatts),
                                             start + r.minute * 60'000));
            QCoreApplication::sendPostedEvents(DrenavoForm);
        }
        // 10 A x 1 min + 9 A x 1 min + 7 A x 1 min = 26 A min; 120 + 108 + 84 W for a minute each.
        const QChar point = QLocale().decimalPoint().front();
        const auto shown = [point](const char* text) {
            return QString::fromLatin1(text).replace(u'.', point);
        };
        QCOMPARE(DrenavoForm->StatusBar1->PanelText(2), shown("0.4333 Ah  5.200 Wh"));
        DrenavoForm->BtnOffClick();
        DrenavoForm->BtnOnClick();
        QCOMPARE(DrenavoForm->StatusBar1->PanelText(2), shown("0.0000 Ah  0.000 Wh"));
    }
};

QTEST_MAIN(ReadoutTest)
#include "test_readout.moc"
