// "Excel" in the records window: the save dialog, the file it writes, and its one message.
#include "ADOQuery.h"
#include "DataModdulADO.h"
#include "ModalAnswerer.h"
#include "ReadingsModel.h"
#include "TSerchfrm.h"
#include "TempLog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtEndian>
#include <QtTest>

namespace {
struct Cell {
    quint16 id;
    quint16 row;
    quint16 column;
    QByteArray data; // what follows row, column and format index
};

// The cell records of a worksheet file, between its BOF and EOF (both checked).
QList<Cell> Cells(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    QList<Cell> cells;
    qsizetype at = 0;
    bool sawBof = false, sawEof = false;
    while (at + 4 <= b.size()) {
        const quint16 id = qFromLittleEndian<quint16>(b.constData() + at);
        const quint16 len = qFromLittleEndian<quint16>(b.constData() + at + 2);
        const QByteArray data = b.mid(at + 4, len);
        at += 4 + len;
        if (id == 0x0809)
            sawBof = true;
        else if (id == 0x000A)
            sawEof = true;
        else
            cells << Cell{id, qFromLittleEndian<quint16>(data.constData()),
                          qFromLittleEndian<quint16>(data.constData() + 2), data.mid(6)};
    }
    if (!sawBof || !sawEof || at != b.size()) return {};
    return cells;
}

QString Text(const Cell& c) {
    if (c.id == 0x0204) return QString::fromLatin1(c.data.mid(2));
    if (c.id == 0x027E) return QString::number(qFromLittleEndian<qint32>(c.data.constData()) >> 2);
    if (c.id == 0x0201) return QStringLiteral("<blank>");
    return QStringLiteral("<%1>").arg(c.id, 0, 16);
}
} // namespace

namespace {
// Shows the window and lets it read the log, as it does right after it comes up.
void ShowWindow(TSerchfrm& w) {
    w.show();
    QCoreApplication::processEvents();
}
} // namespace

class RecordsExportTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempLog> tempLog;
    std::unique_ptr<QTemporaryDir> dir; // where the exports go

    void Log(int id, const QString& vol) { tempLog->Log(id, vol); }
    // Presses "Excel" and answers the save dialog with `name` (empty: Cancel). Gives the name the
    // dialog offered when it opened.
    QString Export(TSerchfrm& w, const QString& name) {
        QString offered;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            offered = dialog->selectedFiles().value(0);
            if (name.isEmpty()) {
                dialog->reject();
            } else {
                // Typed into the file-name field, as the operator does.
                auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                QVERIFY(edit);
                edit->setText(name);
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        QTest::mouseClick(w.BtnSave, Qt::LeftButton);
        return offered;
    }

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Drenavo")); }
    void init() {
        tempLog = std::make_unique<TempLog>();
        QVERIFY(tempLog->IsReady());
        dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        tempLog.reset();
        dir.reset();
    }

    void writesTitlesRowsAndFooter() {
        Log(7, " 12.35");
        Log(42, "-0.01");
        TSerchfrm w;
        ShowWindow(w);
        w.DBGridEH->setCurrentIndex(w.DataSourceGrid->index(1, 2));
        Log(43, "not in the grid"); // logged after the window read the log
        ModalAnswerer answerer;
        const QString file = dir->filePath("log"); // no extension: .xls is added
        Export(w, file);
        QVERIFY(answerer.seen.isEmpty());
        QStringList rows;
        QString row;
        int lastRow = 0;
        for (const Cell& c : Cells(file + ".xls")) {
            if (c.row != lastRow) {
                rows << row;
                row.clear();
                lastRow = c.row;
            }
            row += QStringLiteral("%1:%2|").arg(c.column).arg(Text(c));
        }
        rows << row;
        QCOMPARE(rows, (QStringList{"0:ID|1:VolVal|2:CurVal|3:PowVal|4:Date|",
                                    "0:7|1: 12.35|2:1.00|3: 12.00|4:3/7/26 2:05:09 PM|",
                                    "0:42|1:-0.01|2:1.00|3: 12.00|4:3/7/26 2:05:09 PM|",
                                    "0:|1:|2:|3:|4:|"}));
        QCOMPARE(w.DBGridEH->currentIndex(), w.DataSourceGrid->index(1, 2));

        // A dragged column is exported where it now stands; the next export offers the last name.
        w.DBGridEH->horizontalHeader()->moveSection(4, 0);
        const QString offered = Export(w, dir->filePath("moved.xls"));
        QCOMPARE(offered, file + ".xls");
        const QList<Cell> moved = Cells(dir->filePath("moved.xls"));
        QCOMPARE(Text(moved.value(0)), QStringLiteral("Date"));
        QCOMPARE(Text(moved.value(1)), QStringLiteral("ID"));
    }

    void cancelWritesNothing() {
        TSerchfrm w;
        ShowWindow(w);
        ModalAnswerer answerer;
        Export(w, QString());
        QVERIFY(answerer.seen.isEmpty());
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList());
    }

    void anyFailureShowsTheOneMessage() {
        tempLog->Exec("drop table Drenavo");
        ModalAnswerer answerer;
        TSerchfrm w;
        ShowWindow(w); // the log cannot be read: the grid has no open query
        Export(w, dir->filePath("out.xls"));
        QCOMPARE(answerer.Texts(), (QStringList{"error: 01", "no Install Excel!"}));
        answerer.seen.removeFirst();
        QCOMPARE(answerer.seen[0].title, QStringLiteral("Warning"));
        QCOMPARE(answerer.seen[0].buttons, QStringList{"&Yes"});
    }
};

QTEST_MAIN(RecordsExportTest)
#include "test_records_export.moc"
