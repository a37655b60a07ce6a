// How a log's texts read back: readings and dates in the program's own form and in the forms
// locales gave older logs, what the exports write for them, and what the grid shows.
#include "platform/DateTimeText.h"
#include "records/LoggedText.h"
#include "records/MomentFormat.h"
#include "records/SheetExport.h"
#include "records/ShownTexts.h"

#include <QtTest>
#include <cmath>
#include <ctime>
#include <optional>

using records::LoggedMoment;

// These declarations let addColumn and QFETCH carry optional readings and moments; without them
// the data columns do not compile.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(LoggedMoment)
Q_DECLARE_METATYPE(std::optional<LoggedMoment>)

namespace {

// Locales whose short dates and long times older logs may hold, among them day-first,
// month-first and year-first orders, 12-hour times, names of months and digits of their own.
const char* const kLocales[] = {"C",     "en_US", "de_DE", "en_GB", "fr_FR", "ja_JP", "zh_CN",
                                "sv_SE", "fi_FI", "ko_KR", "es_ES", "en_CA", "ar_SA", "ru_RU",
                                "nl_NL", "pl_PL", "th_TH", "hu_HU", "he_IL", "it_IT"};

// The days fall both above and below 12, so a swap of day and month cannot pass unnoticed. The
// hours include midnight, noon and late evening, which 12-hour forms write with AM and PM.
// Single-digit minutes and seconds check padding.
const LoggedMoment kMoments[] = {{2026, 12, 13, 9, 42, 58}, {2026, 3, 7, 14, 5, 9},
                                 {2026, 7, 3, 0, 0, 0},     {2026, 1, 2, 12, 0, 1},
                                 {2026, 11, 5, 23, 59, 59}, {2026, 10, 25, 0, 30, 0}};

// Moments are compared through this unpadded text, so a failure prints the year, month, day and
// time that were actually read.
QString Shown(const LoggedMoment& m) {
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(m.year)
        .arg(m.month)
        .arg(m.day)
        .arg(m.hour)
        .arg(m.minute)
        .arg(m.second);
}

// tzset makes the C library take up the new TZ at once; without it, local offsets would still
// follow the previous zone.
void SetZone(const char* zone) {
    qputenv("TZ", zone);
    tzset();
}

} // namespace

