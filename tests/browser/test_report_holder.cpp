// The report holder as the records window uses it: the preview window and how it sits beside a
// modal records window, the "error: 01" box when the log cannot be read, printing from the open
// preview, and the close requests that close the holder's query afterwards.
#include "ModalAnswerer.h"
#include "ReportTestSupport.h"
#include "browser/PageView.h"
#include "browser/ReportPreview.h"
#include "browser/TSerchRep.h"
#include "store/ADOQuery.h"
#include "widgets/Fonts.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

constexpr int kFirstPageRows = 22;

ReportPreview* FindPreview() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* preview = qobject_cast<ReportPreview*>(w); preview && preview->isVisible())
            return preview;
    return nullptr;
}

// Clicks through the window system, where a window blocked by a modal one drops the click.
void ClickThroughWindow(QWidget* widget) {
    QWindow* window = widget->window()->windowHandle();
    QVERIFY(window != nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {},
                      widget->mapTo(widget->window(), widget->rect().center()));
}

void ClickTool(ReportPreview* preview, const char* action) {
    auto* bar = preview->findChild<QToolBar*>();
    QWidget* button = bar->widgetForAction(preview->findChild<QAction*>(action));
    QVERIFY2(button != nullptr, action);
    ClickThroughWindow(button);
}

// Runs action, which must open the report preview; once the window is up, check sees it and
// then the window is closed with Esc. True when the preview appeared.
bool WithPreview(const std::function<void()>& action,
                 const std::function<void(ReportPreview*)>& check) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ReportPreview* preview = FindPreview();
        if (preview == nullptr) return;
        poll.stop();
        seen = QTest::qWaitForWindowExposed(preview);
        check(preview);
        if (preview->isVisible()) QTest::keyClick(preview, Qt::Key_Escape);
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

// Answers the next print dialog as the operator does: the file to print to and, when first > 0,
// the pages first..last; then OK. Armed before the print is asked for.
void AnswerPrintDialog(const QString& file, int first = 0, int last = 0) {
    QTimer::singleShot(0, [=] {
        QPrintDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()));
            },
            5000));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
        QVERIFY(name != nullptr);
        name->setText(file);
        if (first > 0) {
            auto* range = dialog->findChild<QRadioButton*>(QStringLiteral("printRange"));
            auto* from = dialog->findChild<QSpinBox*>(QStringLiteral("from"));
            auto* to = dialog->findChild<QSpinBox*>(QStringLiteral("to"));
            QVERIFY(range && from && to);
            range->click();
            to->setValue(last);
            from->setValue(first);
        }
        dialog->accept();
    });
}

} // namespace

class TestReportHolder : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;

    void Start(int rows, const QString& sqlFirst = QString()) {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(reporttest::MakeLog(dir_->path(), rows));
        if (!sqlFirst.isEmpty()) QVERIFY(reporttest::ExecOnLog(dir_->path(), sqlFirst));
        reporttest::StartProgram(dir_->path());
    }

    QString Pdf(const QString& name) const { return dir_->filePath(name); }

