// The boxes as windows: a plain box (no icon) has its text in the middle.
#include "platform/MessageBoxes.h"
#include "platform/WidgetBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// ShowPlainMessage blocks in the box's modal loop, so a zero timer queued first inspects the box
// from inside that loop and then closes it.
class WidgetBoxesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { platform::UseWidgetBoxes(); }

    void plainBoxHasItsTextInTheMiddle_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("com error!");
        QTest::newRow("shorter") << QStringLiteral("error: 01");
    }
    void plainBoxHasItsTextInTheMiddle() {
        QFETCH(QString, text);
        int textMiddle = -1, boxMiddle = -1, inked = -1;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label != nullptr);
            // Where the text's ink is: the middle of its painted columns, in the box.
            const QImage image = label->grab().toImage();
            // The top-left pixel counts as background and any other colour as ink; left and right
            // end at the outermost inked columns.
            const QRgb background = image.pixel(0, 0);
            int left = image.width(), right = -1;
            for (int x = 0; x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (image.pixel(x, y) != background) {
                        left = qMin(left, x);
                        right = qMax(right, x);
                    }
            inked = right - left;
            // The middle column is mapped from label to box coordinates. In a box 300 wide,
            // boxMiddle is 150, and the text's middle must fall in 147 to 153.
            textMiddle = label->mapTo(box, QPoint((left + right) / 2, 0)).x();
            boxMiddle = box->width() / 2;
            box->accept();
        });
        platform::ShowPlainMessage(text);
        // inked stays -1 when the timer never ran and is at most 0 when nothing was painted.
        QVERIFY(inked > 0);
        QVERIFY2(
            qAbs(textMiddle - boxMiddle) <= 3,
            qPrintable(QStringLiteral("text at %1, box middle %2").arg(textMiddle).arg(boxMiddle)));
    }
};

QTEST_MAIN(WidgetBoxesTest)
#include "test_widget_boxes.moc"
