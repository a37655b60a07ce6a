// Every button of the main window is reachable from the keyboard, and the keys leave the
// designed captions as they are.
#include "monitor/TDrenavoForm.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

// Each test gets a fresh, shown form from init, which cleanup destroys afterwards.
class KeysTest : public QObject {
    Q_OBJECT

    struct Case {
        // Each case pairs a button with its designed caption and the key that, held with Alt,
        // should click it.
        QAbstractButton* button;
        QString caption;
        Qt::Key key;
    };
    // Rebuilt from the current form on each call, so it is only valid between init and cleanup.
    // The order is fixed, so index i means the same button in every call.
    QList<Case> Cases() const {
        TDrenavoForm* f = form.get();
        return {{f->BtnSet, QStringLiteral("Setting"), Qt::Key_S},
                {f->SpeedButton3, QStringLiteral("Query"), Qt::Key_Q},
                {f->SpeedButton4, QStringLiteral("About"), Qt::Key_A},
                {f->SpeedButton5, QStringLiteral("Close"), Qt::Key_C},
                {f->BtnPc, QStringLiteral("PC Control"), Qt::Key_P},
                {f->BtnSelf, QStringLiteral("Self Control"), Qt::Key_E},
                {f->BtnOn, QStringLiteral("Load ON"), Qt::Key_N},
                {f->BtnOff, QStringLiteral("Load OFF"), Qt::Key_F}};
    }
    std::unique_ptr<TDrenavoForm> form;

private slots:
    void init() {
        form = std::make_unique<TDrenavoForm>();
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Only the mapping from key to button is under test here: the handlers stay out.
        for (const Case& c : Cases())
            QObject::disconnect(c.button, &QAbstractButton::clicked, nullptr, nullptr);
    }
    void cleanup() { form.reset(); }

    void altKeyClicksItsButtonOnly() {
        // All eight are enabled first, so a button left disabled by the form cannot hide a missing
        // click.
        for (const Case& c : Cases())
            c.button->setEnabled(true);
        for (const Case& pressed : Cases()) {
            QList<std::shared_ptr<QSignalSpy>> spies;
            // New spies for each key start at zero. For Alt+N, BtnOn's spy must count 1 and the
            // other seven 0.
            for (const Case& c : Cases())
                spies << std::make_shared<QSignalSpy>(c.button, &QAbstractButton::clicked);
            QTest::keyClick(form.get(), pressed.key, Qt::AltModifier);
            for (int i = 0; i < Cases().size(); ++i)
                QCOMPARE(spies[i]->count(), Cases()[i].button == pressed.button ? 1 : 0);
        }
    }

    void captionsStayAsDesigned() {
        for (const Case& c : Cases())
            QCOMPARE(c.button->text(), c.caption);
    }

    void disabledButtonIgnoresItsKey() {
        // Only BtnOn is disabled; the other buttons keep the state the form gave them.
        form->BtnOn->setEnabled(false);
        QSignalSpy clicked(form->BtnOn, &QAbstractButton::clicked);
        QTest::keyClick(form.get(), Qt::Key_N, Qt::AltModifier);
        QCOMPARE(clicked.count(), 0);
    }
};

QTEST_MAIN(KeysTest)
#include "test_keys.moc"
