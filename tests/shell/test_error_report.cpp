/*
 * These tests check how errors reach the user. ErrorReportText decides whether to add a full stop
 * to a message. An exception that escapes an event handler must show a critical "Drenavo" box and
 * the event loop must keep running. RunGuarded must catch a standard exception, report its text
 * and return normally. ModalAnswerer records each box that appears, and main builds a TApplication
 * so that the posted events are delivered through that application.
 */
#include "ModalAnswerer.h"
#include "platform/ErrorReport.h"
#include "platform/Exception.h"
#include "shell/TApplication.h"

#include <QtTest>

namespace {
// A receiver whose event handler fails on a user event.
class Failing : public QObject {
public:
    int handled = 0;
    // The counter goes up before the throw, so the test can tell that the handler ran even though
    // it never returns.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            ++handled;
            throw Exception(QStringLiteral("Handler failed"));
        }
        return QObject::event(e);
    }
};
} // namespace

class ErrorReportTest : public QObject {
    Q_OBJECT
private slots:
    // Going by the rows, a period is added only when the last character comes after '.' in
    // character order. So "a/" and "reason:" get one, "a-", "'abc'" and "text " don't, and an
    // empty message stays empty.
    void periodRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "'x' is not a valid integer value"
                                << "'x' is not a valid integer value.";
        QTest::newRow("digit") << "error 42"
                               << "error 42.";
        QTest::newRow("period kept") << "Done."
                                     << "Done.";
        QTest::newRow("exclamation sorts before") << "com error!"
                                                  << "com error!";
        QTest::newRow("closing parenthesis") << "failed (5)"
                                             << "failed (5)";
        QTest::newRow("comma sorts before") << "a,"
                                            << "a,";
        QTest::newRow("hyphen sorts before") << "a-"
                                             << "a-";
        QTest::newRow("slash sorts after") << "a/"
                                           << "a/.";
        QTest::newRow("colon") << "reason:"
                               << "reason:.";
        QTest::newRow("trailing blank") << "text "
                                        << "text ";
        QTest::newRow("quote sorts before") << "'abc'"
                                            << "'abc'";
        QTest::newRow("non-ASCII")
            << QString::fromUtf8("Fehler ä") << QString::fromUtf8("Fehler ä.");
        QTest::newRow("empty") << ""
                               << "";
    }
    void periodRule() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(platform::ErrorReportText(message), shown);
    }

    void escapedErrorShowsTheBoxAndTheProgramGoesOn() {
        ModalAnswerer answerer;
        Failing receiver;
        // Two events are posted so that a second box proves the loop went on dispatching after the
        // first exception escaped.
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        // QTRY spins the event loop, which delivers the posted events. The box text shows the
        // period rule at work: "Handler failed" becomes "Handler failed.".
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 2, 5000);
        QCOMPARE(receiver.handled, 2);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Drenavo"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("Handler failed."));
        QCOMPARE(answerer.seen[0].buttons, QStringList{"OK"});
    }

    void guardedHandlerReportsStandardErrors() {
        ModalAnswerer answerer;
        bool after = false;
        // after is set only once RunGuarded returns, so the check proves the runtime_error did not
        // propagate. Its what() text then shows up with a period added.
        platform::RunGuarded([] { throw std::runtime_error("disk full"); });
        after = true;
        QVERIFY(after);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QStringLiteral("disk full."));
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    ErrorReportTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_error_report.moc"
