/*
 * Tests the .xls export at two levels: the BIFF record writer TBiffWriter on an in-memory buffer,
 * and ExportAsXls writing whole files from an ExportRows source. Expected bytes come either from
 * the separate biff helpers or from hand-written hex. Files are read back with biff::Parse so that
 * whole record lists can be compared. An exported file is expected to hold a BOF record, a row of
 * column titles, one row per table row in the given column order, a closing row of empty labels,
 * and an EOF record. The failure tests check that errors surface as EExportError and that a
 * previous file and its folder are left as they were.
 */
#include "BiffRecords.h"
#include "platform/Exception.h"
#include "records/BiffWriter.h"
#include "records/GridExport.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

using records::ExportColumn;
using records::ExportRows;

namespace {

// A missing or unreadable file reads as empty, which then fails the comparison rather than
// stopping the test here.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// On failure, QVERIFY and QCOMPARE return only from this helper, so the caller carries on and its
// later comparisons fail as well.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A stream cut short yields an empty list, so a truncated file can never partly equal the expected
// records.
QList<biff::Record> ReadRecords(const QString& path) {
    bool ok = false;
    const QList<biff::Record> records = biff::Parse(ReadAll(path), &ok);
    return ok ? records : QList<biff::Record>{};
}

// Bytes the writer produces for one call, on a fresh in-memory device.
template <typename Call> QByteArray Written(Call call) {
    // A fresh buffer for each call means the result holds only the bytes this one call wrote.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TBiffWriter writer(buffer);
    call(writer);
    return buffer.data();
}

// A table the way the records window hands it over: field 0 the integer ID, the others texts.
struct Table {
    // Values are fetched with at(), so every field that a column names must exist in every row.
    QList<QList<QVariant>> rows;
    // The lambdas capture this, so the Table must outlive the ExportRows it returns. The third
    // member, the text hook, is left empty.
    ExportRows Source() const {
        return {[this] { return int(rows.size()); },
                [this](int row, int field) { return rows.at(row).at(field); },
                {}};
    }
};

// Titles paired with the field each one reads, in field order.
const QList<ExportColumn> LogColumns = {
    {"ID", 0}, {"Current(A)", 1}, {"Voltage(V)", 2}, {"Power(W)", 3}, {"Time", 4}};

} // namespace

class XlsExportTest : public QObject {
    Q_OBJECT
private slots:
    // Hand-made bytes, so that the shared test helpers are checked against the format too.
    void writerRecordBytes() {
        // Row 0x0102 and column 0x0304 each have two different bytes, so their byte order shows in
        // the output.
        const QByteArray all = Written([](TBiffWriter& w) {
            w.WriteBof();
            w.WriteLabel(0x0102, 0x0304, "Ab");
            w.WriteNumber(1, 2, 1.5);
            w.WriteInteger(3, 4, -2);
            w.WriteBlank(0xFFFF, 0xFFFF);
            w.WriteEof();
        });
        // Comparing toHex(' ') prints both streams, spaced by byte, whenever they differ.
        const QByteArray expected = QByteArray::fromHex("0908 0800 0000 1000 0000 0000"
                                                        "0402 0a00 0201 0403 0000 0200 4162"
                                                        "0302 0e00 0100 0200 0000 000000000000f83f"
                                                        "7e02 0a00 0300 0400 0000 faffffff"
                                                        "0102 0600 ffff ffff 1700"
                                                        "0a00 0000");
        QCOMPARE(all.toHex(' '), expected.toHex(' '));
        // The same records built with the biff helpers must give the same bytes. This ties the
        // helpers used by the later tests to the hand-written stream.
        QCOMPARE(biff::Stream({biff::Bof(), biff::Label(0x0102, 0x0304, "Ab"),
                               biff::Number(1, 2, 1.5), biff::Rk(3, 4, TBiffWriter::RkInteger(-2)),
                               biff::Blank(0xFFFF, 0xFFFF), biff::Eof()})
                     .toHex(' '),
                 expected.toHex(' '));
    }