class TestLoggedText : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function, so a zone set by one test does not carry over into the next.
    void cleanup() { SetZone("UTC"); }

    void readings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("value");
        // Readings come right-aligned by printf widths, so leading blanks belong to a valid
        // reading while a trailing blank does not. Either a dot or a comma may be the decimal
        // separator, but not both in one text.
        QTest::newRow("C, %6.2f") << " 12.35" << std::optional(12.35);
        QTest::newRow("C, %4.2f") << "1.23" << std::optional(1.23);
        QTest::newRow("C, wide") << "100.00" << std::optional(100.0);
        QTest::newRow("de_DE, %6.2f") << " 12,49" << std::optional(12.49);
        QTest::newRow("de_DE, %4.2f") << "1,00" << std::optional(1.0);
        QTest::newRow("minus") << " -0.01" << std::optional(-0.01);
        // Minus zero must keep its sign, which the signbit comparison below checks on its own.
        QTest::newRow("minus zero") << " -0.00" << std::optional(-0.0);
        QTest::newRow("plus") << "+1.5" << std::optional(1.5);
        QTest::newRow("no fraction") << "  12" << std::optional(12.0);
        // Seventeen digits plus a fraction go past double precision; the reading must round to the
        // same double as the literal.
        QTest::newRow("long") << "12345678901234567.5" << std::optional(12345678901234567.5);
        QTest::newRow("empty") << "" << std::optional<double>();
        QTest::newRow("blanks") << "   " << std::optional<double>();
        QTest::newRow("trailing blank") << "12.35 " << std::optional<double>();
        QTest::newRow("two separators") << "1,234.5" << std::optional<double>();
        QTest::newRow("word") << "n/a" << std::optional<double>();
        QTest::newRow("sign alone") << "-" << std::optional<double>();
    }
    void readings() {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, value);
        // Both overloads, QString and std::string, must agree on whether the text is a reading and
        // on its value.
        const std::optional<double> read = records::LoggedNumber(text);
        const std::optional<double> fromBytes = records::LoggedNumber(text.toStdString());
        QCOMPARE(read.has_value(), value.has_value());
        QCOMPARE(fromBytes.has_value(), value.has_value());
        // Rows without a reading end here, since there is no value to compare.
        if (!value) return;
        QCOMPARE(*read, *value);
        QCOMPARE(*fromBytes, *value);
        // -0.0 and 0.0 compare equal as doubles, so the sign is compared separately.
        QCOMPARE(std::signbit(*read), std::signbit(*value));

        // The CSV text taken from the digits is the number's own shortest text.
        std::string shortest;
        // AppendShortestReading may decline a text. Only where it appends must its text equal
        // CsvNumber, e.g. " 12.35" giving "12.35".
        if (records::AppendShortestReading(shortest, text.toStdString()))
            QCOMPARE(QString::fromStdString(shortest), records::CsvNumber(*value));
    }

    void arabicSeparatorReadsWithItsLocale() {
        QCOMPARE(records::LoggedNumber(u" 12\u066B49", u'\u066B'), std::optional(12.49));
    }

    void csvNumbersHaveNoExponent_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Whole numbers such as IDs come out as plain digits, 1e6 as "1000000" with no exponent
        // form, and small fractions as "0.0001".
        QTest::newRow("round ID") << 100000.0 << "100000";
        QTest::newRow("million") << 1000000.0 << "1000000";
        QTest::newRow("reading") << 12.35 << "12.35";
        QTest::newRow("small") << 0.0001 << "0.0001";
        QTest::newRow("huge") << 1e300 << "1e+300";
    }
    void csvNumbersHaveNoExponent() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(records::CsvNumber(value), text);
    }

    void dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<std::optional<LoggedMoment>>("moment");
        const std::optional<LoggedMoment> none;
        // at() builds an expected moment whose time fields default to midnight.
        const auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
            return std::optional(LoggedMoment{y, mo, d, h, mi, s});
        };
        // The program's own form reads whatever the locale hint, de_DE here: day, English month
        // abbreviation, year and 24-hour time. A date without a time reads as midnight.
        QTest::newRow("own form") << "13 Dec 2026 09:24:06"
                                  << "de_DE" << at(2026, 12, 13, 9, 24, 6);
        QTest::newRow("own form, midnight") << "3 Jan 2027"
                                            << "C" << at(2027, 1, 3);
        QTest::newRow("de_DE") << "13.12.26 09:42:58"
                               << "C" << at(2026, 12, 13, 9, 42, 58);
        // 12 PM stays hour 12 and 12 AM becomes hour 0. Any other PM hour adds 12, so 2:05:09 PM
        // reads as 14:05:09.
        QTest::newRow("en_US") << "12/13/26 9:42:58 AM"
                               << "C" << at(2026, 12, 13, 9, 42, 58);
        QTest::newRow("en_US noon") << "12/13/26 12:05:00 PM"
                                    << "C" << at(2026, 12, 13, 12, 5);
        QTest::newRow("en_US midnight") << "12/13/26 12:05:00 AM"
                                        << "C" << at(2026, 12, 13, 0, 5);
        QTest::newRow("en_US ambiguous, C") << "3/7/26 2:05:09 PM"
                                            << "C" << at(2026, 3, 7, 14, 5, 9);
        // When both leading numbers are 12 or less, the hint decides the order: en_GB reads 03/07
        // as day 3 of month 7, en_US as month 3, day 7.
        QTest::newRow("ambiguous, en_GB") << "03/07/2026 14:05:09"
                                          << "en_GB" << at(2026, 7, 3, 14, 5, 9);
        QTest::newRow("ambiguous, en_US") << "03/07/2026 14:05:09"
                                          << "en_US" << at(2026, 3, 7, 14, 5, 9);
        // Dots mean day first, even under an en_US hint.
        QTest::newRow("dots, day first") << "03.07.26 14:05:09"
                                         << "en_US" << at(2026, 7, 3, 14, 5, 9);
        QTest::newRow("ISO-like") << "2026-12-13 09:42:58"
                                  << "C" << at(2026, 12, 13, 9, 42, 58);
        // Month names are read in the hint's language, German here.
        QTest::newRow("German month name") << "13. Dezember 2026 09:42:58"
                                           << "de_DE" << at(2026, 12, 13, 9, 42, 58);
        // Missing seconds read as 0, but a time holding only the hour is refused.
        QTest::newRow("no seconds") << "13.12.26 09:42"
                                    << "de_DE" << at(2026, 12, 13, 9, 42);
        QTest::newRow("empty") << ""
                               << "C" << none;
        QTest::newRow("word") << "n/a"
                              << "C" << none;
        // An out-of-range day, an unknown month name, hour 25, or an hour above 12 with PM makes
        // the whole text unreadable rather than clamped.
        QTest::newRow("no such day") << "32.12.26 09:42:58"
                                     << "C" << none;
        QTest::newRow("no such month") << "13 Foo 2026 09:42:58"
                                       << "C" << none;
        QTest::newRow("no such hour") << "13.12.26 25:00:00"
                                      << "C" << none;
        QTest::newRow("13 PM") << "12/13/26 13:00:00 PM"
                               << "C" << none;
        QTest::newRow("time cut short") << "13.12.26 09"
                                        << "C" << none;
        QTest::newRow("two numbers") << "13.12"
                                     << "C" << none;
    }
    void dates() {
        QFETCH(QString, text);
        QFETCH(QString, hint);
        QFETCH(std::optional<LoggedMoment>, moment);
        // The hint is a QLocale built from the name, so "C" stands for the C locale.
        const std::optional<LoggedMoment> read = records::LoggedDate(text, QLocale(hint));
        QCOMPARE(read.has_value(), moment.has_value());
        // The read moment is dereferenced only when one is expected; otherwise the has_value
        // comparison above has already decided the row.
        if (moment) QCOMPARE(Shown(*read), Shown(*moment));
    }

    // Whatever form a locale wrote a moment in, the same locale reads it back, and the grid's
    // formatter writes it as the locale itself does.
    void everyLocaleFormReadsBack_data() {
        QTest::addColumn<QString>("locale");
        for (const char* name : kLocales)
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // For each locale, every moment written by DateTimeText must read back to itself through
    // LoggedDate. MomentFormat, built once for the locale, must produce exactly the same text.
    void everyLocaleFormReadsBack() {
        QFETCH(QString, locale);
        const QLocale l(locale);
        const records::MomentFormat format(l);
        for (const LoggedMoment& m : kMoments) {
            const QString text = platform::DateTimeText(QDateTime(m.Date(), m.Time()), l);
            const std::optional<LoggedMoment> read = records::LoggedDate(text, l);
            QVERIFY2(read.has_value(), qPrintable(text));
            QCOMPARE(Shown(*read), Shown(m));
            QCOMPARE(format.Text(m), text);
        }
    }

    void sheetSerials() {
        // Serial 1 is the first day of 1900, and a 29th of February is counted in that year, so
        // the first of March is 31 + 29 + 1 = 61. A time adds its seconds over 86400; 9:24:06 is
        // 9×3600 + 24×60 + 6 = 33846 seconds.
        QCOMPARE(records::SheetSerial({1900, 3, 1, 0, 0, 0}), 61.0);
        QCOMPARE(records::SheetSerial({2026, 12, 13, 9, 24, 6}), 46369 + 33846 / 86400.0);
    }

    void isoCarriesTheOffsetOfItsMoment_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<LoggedMoment>("moment");
        QTest::addColumn<QString>("iso");
        // The offset is the zone's offset at that moment, not the current one: Berlin gives +01:00
        // in winter and +02:00 in summer. St. John's shows a negative half-hour offset, -03:30.
        QTest::newRow("UTC") << QByteArray("UTC") << LoggedMoment{2026, 12, 13, 9, 24, 6}
                             << "2026-12-13T09:24:06+00:00";
        QTest::newRow("winter") << QByteArray("Europe/Berlin")
                                << LoggedMoment{2026, 12, 13, 9, 24, 6}
                                << "2026-12-13T09:24:06+01:00";
        QTest::newRow("summer") << QByteArray("Europe/Berlin") << LoggedMoment{2026, 7, 13, 0, 0, 0}
                                << "2026-07-13T00:00:00+02:00";
        QTest::newRow("half hours west")
            << QByteArray("America/St_Johns") << LoggedMoment{2026, 1, 5, 23, 0, 0}
            << "2026-01-05T23:00:00-03:30";
    }
    void isoCarriesTheOffsetOfItsMoment() {
        QFETCH(QByteArray, zone);
        QFETCH(LoggedMoment, moment);
        QFETCH(QString, iso);
        // TZ is switched for each row and reset by cleanup.
        SetZone(zone.constData());
        QCOMPARE(records::IsoWithOffset(moment), iso);
    }

    // One run of rows across the change to summer time: each row keeps the offset of its own
    // moment, also where the offset of the hour before was remembered.
    void offsetsFollowAChangeOfClocks() {
        // A single LocalOffsets is reused across the rows, so an offset kept from an earlier row
        // must not be applied to a row on the other side of a clock change.
        SetZone("Europe/Berlin");
        records::LocalOffsets offsets;
        std::string out;
        // The rows straddle the spring change, where 01:59:59 is still +01:00 and 03:00:00 is
        // already +02:00. The two autumn rows fall after the clocks went back, and both read
        // +01:00.
        for (const LoggedMoment& m :
             {LoggedMoment{2026, 3, 29, 1, 59, 58}, LoggedMoment{2026, 3, 29, 1, 59, 59},
              LoggedMoment{2026, 3, 29, 3, 0, 0}, LoggedMoment{2026, 10, 25, 3, 59, 59},
              LoggedMoment{2026, 10, 25, 4, 0, 0}}) {
            offsets.AppendIso(m, out);
            // A bar after each moment lets the whole run be compared as one string.
            out += '|';
        }
        QCOMPARE(QString::fromStdString(out),
                 QStringLiteral("2026-03-29T01:59:58+01:00|2026-03-29T01:59:59+01:00|"
                                "2026-03-29T03:00:00+02:00|2026-10-25T03:59:59+01:00|"
                                "2026-10-25T04:00:00+01:00|"));
    }

    // The grid shows the log's texts in the user's locale, whichever form they were logged in.
    void gridShowsTheUsersLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // Readings are rewritten with the user's decimal separator, keeping any leading blank: "
        // 12.35" shows as " 12,35" under de_DE, and "1,00" as "1.00" under C.
        QTest::newRow("de reading") << "de_DE"
                                    << "VolVal"
                                    << " 12.35"
                                    << " 12,35";
        QTest::newRow("C reading") << "C"
                                   << "CurVal"
                                   << "1,00"
                                   << "1.00";
        // A date in any readable form shows in the user locale's short date and long time, e.g.
        // the program's own form under en_US as "12/13/26 9:24:06 PM".
        QTest::newRow("de date") << "de_DE"
                                 << "TestDate"
                                 << "13 Dec 2026 09:24:06"
                                 << "13.12.26 09:24:06";
        QTest::newRow("C date") << "C"
                                << "TestDate"
                                << "13.12.26 09:42:58"
                                << "13 Dec 2026 09:42:58";
        QTest::newRow("en_US date") << "en_US"
                                    << "TestDate"
                                    << "13 Dec 2026 21:24:06"
                                    << "12/13/26 9:24:06 PM";
        // Texts that read as neither a reading nor a date, and fields other than readings and
        // dates, are shown unchanged.
        QTest::newRow("no reading") << "de_DE"
                                    << "PowVal"
                                    << "n/a"
                                    << "n/a";
        QTest::newRow("no date") << "de_DE"
                                 << "TestDate"
                                 << "yesterday"
                                 << "yesterday";
        QTest::newRow("other field") << "de_DE"
                                     << "Note"
                                     << "1.5"
                                     << "1.5";
    }
    void gridShowsTheUsersLocale() {
        QFETCH(QString, locale);
        QFETCH(QString, field);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        const records::ShownTexts texts{QLocale(locale)};
        QCOMPARE(texts.Of(field, stored).toString(), shown);
        // Values that are not texts pass through unchanged whatever the field, here the integer 7.
        QCOMPARE(texts.Of(field, QVariant(qlonglong(7))).toLongLong(), 7);
    }
};

QTEST_MAIN(TestLoggedText)
#include "test_logged_text.moc"
