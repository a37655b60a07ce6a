// "Excel" in the records window: the save dialog, the file it writes, and its one message.
#include "ModalAnswerer.h"
#include "TempLog.h"
#include "browser/ReadingsGrid.h"
#include "browser/ReadingsModel.h"
#include "browser/TSerchfrm.h"
#include "records/BackgroundJob.h"
#include "records/ExportKinds.h"
#include "records/SheetExport.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"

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
#include <array>
#include <cmath>
#include <ctime>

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

QByteArray Unzipped(const QString& path, const char* member) {
    QProcess unzip;
    unzip.start("unzip", {"-p", path, member});
    if (!unzip.waitForFinished(120000) || unzip.exitCode() != 0) return {};
    return unzip.readAllStandardOutput();
}

// The cell formats of an XLSX file that show a date: indexes into its cellXfs.
QSet<int> DateStyles(const QString& path) {
    QXmlStreamReader xml(Unzipped(path, "xl/styles.xml"));
    QHash<int, QString> codes;
    QList<int> formats; // numFmtId per cellXfs entry
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"numFmt")
            codes[xml.attributes().value("numFmtId").toInt()] =
                xml.attributes().value("formatCode").toString();
        else if (xml.isStartElement() && xml.name() == u"cellXfs")
            inCellXfs = true;
        else if (xml.isEndElement() && xml.name() == u"cellXfs")
            inCellXfs = false;
        else if (inCellXfs && xml.isStartElement() && xml.name() == u"xf")
            formats << xml.attributes().value("numFmtId").toInt();
    }
    QSet<int> dates;
    for (int i = 0; i < formats.size(); ++i) {
        const QString code = codes.value(formats[i]);
        if (code.contains(u'y') && code.contains(u'd')) dates << i;
    }
    return dates;
}

// The cells of the first sheet of an XLSX file, unzipped from its sheet XML, row by row: a
// number as "n:<value>", a number shown as a date as "d:<value>", a text as its text, a missing
// cell as "".
QList<QStringList> XlsxRows(const QString& path) {
    const QByteArray sheet = Unzipped(path, "xl/worksheets/sheet1.xml");
    if (sheet.isEmpty()) return {};
    const QSet<int> dateStyles = DateStyles(path);
    QXmlStreamReader xml(sheet);
    QList<QStringList> rows;
    QString type, value;
    int style = 0;
    int column = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"row") {
            rows.append(QStringList());
        } else if (xml.isStartElement() && xml.name() == u"c") {
            const QString ref = xml.attributes().value("r").toString();
            column = ref.at(0).unicode() - 'A';
            type = xml.attributes().value("t").toString();
            style = xml.attributes().value("s").toInt();
            value.clear();
        } else if (xml.isStartElement() && (xml.name() == u"v" || xml.name() == u"t")) {
            value = xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == u"c") {
            QStringList& row = rows.last();
            while (row.size() < column)
                row << QString();
            if (!type.isEmpty() && type != u"n")
                row << value;
            else
                row << (dateStyles.contains(style) ? "d:" : "n:") + value;
        }
    }
    return xml.hasError() ? QList<QStringList>() : rows;
}

