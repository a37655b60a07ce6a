/*
 * Table-driven Qt test of TryStrToInt and StrToInt. conversion_data lists each input text, whether
 * it should convert and to what value, and conversion runs every row through TryStrToInt.
 * failureCarriesTheText checks the message of the EConvertError that StrToInt throws. The rows pin
 * down the accepted forms (an optional sign, leading spaces, decimal, or hex after '$', '0x',
 * '0X', 'x' or 'X') and the edges of the int range on both sides.
 */
#include "comport/StrToInt.h"

#include <QtTest>

class StrToIntTest : public QObject {
    Q_OBJECT
private slots:
    void conversion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        const struct {
            const char* text;
            bool ok;
            int value;
        } rows[] = {
            {"0", true, 0},
            {"200", true, 200},
            {"+15", true, 15},
            {"-15", true, -15},
            {"  42", true, 42},
            {"007", true, 7},
            {"$1F", true, 31},
            {"$1f", true, 31},
            {"0x1F", true, 31},
            {"0X1f", true, 31},
            {"x10", true, 16},
            {"X10", true, 16},
            {"-$10", true, -16},
            {" -0x7FFFFFFF", true, 2147483647 * -1},
            {"2147483647", true, 2147483647},
            {"-2147483648", true, INT_MIN},
            {"$7FFFFFFF", true, INT_MAX},
            {"2147483648", false, 0},
            {"-2147483649", false, 0},
            {"$80000000", false, 0},
            {"99999999999999999999", false, 0},
            {"", false, 0},
            {" ", false, 0},
            {"-", false, 0},
            {"+", false, 0},
            {"$", false, 0},
            {"0x", false, 0},
            {"42 ", false, 0},
            {"4 2", false, 0},
            {"\t42", false, 0},
            {"12a", false, 0},
            {"abc", false, 0},
            {"1.5", false, 0},
            {"--1", false, 0},
            {"$G", false, 0},
            {"0x-1", false, 0},
            {"\xd9\xa3", false, 0}, // an Arabic-Indic digit is not a decimal digit here
        };
        // Each row is named by its own text, because a nameless row could not be told apart in the
        // test output; only the empty text gets the name "(empty)".
        for (const auto& r : rows)
            QTest::newRow(r.text[0] ? r.text : "(empty)")
                << QString::fromUtf8(r.text) << r.ok << r.value;
    }
    void conversion() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        const auto result = TryStrToInt(text);
        QCOMPARE(result.has_value(), ok);
        // The value is compared only for rows that should convert, so the rows that should fail
        // carry 0 there without it being checked.
        if (ok) QCOMPARE(*result, value);
    }

    void failureCarriesTheText() {
        try {
            StrToInt(QStringLiteral("Comx"));
            // This line is reached only if StrToInt returned instead of throwing. The catch then
            // checks that the message quotes the rejected text in single quotes.
            QFAIL("no error raised");
        } catch (const EConvertError& e) {
            QCOMPARE(e.Message(), QStringLiteral("'Comx' is not a valid integer value"));
        }
    }
};

QTEST_APPLESS_MAIN(StrToIntTest)
#include "test_strtoint.moc"
