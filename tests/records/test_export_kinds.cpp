/*
 * Checks the export-kind table and its helpers with data-driven Qt tests. Each *_data slot fills
 * rows of inputs and expected results, and the slot of the same name fetches one row at a time and
 * compares. A kind maps an integer to an exporter name, a file-dialog filter and an extension. The
 * filter is turned into Qt's dialog syntax, and the extension is added to names that lack one. The
 * last test checks the text shown when a log has too many rows for .xls.
 */
#include "records/ExportKinds.h"

#include <QtTest>

using records::ExportKindFor;

class ExportKindsTest : public QObject {
    Q_OBJECT
private slots:
    void kinds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("exporter");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("extension");
        // Exporter, filter and extension are compared exactly as given, so the capitals in the web
        // page kind's filter and extension are part of what is checked.
        QTest::newRow("0 spreadsheet") << 0 << "xls"
                                       << "(*.xls)|*.xls|"
                                       << "xls";
        QTest::newRow("1 web page") << 1 << "html"
                                    << "(*.HTML)|*.HTML|"
                                    << "HTML";
        QTest::newRow("2 text") << 2 << "text"
                                << "(*.txt)|*.txt|"
                                << "txt";
        // Kind 3 keeps its filter and extension even though its exporter is empty, so HasExporter
        // is false while both of those fields are still filled.
        QTest::newRow("3 xml has no exporter") << 3 << ""
                                               << "(*.xml)|*.xml|"
                                               << "xml";
        // Kinds outside 0 to 3, above or below, give all three fields empty.
        QTest::newRow("4 nothing") << 4 << ""
                                   << ""
                                   << "";
        QTest::newRow("-1 nothing") << -1 << ""
                                    << ""
                                    << "";
    }
    void kinds() {
        QFETCH(int, kind);
        QFETCH(QString, exporter);
        QFETCH(QString, filter);
        QFETCH(QString, extension);
        const records::ExportKind k = ExportKindFor(kind);
        QCOMPARE(k.exporter, exporter);
        QCOMPARE(k.HasExporter(), !exporter.isEmpty());
        QCOMPARE(k.filter, filter);
        QCOMPARE(k.extension, extension);
    }

    void qtFilter_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("qt");
        // Each description|patterns pair becomes "description (patterns)". A description that is
        // itself the bracketed pattern, as in kind 0, is not repeated. Semicolons between patterns
        // become blanks, and pairs are joined by ";;".
        QTest::newRow("kind 0") << "(*.xls)|*.xls|"
                                << "(*.xls)";
        QTest::newRow("kind 1") << "(*.HTML)|*.HTML|"
                                << "(*.HTML)";
        QTest::newRow("no trailing bar") << "Text|*.txt"
                                         << "Text (*.txt)";
        QTest::newRow("two pairs, several patterns") << "Logs|*.txt;*.log|All|*|"
                                                     << "Logs (*.txt *.log);;All (*)";
        // A description with no pattern after it is dropped, leaving no filter at all.
        QTest::newRow("description without pattern") << "Lonely"
                                                     << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void qtFilter() {
        QFETCH(QString, filter);
        QFETCH(QString, qt);
        QCOMPARE(records::QtFileFilter(filter), qt);
    }

    void defaultExtension_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("result");
        // The extension is added only when the last path component has none. A dot in a folder
        // name does not count, and a bare trailing dot serves as the extension's dot instead of
        // being doubled.
        QTest::newRow("none gets it") << "/tmp/log"
                                      << "xls"
                                      << "/tmp/log.xls";
        QTest::newRow("own extension kept") << "/tmp/log.csv"
                                            << "xls"
                                            << "/tmp/log.csv";
        QTest::newRow("same extension not doubled") << "/tmp/log.xls"
                                                    << "xls"
                                                    << "/tmp/log.xls";
        QTest::newRow("dot in folder only") << "/tmp/a.b/log"
                                            << "HTML"
                                            << "/tmp/a.b/log.HTML";
        QTest::newRow("trailing dot") << "/tmp/log."
                                      << "txt"
                                      << "/tmp/log.txt";
        QTest::newRow("bare name") << "log"
                                   << "txt"
                                   << "log.txt";
        // An empty default extension, or an empty name, leaves the name as it is.
        QTest::newRow("no default extension") << "/tmp/log"
                                              << ""
                                              << "/tmp/log";
        QTest::newRow("no name") << ""
                                 << "xls"
                                 << "";
    }
    void defaultExtension() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, result);
        QCOMPARE(records::WithDefaultExtension(name, extension), result);
    }

    // A log too long for .xls is pointed at the entries that take it, and only at those.
    void xlsRefusalNamesWhatTakesTheLog_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("xlsxTakesIt");
        // The counts are one row past what .xls takes, the most XLSX takes, and one past that;
        // only the first two may offer XLSX.
        QTest::newRow("one row more than .xls") << 65535 << true;
        QTest::newRow("as many as XLSX holds") << 1048575 << true;
        QTest::newRow("one row more than XLSX") << 1048576 << false;
    }
    void xlsRefusalNamesWhatTakesTheLog() {
        QFETCH(int, rows);
        QFETCH(bool, xlsxTakesIt);
        const QString text = records::XlsRefusalText(rows);
        // The count must appear with English grouping whatever the system locale, e.g. 65535 as
        // "65,535 rows".
        QVERIFY2(text.contains(QLocale(QLocale::English).toString(rows) + " rows"),
                 qPrintable(text));
        QVERIFY(text.contains("choose \"CSV (*.csv)\""));
        QCOMPARE(text.contains("\"XLSX (*.xlsx)\""), xlsxTakesIt);
        // The XLSX refusal never points back at XLSX itself, at any of these counts.
        QVERIFY(!records::XlsxRefusalText(rows).contains("\"XLSX (*.xlsx)\""));
    }
};

// The tests need no GUI application object.
QTEST_GUILESS_MAIN(ExportKindsTest)
#include "test_export_kinds.moc"