// A spreadsheet date ("d:<serial>") as days and seconds, to compare without rounding noise.
QString SheetMoment(const QString& cell) {
    if (!cell.startsWith("d:")) return cell;
    const double serial = cell.mid(2).toDouble();
    const qint64 days = qint64(std::floor(serial));
    return QStringLiteral("day %1 second %2").arg(days).arg(qRound((serial - days) * 86400));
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
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("Drenavo"));
        // The CSV dates carry the offset the local zone had: one with daylight saving time.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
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
    // from the stored texts), the date as a date, and any text that is no number or date as
    // text.
    void csvAndXlsxHoldTheLogWithNumbersAndDates() {
        tempLog->Exec("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values(?,?,?,?,?)",
                      {"7", " 12.35", "0.50", "  1.00", "3/7/26 2:05:09 PM"});
        tempLog->Exec("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values(?,?,?,?,?)",
                      {"8", " -0.01", "say \"1,5\"", "100.25", "d\u00e9j\u00e0, vu"});
        // Round IDs stay whole numbers, never "1e+05".
        tempLog->Exec("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values(?,?,?,?,?)",
                      {"100000", "100000.00", "1.00", "  0.00", "13 Jul 2026"});
        tempLog->Exec("insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values(?,?,?,?,?)",
                      {"1000000", "  1.00", "1.00", "  0.00", "13 Jul 2026 23:59:59"});
        TSerchfrm w;
        ShowWindow(w);
        ModalAnswerer answerer;
        Export(w, dir->filePath("log.csv"));
        Export(w, dir->filePath("log.xlsx"));
        QVERIFY(answerer.seen.isEmpty());
        QCOMPARE(
            CsvRecords(dir->filePath("log.csv")),
            (QList<QStringList>{{"ID", "VolVal", "CurVal", "PowVal", "Date"},
                                {"7", "12.35", "0.5", "1", "2026-03-07T14:05:09+01:00"},
                                {"8", "-0.01", "q:say \"1,5\"", "100.25", "q:d\u00e9j\u00e0, vu"},
                                {"100000", "100000", "1", "0", "2026-07-13T00:00:00+02:00"},
                                {"1000000", "1", "1", "0", "2026-07-13T23:59:59+02:00"}}));
        QList<QStringList> xlsx = XlsxRows(dir->filePath("log.xlsx"));
        for (QStringList& row : xlsx)
            if (!row.isEmpty()) row.last() = SheetMoment(row.last());
        QCOMPARE(xlsx, (QList<QStringList>{
                           {"ID", "VolVal", "CurVal", "PowVal", "Date"},
                           {"n:7", "n:12.35", "n:0.5", "n:1", "day 46088 second 50709"},
                           {"n:8", "n:-0.01", "say \"1,5\"", "n:100.25", "d\u00e9j\u00e0, vu"},
                           {"n:100000", "n:100000", "n:1", "n:0", "day 46216 second 0"},
                           {"n:1000000", "n:1", "n:1", "n:0", "day 46216 second 86399"}}));
        // No temporary file is left beside them.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"log.csv", "log.xlsx"}));
    }

    // The same readings logged by a program under de_DE and under the C locale read back the
    // same: the CSV records and the XLSX cells of both rows are equal numbers and dates.
    void localeFormsReadBackTheSame() {
        for (const auto& [vol, cur, pow, date] :
             {std::array<QString, 4>{" 12,49", "1,00", " 12,49", "13.12.26 09:42:58"},
              std::array<QString, 4>{" 12.49", "1.00", " 12.49", "13 Dec 2026 09:42:58"}})
            tempLog->Exec(
                "insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) values(?,?,?,?,?)",
                {"1", vol, cur, pow, date});
        TSerchfrm w;
        ShowWindow(w);
        ModalAnswerer answerer;
        Export(w, dir->filePath("mixed.csv"));
        Export(w, dir->filePath("mixed.xlsx"));
        QVERIFY(answerer.seen.isEmpty());
        const QList<QStringList> csv = CsvRecords(dir->filePath("mixed.csv"));
        QCOMPARE(csv.size(), 3);
        QCOMPARE(csv[1], (QStringList{"1", "12.49", "1", "12.49", "2026-12-13T09:42:58+01:00"}));
        QCOMPARE(csv[2], csv[1]);
        const QList<QStringList> xlsx = XlsxRows(dir->filePath("mixed.xlsx"));
        QCOMPARE(xlsx.size(), 3);
        QCOMPARE(xlsx[1].mid(0, 4), (QStringList{"n:1", "n:12.49", "n:1", "n:12.49"}));
        QCOMPARE(SheetMoment(xlsx[1].value(4)), QStringLiteral("day 46369 second 34978"));
        QCOMPARE(xlsx[2], xlsx[1]);
    }

    // One row more than .xls holds: that entry refuses and says why, the others take the log.
    void longLogRefusesXlsAndExportsCsvAndXlsx() {
        tempLog->Exec("with recursive n(i) as (select 0 union all select i + 1 from n where i < "
                      "65534) insert into Drenavo (ID,VolVal,CurVal,PowVal,TestDate) "
                      "select i, ' 12.34', '1.25', ' 15.43', '3/7/26 2:05:09 PM' from n");
        TSerchfrm w;
        ShowWindow(w);
        QCOMPARE(w.DataSourceGrid->TotalRows(), 65535);
        {
            ModalAnswerer answerer;
            Export(w, dir->filePath("long.xls"));
            QCOMPARE(answerer.Texts(), QStringList{records::XlsRefusalText(65535)});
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
        QCOMPARE(csv.last(),
                 (QStringList{"65534", "12.34", "1.25", "15.43", "2026-03-07T14:05:09+01:00"}));
        const QList<QStringList> xlsx = XlsxRows(dir->filePath("long.xlsx"));
        QCOMPARE(xlsx.size(), 65536);
        QCOMPARE(xlsx.last().mid(0, 4), (QStringList{"n:65534", "n:12.34", "n:1.25", "n:15.43"}));
        QCOMPARE(SheetMoment(xlsx.last().value(4)), QStringLiteral("day 46088 second 50709"));
    }

    // Cancelled part way, an export of any format leaves the earlier file as it was and nothing
    // else behind.
    void cancelledExportKeepsTheEarlierFile_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("xls") << int(records::SheetFormat::Xls);
        QTest::newRow("csv") << int(records::SheetFormat::Csv);
        QTest::newRow("xlsx") << int(records::SheetFormat::Xlsx);
    }
    void cancelledExportKeepsTheEarlierFile() {
        QFETCH(int, format);
        const QString path = dir->filePath("earlier");
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier export");
        earlier.close();
        records::ExportRows rows;
        rows.count = [] { return 5000; };
        rows.value = [](int row, int) { return QVariant(QString::number(row)); };
        rows.progress = [](int done) {
            if (done >= 2000) throw records::Cancelled();
        };
        const QList<records::ExportColumn> columns{{"A", 0, true}, {"B", 1, false}};
        bool cancelled = false;
        try {
            switch (records::SheetFormat(format)) {
            case records::SheetFormat::Xls:
                records::ExportAsXls(path, columns, rows);
                break;
            case records::SheetFormat::Csv:
                records::ExportAsCsv(path, columns, rows, QLocale::c());
                break;
            case records::SheetFormat::Xlsx:
                records::ExportAsXlsx(path, columns, rows, QLocale::c());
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