    void rkEncoding_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<quint32>("field");
        QTest::addColumn<bool>("inRange");
        // An integer goes into an RK field as value × 4 + 2, in 32 bits: 1 → 6, 12345 → 49382
        // (0xC0E6), -1 → -2 (0xFFFFFFFE). That leaves room for -536870912 through 536870911.
        QTest::newRow("zero") << qint64(0) << 0x00000002u << true;
        QTest::newRow("one") << qint64(1) << 0x00000006u << true;
        QTest::newRow("minus one") << qint64(-1) << 0xFFFFFFFEu << true;
        QTest::newRow("typical ID") << qint64(12345) << 0x0000C0E6u << true;
        QTest::newRow("largest") << qint64(536870911) << 0x7FFFFFFEu << true;
        QTest::newRow("smallest") << qint64(-536870912) << 0x80000002u << true;
        // Outside that range the multiplication wraps. 536870912 × 4 is 2^31, giving 0x80000002.
        // (2^40 + 5) × 4 keeps only its low bits, 20, giving 22 (0x16).
        QTest::newRow("one above wraps to smallest") << qint64(536870912) << 0x80000002u << false;
        QTest::newRow("one below wraps to largest") << qint64(-536870913) << 0x7FFFFFFEu << false;
        QTest::newRow("beyond 32 bits keeps low bits")
            << (qint64(1) << 40 | 5) << 0x00000016u << false;
        QTest::newRow("int64 minimum")
            << std::numeric_limits<qint64>::min() << 0x00000002u << false;
    }
    void rkEncoding() {
        QFETCH(qint64, value);
        QFETCH(quint32, field);
        QFETCH(bool, inRange);
        QCOMPARE(TBiffWriter::RkInteger(value), field);
        // WriteInteger must emit a single RK record with that field, even where the value does not
        // fit.
        QCOMPARE(Written([&](TBiffWriter& w) { w.WriteInteger(7, 1, value); }),
                 biff::Stream({biff::Rk(7, 1, field)}));
        // What a reader gets back: the signed field shifted right by two.
        QCOMPARE(qint64(qint32(field) >> 2) == value, inRange);
    }

    void ansiText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Text is written one byte per character. Characters of the single-byte set keep their
        // byte, including those placed from 0x80 to 0x9F. Anything else becomes a single "?",
        // including a character beyond U+FFFF and a lone surrogate.
        QTest::newRow("ascii keeps leading blanks") << " 12.35" << QByteArray(" 12.35");
        QTest::newRow("degree and umlaut") << "25\u00B0C \u00E4"
                                           << QByteArray("25\xB0"
                                                         "C \xE4");
        QTest::newRow("euro and dashes from 0x80 block")
            << "\u20AC\u2013\u2014\u0178" << QByteArray("\x80\x96\x97\x9F");
        // U+0081 keeps byte 0x81, which has no other character, while U+0080 has no byte because
        // 0x80 already holds the euro sign.
        QTest::newRow("unassigned byte's C1 control") << "\u0081" << QByteArray("\x81");
        QTest::newRow("C1 control without a byte") << "\u0080" << QByteArray("?");
        QTest::newRow("greek omega") << "R=5\u03A9" << QByteArray("R=5?");
        QTest::newRow("emoji is one character") << "a\U0001F600b" << QByteArray("a?b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void ansiText() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(Written([&](TBiffWriter& w) { w.WriteLabel(2, 3, text); }).toHex(' '),
                 biff::Stream({biff::Label(2, 3, bytes)}).toHex(' '));
    }

    void overlongLabelIsCutToFit() {
        // 70000 characters are more than one record's 16-bit length can hold. The text is cut to
        // MaxLabelBytes, so that the record's data, cell header and text together, is exactly
        // 0xFFFF bytes.
        const QString text = QString(70000, u'x');
        bool ok = false;
        const QList<biff::Record> records =
            biff::Parse(Written([&](TBiffWriter& w) { w.WriteLabel(0, 0, text); }), &ok);
        QVERIFY(ok);
        QCOMPARE(records, QList{biff::Label(0, 0, QByteArray(TBiffWriter::MaxLabelBytes, 'x'))});
        QCOMPARE(records[0].data.size(), 0xFFFF);
    }

    void indexOutsideSixteenBitsIsRefused_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        // Rows and columns are written as 16-bit fields, so -1 and 65536 are outside; 65535 stays
        // valid, as writerRecordBytes shows.
        QTest::newRow("row 65536") << 65536 << 0;
        QTest::newRow("row -1") << -1 << 0;
        QTest::newRow("column 65536") << 0 << 65536;
        QTest::newRow("column -1") << 0 << -1;
    }
    void indexOutsideSixteenBitsIsRefused() {
        QFETCH(int, row);
        QFETCH(int, column);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        TBiffWriter writer(buffer);
        QVERIFY_THROWS_EXCEPTION(EExportError, writer.WriteBlank(row, column));
        QVERIFY_THROWS_EXCEPTION(EExportError, writer.WriteLabel(row, column, "x"));
        QVERIFY_THROWS_EXCEPTION(EExportError, writer.WriteInteger(row, column, 1));
        QVERIFY_THROWS_EXCEPTION(EExportError, writer.WriteNumber(row, column, 1.0));
        // Each refusal must come before any byte is written.
        QVERIFY(buffer.data().isEmpty());
    }

    void refusedWriteRaises() {
        QBuffer buffer;
        // A read-only buffer makes the first write fail, and the writer must raise instead of
        // going on silently.
        buffer.open(QIODevice::ReadOnly);
        TBiffWriter writer(buffer);
        QVERIFY_THROWS_EXCEPTION(EExportError, writer.WriteBof());
    }

    void emptyLogIsTitlesAndFooterOnly() {
        QTemporaryDir dir;
        const QString path = dir.filePath("empty.xls");
        // An empty table still gets its title row and closing row; the whole file is compared as
        // hex bytes.
        const Table table;
        records::ExportAsXls(path, LogColumns, table.Source());
        // The complete file, spelled out byte by byte.
        const QByteArray expected =
            QByteArray::fromHex("0908 0800 0000 1000 0000 0000"
                                "0402 0a00 0000 0000 0000 0200 4944"
                                "0402 1200 0000 0100 0000 0a00 43757272656e7428 4129"
                                "0402 1200 0000 0200 0000 0a00 566f6c7461676528 5629"
                                "0402 1000 0000 0300 0000 0800 506f776572285729"
                                "0402 0c00 0000 0400 0000 0400 54696d65"
                                "0402 0800 0100 0000 0000 0000"
                                "0402 0800 0100 0100 0000 0000"
                                "0402 0800 0100 0200 0000 0000"
                                "0402 0800 0100 0300 0000 0000"
                                "0402 0800 0100 0400 0000 0000"
                                "0a00 0000");
        QCOMPARE(ReadAll(path).toHex(' '), expected.toHex(' '));
    }

    // The columns arrive in the grid's visual order, which is not the order of the fields.
    void rowsFollowVisualOrderAndCellRules() {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.xls");
        // No column asks for field 4, so its date text is never written. The other cells show the
        // rules: IDs become RK integers, texts become labels (keeping leading blanks and never
        // turned into numbers), doubles become NUMBER records, and nulls and the field -1 column
        // become blanks.
        const Table table{{
            {qlonglong(17), " 0.50", " 12.35", "   6.17", "3/7/26 2:05:09 PM", 0.25},
            {qlonglong(-3), QVariant(), "123.40", QVariant(), "3/7/26", -1e300},
        }};
        const QList<ExportColumn> columns = {
            {"Voltage(V)", 2}, {"ID", 0}, {"Spare", -1}, {"Current(A)", 1}, {"Ratio", 5}};
        records::ExportAsXls(path, columns, table.Source());

        using namespace biff;
        const QList<Record> expected = {Bof(),
                                        Label(0, 0, "Voltage(V)"),
                                        Label(0, 1, "ID"),
                                        Label(0, 2, "Spare"),
                                        Label(0, 3, "Current(A)"),
                                        Label(0, 4, "Ratio"),
                                        Label(1, 0, " 12.35"),
                                        Rk(1, 1, 17 * 4 + 2),
                                        Blank(1, 2),
                                        Label(1, 3, " 0.50"),
                                        Number(1, 4, 0.25),
                                        Label(2, 0, "123.40"),
                                        Rk(2, 1, 0xFFFFFFF6u),
                                        Blank(2, 2),
                                        Blank(2, 3),
                                        Number(2, 4, -1e300),
                                        Label(3, 0, ""),
                                        Label(3, 1, ""),
                                        Label(3, 2, ""),
                                        Label(3, 3, ""),
                                        Label(3, 4, ""),
                                        Eof()};
        // Comparing parsed records gives readable differences. Comparing the raw bytes as well
        // catches anything left after the EOF.
        QCOMPARE(ReadRecords(path), expected);
        QCOMPARE(ReadAll(path), Stream(expected));
    }

    void cellKindByValueType_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<biff::Record>("cell");
        // Each value sits alone in field 0, so the file is BOF, title, this cell, closing label
        // and EOF, and the cell is record 2.
        QTest::newRow("invalid") << QVariant() << biff::Blank(1, 0);
        // A typed null QString counts as no value and gives a blank, whereas an empty string gives
        // an empty label.
        QTest::newRow("typed null")
            << QVariant(QMetaType::fromType<QString>()) << biff::Blank(1, 0);
        // Integers of the types shown go to RK, e.g. 5u → 22, short 9 → 38, qulonglong 8 → 34;
        // float and double go to NUMBER records.
        QTest::newRow("int") << QVariant(int(-5)) << biff::Rk(1, 0, quint32(-5 * 4 + 2));
        QTest::newRow("uint") << QVariant(5u) << biff::Rk(1, 0, 22);
        QTest::newRow("short") << QVariant::fromValue(short(9)) << biff::Rk(1, 0, 38);
        QTest::newRow("qulonglong") << QVariant(qulonglong(8)) << biff::Rk(1, 0, 34);
        QTest::newRow("float") << QVariant(0.5f) << biff::Number(1, 0, 0.5);
        QTest::newRow("double") << QVariant(2.0) << biff::Number(1, 0, 2.0);
        QTest::newRow("empty text") << QVariant(QString("")) << biff::Label(1, 0, "");
        // Text never becomes a number, and dates and booleans are written as their text; without a
        // text hook the date comes out as "2026-03-07".
        QTest::newRow("numeric-looking text") << QVariant(QString("42")) << biff::Label(1, 0, "42");
        QTest::newRow("date") << QVariant(QDate(2026, 3, 7)) << biff::Label(1, 0, "2026-03-07");
        QTest::newRow("bool") << QVariant(true) << biff::Label(1, 0, "true");
    }
    void cellKindByValueType() {
        QFETCH(QVariant, value);
        QFETCH(biff::Record, cell);
        QTemporaryDir dir;
        const QString path = dir.filePath("one.xls");
        const Table table{{{value}}};
        records::ExportAsXls(path, {{"A", 0}}, table.Source());
        const QList<biff::Record> records = ReadRecords(path);
        QCOMPARE(records.size(), 5);
        QCOMPARE(records[2], cell);
    }

    void textHookGivesShownText() {
        QTemporaryDir dir;
        const QString path = dir.filePath("shown.xls");
        const Table table{{{QDate(2026, 3, 7), qlonglong(4), QVariant()}}};
        ExportRows rows = table.Source();
        int calls = 0;
        // The hook supplies the text for values that are neither numbers nor null; here it formats
        // the date as d.M.yyyy.
        rows.text = [&calls](const QVariant& v) {
            ++calls;
            return v.toDate().toString("d.M.yyyy");
        };
        records::ExportAsXls(path, {{"When", 0}, {"ID", 1}, {"Null", 2}}, rows);
        const QList<biff::Record> records = ReadRecords(path);
        // BOF, three titles, three cells, three closing labels and EOF make 11 records, so the
        // cells are records 4 to 6.
        QCOMPARE(records.size(), 11);
        QCOMPARE(records[4], biff::Label(1, 0, "7.3.2026"));
        // The integer 4 bypasses the hook and is stored as RK 18, that is 4 × 4 + 2.
        QCOMPARE(records[5], biff::Rk(1, 1, 18));
        QCOMPARE(records[6], biff::Blank(1, 2));
        QCOMPARE(calls, 1); // numbers and nulls never go through the text
    }

    void replacesExistingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("old.xls");
        // The old file is longer than the new export, so any leftover bytes would show in the
        // comparison.
        WriteAll(path, QByteArray(10000, 'Z'));
        const Table table{{{qlonglong(1)}}};
        records::ExportAsXls(path, {{"ID", 0}}, table.Source());
        QCOMPARE(ReadAll(path),
                 biff::Stream({biff::Bof(), biff::Label(0, 0, "ID"), biff::Rk(1, 0, 6),
                               biff::Label(2, 0, ""), biff::Eof()}));
        // Afterwards the folder holds only the target and no side file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.xls"});
    }

    void lastRowThatFitsIsWritten() {
        QTemporaryDir dir;
        const QString path = dir.filePath("full.xls");
        int calls = 0;
        // Each value is the running call count, one call per row. MaxExportRows data rows plus
        // BOF, the title row, the closing row and EOF make MaxExportRows + 4 records, and the last
        // data row, 65534, holds 65534.
        const ExportRows rows{[] { return records::MaxExportRows; },
                              [&calls](int, int) { return QVariant(++calls); },
                              {}};
        records::ExportAsXls(path, {{"N", 0}}, rows);
        const QList<biff::Record> records = ReadRecords(path);
        QCOMPARE(records.size(), records::MaxExportRows + 4);
        QCOMPARE(records[records.size() - 3], biff::Rk(65534, 0, TBiffWriter::RkInteger(65534)));
        // The closing row lands on row 65535, the largest index a 16-bit row field allows.
        QCOMPARE(records[records.size() - 2], biff::Label(65535, 0, ""));
    }

    void uncreatableTargetFails_data() {
        QTest::addColumn<QString>("relative");
        // None of these targets can be created: a path through a regular file, a missing folder,
        // an existing folder, and an empty name.
        QTest::newRow("under a regular file") << "plain/x.xls";
        QTest::newRow("missing folder") << "missing/x.xls";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("empty name") << "";
    }
    void uncreatableTargetFails() {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        WriteAll(dir.filePath("plain"), "keep me");
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        WriteAll(dir.filePath("folder/inside"), "me too");
        // The empty case passes a null path rather than the folder itself.
        const QString path = relative.isEmpty() ? QString() : dir.filePath(relative);
        const ExportRows rows{[] { return 0; }, [](int, int) { return QVariant(); }, {}};
        try {
            records::ExportAsXls(path, LogColumns, rows);
            QFAIL("the export succeeded");
        } catch (const EExportError& error) {
            // The error message must name the path that failed.
            QVERIFY2(error.Message().contains(path), qPrintable(error.Message()));
        }
        QCOMPARE(ReadAll(dir.filePath("plain")), QByteArray("keep me"));
        QCOMPARE(ReadAll(dir.filePath("folder/inside")), QByteArray("me too"));
        // Hidden entries are listed too, so no temporary file may be left beside the untouched
        // ones.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"folder", "plain"}));
    }

    void failingSourceKeepsPreviousFile_data() {
        QTest::addColumn<bool>("previousFile");
        QTest::addColumn<int>("failingRow"); // -1: counting fails
        QTest::addColumn<bool>("stdException");
        QTest::addColumn<QString>("messagePart");
        // Errors from the source are wrapped with the step that failed. An Exception's message
        // follows the step, as in "Reading row 2 failed: disk gone", while a thrown int gives the
        // step alone.
        QTest::newRow("value raises, file kept")
            << true << 2 << true << "Reading row 2 failed: disk gone";
        QTest::newRow("value raises, no file made") << false << 2 << true << "disk gone";
        QTest::newRow("value raises a non-exception")
            << true << 0 << false << "Reading row 0 failed";
        QTest::newRow("count raises")
            << true << -1 << true << "Counting the rows failed: disk gone";
    }
    void failingSourceKeepsPreviousFile() {
        QFETCH(bool, previousFile);
        QFETCH(int, failingRow);
        QFETCH(bool, stdException);
        QFETCH(QString, messagePart);
        QTemporaryDir dir;
        const QString path = dir.filePath("log.xls");
        const QByteArray previous = "previous export";
        if (previousFile) WriteAll(path, previous);
        // Throws either an Exception or a plain int, so that a throw of any type is exercised.
        auto raise = [stdException] {
            if (stdException) throw Exception("disk gone");
            throw 42;
        };
        // Five rows, each value being its own row number; a failingRow of -1 makes the count
        // itself throw.
        const ExportRows rows{[&] {
                                  if (failingRow < 0) raise();
                                  return 5;
                              },
                              [&](int row, int) {
                                  if (row == failingRow) raise();
                                  return QVariant(qlonglong(row));
                              },
                              {}};
        try {
            records::ExportAsXls(path, LogColumns, rows);
            QFAIL("the export succeeded");
        } catch (const EExportError& error) {
            QVERIFY2(error.Message().contains(messagePart), qPrintable(error.Message()));
        }
        // Whatever fails, the earlier file keeps its bytes, no file appears where there was none,
        // and no other entry remains.
        QCOMPARE(QFile::exists(path), previousFile);
        if (previousFile) QCOMPARE(ReadAll(path), previous);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 previousFile ? QStringList{"log.xls"} : QStringList{});
    }

    void rowCountBeyondSheetIsRefused_data() {
        QTest::addColumn<int>("count");
        // A count above MaxExportRows, or below zero, is refused and the previous file keeps its
        // bytes.
        QTest::newRow("one too many") << records::MaxExportRows + 1;
        QTest::newRow("negative") << -1;
    }
    void rowCountBeyondSheetIsRefused() {
        QFETCH(int, count);
        QTemporaryDir dir;
        const QString path = dir.filePath("big.xls");
        WriteAll(path, "previous");
        const ExportRows rows{[count] { return count; }, [](int, int) { return QVariant(1); }, {}};
        QVERIFY_THROWS_EXCEPTION(EExportError, records::ExportAsXls(path, {{"N", 0}}, rows));
        QCOMPARE(ReadAll(path), QByteArray("previous"));
    }
};

QTEST_GUILESS_MAIN(XlsExportTest)
#include "test_xls_export.moc"
