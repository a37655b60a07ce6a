#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

// How the texts of a log row read back. The program writes every row in one form whatever the
// locale (" 12.35", "1.23", "13 Dec 2026 09:24:06"); logs written by earlier versions also hold
// the form of the desktop's locale at the time (" 12,49", "13.12.26 09:42:58",
// "12/13/26 9:42:58 AM"), often both in one log. These functions read either.
namespace records {

// A logged date and time: the wall clock of the machine that wrote it, without a zone.
struct LoggedMoment {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    QDate Date() const { return QDate(year, month, day); }
    QTime Time() const { return QTime(hour, minute, second); }
    friend bool operator==(const LoggedMoment&, const LoggedMoment&) = default;
};

// A logged reading (" 12.35", " 12,49", "1.00", " -0.01") as a number: leading blanks, an
// optional sign, digits with at most one separator, nothing after. The separator may be '.',
// ',' or the locale's own (`localePoint`); the texts never hold group separators, so a comma
// is always the decimal one. Nothing for any other text.
std::optional<double> LoggedNumber(QStringView text, QChar localePoint = u'.');
std::optional<double> LoggedNumber(std::string_view utf8);
// The same reading appended to out in the shortest form that reads back to the same number
// ("12.5" for " 12.50", "1" for "  1.00", "-0" for " -0.00"): what formatting the number
// itself gives, without going through a double. False, with out unchanged, for a text that
// is no reading or has more digits than a double holds exactly.
bool AppendShortestReading(std::string& out, std::string_view utf8);

// A logged date, with or without its time (the time is left out at exactly midnight):
// - the program's own form, "13 Dec 2026 09:24:06";
// - a locale's short date and long time: numeric dates in any order and with any separators
//   ("13.12.26", "12/13/26", "2026-12-13", "2026/12/13"), month names in English or in
//   `hint`'s language, 12-hour times with AM/PM, native digits.
// Two-digit years are 20yy. When the order of day and month is not told by the numbers
// themselves (one above 12), `hint`'s short date decides if it is written with the same
// separator; otherwise "a/b/yy" with AM/PM is month first (as in the USA), every other form day
// first. Nothing when the text is no date.
std::optional<LoggedMoment> LoggedDate(QStringView text, const QLocale& hint);
// The program's own form only, from the stored UTF-8 bytes without converting them: the fast
// path for long exports. Nothing for any other form (LoggedDate then reads it).
std::optional<LoggedMoment> OwnFormDate(std::string_view utf8);

// The moment as a spreadsheet date: days since 1899-12-30, the time as the fraction.
double SheetSerial(const LoggedMoment& moment);

// ISO 8601 with the offset from UTC that the local time zone had at that moment
// ("2026-12-13T09:24:06+01:00"). A moment that the clocks skipped (a change to daylight saving
// time) is given as Qt places it, after the gap.
QString IsoWithOffset(const LoggedMoment& moment);

// Works out the UTC offsets of local moments, remembering the offset of each hour seen last so
// that a long log in order costs one zone lookup per hour instead of one per row.
class LocalOffsets {
public:
    // Seconds east of UTC.
    int OffsetAt(const LoggedMoment& moment);
    // The ISO text as IsoWithOffset gives it, appended to out as ASCII.
    void AppendIso(const LoggedMoment& moment, std::string& out);

private:
    qint64 hourKey_ = -1;
    int hourOffset_ = 0;
    bool hourUniform_ = false;
};

} // namespace records
