// A load that stops answering shows as "No reply!" in the status bar, and the next reply clears
// it; run over a pseudo-terminal with the real serial library, the test answering as the load.
#include "MainForms.h"
#include "ModalAnswerer.h"
#include "PtyLine.h"
#include "Replies.h"
#include "TempLog.h"
#include "comport/TComSet.h"
#include "comport/TfrmCom232.h"
#include "monitor/TDrenavoForm.h"
#include "widgets/TStatusBar.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// The note needs a second of silence; the window reads the wall clock in whole milliseconds and
// the test a monotonic one, so allow for a few milliseconds between the two.
constexpr qint64 SilenceFloorMs = 990;

class SilentLineTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempLog> tempLog;
    std::unique_ptr<PtyLine> line;
    // Since the last reply written.
    QElapsedTimer sinceLastReply;

    QString Note() const { return DrenavoForm->StatusBar1->PanelText(2); }
    // Without a note the panel carries the run's charge and energy.
    bool ShowsCapacity() const {
        static const QRegularExpression capacity(
            QStringLiteral("^\\d+[.,]\\d{4} Ah  \\d+[.,]\\d{3} Wh$"));
        return capacity.match(Note()).hasMatch();
    }
    // Answers each status request that arrives within timeoutMs; returns how many.
    int AnswerRequests(int timeoutMs) {
        int answered = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const QByteArray request = line->read(26, 50);
            if (request.size() < 26) continue;
            if (quint8(request[2]) != 0x91) continue;
            line->write(StatusReplyBytes(1000, 12000, 120));
            sinceLastReply.start();
            ++answered;
        }
        return answered;
    }
    // Whether `text` is readable in full in the panel, in the status bar's own font.
    static bool Fits(const QLabel* panel, const QString& text) {
        return QFontMetrics(panel->font()).horizontalAdvance(text) + panel->indent() <=
               panel->contentsRect().width();
    }

private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("Drenavo"));
        tempLog = std::make_unique<TempLog>();
        QVERIFY(tempLog->IsReady());
        line = std::make_unique<PtyLine>();
        QVERIFY(line->isOpen());
        qputenv("DRENAVO_COM1", line->slavePath().toLocal8Bit());
        CreateMainForms(true);
    }
    void cleanupTestCase() {
        DestroyMainForms();
        line.reset();
        tempLog.reset();
    }

    void silentLoadShowsAndTheNextReplyClears() {
        // "Setting" with the shortest interval, "PC Control", "Load ON".
        QTimer::singleShot(0, [] {
            ComSet->Edit4->setText(QStringLiteral("0"));
            ComSet->accept();
        });
        DrenavoForm->BtnSetClick();
        QVERIFY(DrenavoForm->PortOpened);
        QTest::mouseClick(DrenavoForm->BtnPc, Qt::LeftButton);
        QTest::mouseClick(DrenavoForm->BtnOn, Qt::LeftButton);

        // An answering load: no note.
        QVERIFY(AnswerRequests(600) >= 3);
        QVERIFY2(ShowsCapacity(), qPrintable(Note()));

        // It falls silent: the note comes, no sooner than a second after the last reply (counted
        // from the reply itself: the answering above may go on listening for a while after it).
        QTRY_COMPARE_WITH_TIMEOUT(Note(), TDrenavoForm::NoReplyNote, 5000);
        QVERIFY2(sinceLastReply.elapsed() >= SilenceFloorMs,
                 qPrintable(QString::number(sinceLastReply.elapsed())));
        QElapsedTimer silence;

        // Both notes readable when both apply.
        DrenavoForm->StatusBar1->SetPanelText(1, TDrenavoForm::NotLoggedNote);
        QVERIFY(Fits(DrenavoForm->StatusBar1->Panel(1), TDrenavoForm::NotLoggedNote));
        QVERIFY(Fits(DrenavoForm->StatusBar1->Panel(2), TDrenavoForm::NoReplyNote));

        // It answers again: the next reply clears the note, and a logged reading the other.
        line->readAvailable(50);
        // A silent load is asked at most once a second (the line holds one request unanswered).
        QVERIFY(AnswerRequests(1500) >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(ShowsCapacity(), 2000);
        QCOMPARE(DrenavoForm->StatusBar1->PanelText(1), QString());

        // Silent again; polling goes on through "Self Control", and a new "Load ON" starts the
        // count afresh: the note goes at the next poll and comes back only after a new silence.
        QTRY_COMPARE_WITH_TIMEOUT(Note(), TDrenavoForm::NoReplyNote, 5000);
        QTest::mouseClick(DrenavoForm->BtnSelf, Qt::LeftButton);
        QTest::mouseClick(DrenavoForm->BtnPc, Qt::LeftButton);
        silence.restart();
        QTest::mouseClick(DrenavoForm->BtnOn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ShowsCapacity(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(Note(), TDrenavoForm::NoReplyNote, 5000);
        QVERIFY2(silence.elapsed() >= SilenceFloorMs,
                 qPrintable(QString::number(silence.elapsed())));

        // "Load OFF": polling stopped, the note goes with it.
        QTest::mouseClick(DrenavoForm->BtnOff, Qt::LeftButton);
        QVERIFY2(ShowsCapacity(), qPrintable(Note()));
    }
};

QTEST_MAIN(SilentLineTest)
#include "test_silent_line.moc"
