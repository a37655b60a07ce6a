// "Excel" in the records window: the save dialog, the file it writes, and its one message.
#include "ADOQuery.h"
#include "BackgroundJob.h"
#include "DataModdulADO.h"
#include "ExportKinds.h"
#include "ModalAnswerer.h"
#include "ReadingsModel.h"
#include "SheetExport.h"
#include "TSerchfrm.h"
#include "TempLog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QXmlStreamReader>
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
// The records of a CSV file: fields split at commas outside quotes, quotes undone. Each field
// is marked "q:" when it was quoted, so that numbers (never quoted) stand apart from texts.
QList<QStringList> CsvRecords(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(f.readAll());
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false, inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            inQuotes = quoted = true;
        } else if (c == u',' || c == u'\r') {
            record << (quoted ? "q:" + field : field);
            field.clear();
            quoted = false;
            if (c == u'\r') {
                if (i + 1 >= text.size() || text[i + 1] != u'\n') return {}; // CRLF only
                ++i;
                records << record;
                record.clear();
            }
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !record.isEmpty()) return {}; // every record ends in CRLF
    return records;
}

// The cells of the first sheet of an XLSX file, unzipped from its sheet XML, row by row: a
// number as "n:<value>", a text as its text, a missing cell as "".
QList<QStringList> XlsxRows(const QString& path) {
    QProcess unzip;
    const QString sheet = path + ".sheet.xml";
    unzip.setStandardOutputFile(sheet);
    unzip.start("unzip", {"-p", path, "xl/worksheets/sheet1.xml"});
    if (!unzip.waitForFinished(120000) || unzip.exitCode() != 0) return {};
    QFile file(sheet);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(file.readAll());
    file.remove();
    QList<QStringList> rows;
    QString type, value;
    int column = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"row") {
            rows.append(QStringList());
        } else if (xml.isStartElement() && xml.name() == u"c") {
            const QString ref = xml.attributes().value("r").toString();
            column = ref.at(0).unicode() - 'A';
            type = xml.attributes().value("t").toString();
            value.clear();
        } else if (xml.isStartElement() && (xml.name() == u"v" || xml.name() == u"t")) {
            value = xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == u"c") {
            QStringList& row = rows.last();
            while (row.size() < column)
                row << QString();
            row << (type.isEmpty() || type == u"n" ? "n:" + value : value);
        }
    }
    return xml.hasError() ? QList<QStringList>() : rows;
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
                // Typed into the file-name field, as the operator does: with the field focused.
                // The dialog preselects the last file in its list when that file exists, and only
                // typing into the focused field drops that selection; text put into an unfocused
                // field loses to it, and the export goes to the earlier file.
                auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (edit == nullptr || !QTest::qWaitForWindowActive(dialog, 60000)) {
                    dialog->reject();
                    QFAIL("the save dialog did not come up ready for typing");
                }
                edit->setFocus();
                if (!QTest::qWaitFor([edit] { return edit->hasFocus(); }, 60000)) {
                    dialog->reject();
                    QFAIL("the file-name field did not take the focus");
                }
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

    // CSV and XLSX hold the log cell by cell: ID and the three readings as numbers (read back
    // from the stored texts), the date and any text that is no number as text.
    void csvAndXlsxHoldTheLogWithNumbers() {
        tempLog->Exec("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values(?,?,?,?,?)",
                      {"7", " 12.35", "0.50", "  1.00", "3/7/26 2:05:09 PM"});
        tempLog->Exec("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values(?,?,?,?,?)",
                      {"8", " -0.01", "say \"1,5\"", "100.25", "d\u00e9j\u00e0, vu"});
        TSerchfrm w;
        ShowWindow(w);
        ModalAnswerer answerer;
        Export(w, dir->filePath("log.csv"));
        Export(w, dir->filePath("log.xlsx"));
        QVERIFY(answerer.seen.isEmpty());
        QCOMPARE(CsvRecords(dir->filePath("log.csv")),
                 (QList<QStringList>{
                     {"ID", "VolVal", "CurVal", "PowVal", "Date"},
                     {"7", "12.35", "0.5", "1", "3/7/26 2:05:09 PM"},
                     {"8", "-0.01", "q:say \"1,5\"", "100.25", "q:d\u00e9j\u00e0, vu"}}));
        QCOMPARE(XlsxRows(dir->filePath("log.xlsx")),
                 (QList<QStringList>{
                     {"ID", "VolVal", "CurVal", "PowVal", "Date"},
                     {"n:7", "n:12.35", "n:0.5", "n:1", "3/7/26 2:05:09 PM"},
                     {"n:8", "n:-0.01", "say \"1,5\"", "n:100.25", "d\u00e9j\u00e0, vu"}}));
        // No temporary file is left beside them.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"log.csv", "log.xlsx"}));
    }

    // One row more than .xls holds: that entry refuses and says why, the others take the log.
    void longLogRefusesXlsAndExportsCsvAndXlsx() {
        tempLog->Exec("with recursive n(i) as (select 0 union all select i + 1 from n where i < "
                      "65534) insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) "
                      "select i, ' 12.34', '1.25', ' 15.43', '3/7/26 2:05:09 PM' from n");
        TSerchfrm w;
        ShowWindow(w);
        QCOMPARE(w.DataSourceGrid->rowCount(), 65535);
        {
            ModalAnswerer answerer;
            Export(w, dir->filePath("long.xls"));
            QCOMPARE(answerer.Texts(), QStringList{browser::XlsRefusalText(65535)});
            QCOMPARE(answerer.seen[0].title, QStringLiteral("Warning"));
            QVERIFY(answerer.Texts()[0].contains("65,535 rows"));
            QVERIFY(answerer.Texts()[0].contains("CSV (*.csv)"));
            QVERIFY(answerer.Texts()[0].contains("XLSX (*.xlsx)"));
            QVERIFY(!QFile::exists(dir->filePath("long.xls")));
        }
        ModalAnswerer answerer;
        Export(w, dir->filePath("long.csv"));
        Export(w, dir->filePath("long.xlsx"));
        QVERIFY(answerer.seen.isEmpty());
        const QList<QStringList> csv = CsvRecords(dir->filePath("long.csv"));
        QCOMPARE(csv.size(), 65536);
        QCOMPARE(csv.last(), (QStringList{"65534", "12.34", "1.25", "15.43", "3/7/26 2:05:09 PM"}));
        const QList<QStringList> xlsx = XlsxRows(dir->filePath("long.xlsx"));
        QCOMPARE(xlsx.size(), 65536);
        QCOMPARE(xlsx.last(),
                 (QStringList{"n:65534", "n:12.34", "n:1.25", "n:15.43", "3/7/26 2:05:09 PM"}));
    }

    // Cancelled part way, an export of any format leaves the earlier file as it was and nothing
    // else behind.
    void cancelledExportKeepsTheEarlierFile_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("xls") << int(browser::SheetFormat::Xls);
        QTest::newRow("csv") << int(browser::SheetFormat::Csv);
        QTest::newRow("xlsx") << int(browser::SheetFormat::Xlsx);
    }
    void cancelledExportKeepsTheEarlierFile() {
        QFETCH(int, format);
        const QString path = dir->filePath("earlier");
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier export");
        earlier.close();
        browser::ExportRows rows;
        rows.count = [] { return 5000; };
        rows.value = [](int row, int) { return QVariant(QString::number(row)); };
        rows.progress = [](int done) {
            if (done >= 2000) throw records::Cancelled();
        };
        const QList<browser::ExportColumn> columns{{"A", 0, true}, {"B", 1, false}};
        bool cancelled = false;
        try {
            switch (browser::SheetFormat(format)) {
            case browser::SheetFormat::Xls:
                browser::ExportAsXls(path, columns, rows);
                break;
            case browser::SheetFormat::Csv:
                browser::ExportAsCsv(path, columns, rows, u'.');
                break;
            case browser::SheetFormat::Xlsx:
                browser::ExportAsXlsx(path, columns, rows, u'.');
                break;
            }
        } catch (const records::Cancelled&) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("the earlier export"));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"earlier"});
    }

    // The stored texts read back as the readouts read them: leading blanks skipped, the
    // system's decimal separator.
    void readingsReadBackAsNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("point");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("value");
        QTest::newRow("blanks") << "  12.35" << QChar('.') << true << 12.35;
        QTest::newRow("comma") << " 12,35" << QChar(',') << true << 12.35;
        QTest::newRow("minus") << " -0.01" << QChar('.') << true << -0.01;
        QTest::newRow("negative zero") << " -0.00" << QChar('.') << true << 0.0;
        QTest::newRow("other separator") << "12.35" << QChar(',') << false << 0.0;
        QTest::newRow("trailing blank") << "12.35 " << QChar('.') << false << 0.0;
        QTest::newRow("empty") << "" << QChar('.') << false << 0.0;
        QTest::newRow("word") << "n/a" << QChar('.') << false << 0.0;
    }
    void readingsReadBackAsNumbers() {
        QFETCH(QString, text);
        QFETCH(QChar, point);
        QFETCH(bool, isNumber);
        QFETCH(double, value);
        const std::optional<double> read = browser::ReadingNumber(text, point);
        QCOMPARE(read.has_value(), isNumber);
        if (isNumber) QCOMPARE(*read, value);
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