private slots:
    void initTestCase() { RegisterFontSubstitutions(); }
    void cleanup() { reporttest::StopProgram(); }

    void missingTableShowsErrorAndEmptyPreview() {
        Start(3, QStringLiteral("drop table Drenavo"));
        ModalAnswerer answerer;
        const QString pdf = Pdf(QStringLiteral("shown.pdf"));
        int pages = -1;
        const bool seen = WithPreview([] { SerchRep->PreviewReport(); },
                                      [&](ReportPreview* preview) {
                                          pages = preview->PreviewWidget()->PageCount();
                                          QPdfWriter writer(pdf);
                                          SerchRep->RenderReport(writer);
                                      });
        QVERIFY(seen);
        QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("error: 01")});
        QCOMPARE(pages, 1);
        QCOMPARE(reporttest::PdfPageCount(pdf), 1);
        QCOMPARE(reporttest::PdfLines(pdf, 1), QStringList{QStringLiteral("DRENAVO REPORT")});
    }

    void closeRequestClosesQuery_data() {
        QTest::addColumn<bool>("afterPrint");
        QTest::newRow("after preview") << false;
        QTest::newRow("after print") << true;
    }

    void closeRequestClosesQuery() {
        QFETCH(bool, afterPrint);
        Start(3);
        SerchRep->OpenReadings();
        QVERIFY(SerchRep->ReadingsOpen());
        const QPointer<TSerchRep> holder = SerchRep;

        afterPrint ? SerchRep->ReportAfterPrint() : SerchRep->ReportAfterPreview();
        QVERIFY2(SerchRep->ReadingsOpen(), "the close request is posted, not sent");
        QTRY_VERIFY(!SerchRep->ReadingsOpen());
        QVERIFY(holder);
        QVERIFY(!holder->isVisible());

        // The holder serves the next report.
        SerchRep->OpenReadings();
        QCOMPARE(SerchRep->RowCount(), 3);
    }

    // The preview opened from a modal records window: both stay usable, while a window outside
    // them is blocked as any is by a modal window.
    void previewBesideModalRecordsWindow() {
        Start(kFirstPageRows + 3);
        QDialog records;
        auto* reportButton = new QPushButton(QStringLiteral("Report"), &records);
        auto* otherButton = new QPushButton(QStringLiteral("Other"), &records);
        auto* layout = new QVBoxLayout(&records);
        layout->addWidget(reportButton);
        layout->addWidget(otherButton);
        int otherClicks = 0;
        QObject::connect(otherButton, &QPushButton::clicked, [&] { ++otherClicks; });
        QObject::connect(reportButton, &QPushButton::clicked, [&] {
            SerchRep->PreviewReport();
            records.accept();
        });
        QWidget stranger;
        auto* strangerButton = new QPushButton(QStringLiteral("Elsewhere"), &stranger);
        int strangerClicks = 0;
        QObject::connect(strangerButton, &QPushButton::clicked, [&] { ++strangerClicks; });
        stranger.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stranger));

        QString caption;
        bool maximized = false, modal = true, activeModalIsRecords = false, queryOpen = false;
        auto zoom = TPageView::ZoomMode::Custom;
        int pages = 0, pageAfterNext = 0, boxAfterLast = 0, pageAfterLast = 0;
        QTimer::singleShot(0, [&] {
            if (QTest::qWaitForWindowExposed(&records)) ClickThroughWindow(reportButton);
        });
        const bool seen =
            WithPreview([&] { records.exec(); },
                        [&](ReportPreview* preview) {
                            caption = preview->windowTitle();
                            maximized = preview->isMaximized();
                            modal = preview->isModal() || preview->windowModality() != Qt::NonModal;
                            activeModalIsRecords = QApplication::activeModalWidget() == &records;
                            queryOpen = SerchRep->ReadingsOpen();
                            zoom = preview->PreviewWidget()->Mode();
                            pages = preview->PreviewWidget()->PageCount();
                            ClickThroughWindow(otherButton);
                            ClickThroughWindow(strangerButton);
                            ClickTool(preview, "nextPage");
                            pageAfterNext = preview->PreviewWidget()->CurrentPage();
                            ClickTool(preview, "lastPage");
                            pageAfterLast = preview->PreviewWidget()->CurrentPage();
                            boxAfterLast = preview->findChild<QSpinBox*>("pageNumber")->value();
                        });
        QVERIFY(seen);
        QCOMPARE(caption, QStringLiteral("Print Preview"));
        QVERIFY(maximized);
        QVERIFY(!modal);
        QVERIFY(activeModalIsRecords);
        QVERIFY(queryOpen);
        QCOMPARE(zoom, TPageView::ZoomMode::FitToWidth);
        QCOMPARE(pages, 2);
        QCOMPARE(pageAfterLast, 2);
        QCOMPARE(boxAfterLast, 2);
        QCOMPARE(otherClicks, 1);
        QCOMPARE(strangerClicks, 0);
        QCOMPARE(pageAfterNext, 2);
        // Esc closed the preview, the call returned, and the close request followed.
        QCOMPARE(records.result(), int(QDialog::Accepted));
        QVERIFY(FindPreview() == nullptr);
        QTRY_VERIFY(!SerchRep->ReadingsOpen());
    }

    // Every print from one preview holds the rows taken when "Report" was pressed, also after
    // the close request of the first print was handled and rows were logged since; each print
    // asks for its target.
    void printTwiceFromOpenPreview() {
        Start(kFirstPageRows + 3);
        const QString first = Pdf(QStringLiteral("first.pdf"));
        const QString second = Pdf(QStringLiteral("second.pdf"));
        bool stillShown = false;
        const bool seen =
            WithPreview([] { SerchRep->PreviewReport(); },
                        [&](ReportPreview* preview) {
                            QAction* print = preview->findChild<QAction*>("print");
                            AnswerPrintDialog(first);
                            print->trigger();
                            QTest::qWait(50); // the posted close request is handled
                            QVERIFY(reporttest::ExecOnLog(dir_->path(),
                                                          "insert into Drenavo (ID) values (99)"));
                            AnswerPrintDialog(second);
                            print->trigger();
                            stillShown = preview->isVisible();
                        });
        QVERIFY(seen);
        QVERIFY(stillShown);
        // Both jobs are named after the rows they print, from the first date to the last.
        const QString title = QStringLiteral("Drenavo readings %1 - %2")
                                  .arg(reporttest::MakeReading(1).date,
                                       reporttest::MakeReading(kFirstPageRows + 3).date);
        for (const QString& pdf : {first, second}) {
            QCOMPARE(reporttest::PdfTitle(pdf), title);
            QCOMPARE(reporttest::PdfPageCount(pdf), 2);
            QCOMPARE(reporttest::PdfLines(pdf, 1).size(), 2 + kFirstPageRows);
            QCOMPARE(reporttest::PdfLines(pdf, 2).size(), 1 + 3);
        }
    }

    // Pages chosen in the print dialog are the pages printed.
    void pageRangePrintsOnlyItsPages() {
        Start(kFirstPageRows + 3 * 23 + 4); // five pages
        const QString pdf = Pdf(QStringLiteral("range.pdf"));
        int pages = 0;
        const bool seen = WithPreview([] { SerchRep->PreviewReport(); },
                                      [&](ReportPreview* preview) {
                                          pages = preview->PreviewWidget()->PageCount();
                                          AnswerPrintDialog(pdf, 2, 3);
                                          preview->findChild<QAction*>("print")->trigger();
                                      });
        QVERIFY(seen);
        QCOMPARE(pages, 5);
        QCOMPARE(reporttest::PdfPageCount(pdf), 2);
        // Page 2 of the report starts at row 23, page 3 ends at row 68; no title.
        const QStringList firstLines = reporttest::PdfLines(pdf, 1);
        QCOMPARE(firstLines.value(0), QStringLiteral("Index VolVal CurVal PowVal Date"));
        QVERIFY2(firstLines.value(1).startsWith(QStringLiteral("%1 ").arg(kFirstPageRows + 1)),
                 qPrintable(firstLines.value(1)));
        const QStringList lastLines = reporttest::PdfLines(pdf, 2);
        QVERIFY2(lastLines.last().startsWith(QStringLiteral("%1 ").arg(kFirstPageRows + 2 * 23)),
                 qPrintable(lastLines.last()));
    }

    // "Printer setup" chooses the printer for the next print: its button says so, and
    // confirming it prints nothing.
    void printerSetupDoesNotPrint() {
        Start(3);
        const QString pdf = Pdf(QStringLiteral("setup.pdf"));
        QString button;
        const bool seen = WithPreview(
            [] { SerchRep->PreviewReport(); },
            [&](ReportPreview* preview) {
                QTimer::singleShot(0, [&] {
                    QPrintDialog* dialog = nullptr;
                    QVERIFY(QTest::qWaitFor(
                        [&] {
                            return (dialog = qobject_cast<QPrintDialog*>(
                                        QApplication::activeModalWidget()));
                        },
                        5000));
                    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
                    QVERIFY(name != nullptr);
                    name->setText(pdf);
                    QPushButton* ok =
                        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
                    button = ok->text();
                    ok->click();
                });
                QVERIFY(preview->SetUpPrinter());
            });
        QVERIFY(seen);
        QCOMPARE(button, ReportPreview::SetUpButtonText());
        QVERIFY(QString(button).remove(u'&') != QStringLiteral("Print"));
        QVERIFY(!QFile::exists(pdf));
    }

    // The preview's pages are painted on a thread of their own and shown once they are in:
    // the page in sight carries the report's texts, also after a jump to the last page.
    void previewShowsItsPages() {
        Start(kFirstPageRows + 3 * 23 + 4);
        int darkFirst = 0, darkLast = 0;
        // Lines of the view with ink in their middle third: a page's shadow gives at most a
        // few, its rows of text give dozens.
        auto dark = [](const QImage& image) {
            int lines = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = image.width() / 3; x < image.width() * 2 / 3; ++x)
                    if (qGray(image.pixel(x, y)) < 96) {
                        ++lines;
                        break;
                    }
            return lines;
        };
        const bool seen = WithPreview([] { SerchRep->PreviewReport(); },
                                      [&](ReportPreview* preview) {
                                          TPageView* view = preview->PreviewWidget();
                                          QVERIFY(view->WaitForPages(10000));
                                          darkFirst = dark(view->viewport()->grab().toImage());
                                          view->SetCurrentPage(view->PageCount());
                                          QVERIFY(view->WaitForPages(10000));
                                          darkLast = dark(view->viewport()->grab().toImage());
                                      });
        QVERIFY(seen);
        QVERIFY2(darkFirst > 40, qPrintable(QString::number(darkFirst)));
        QVERIFY2(darkLast > 40, qPrintable(QString::number(darkLast)));
    }
};

QTEST_MAIN(TestReportHolder)
#include "test_report_holder.moc"
