#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrlQuery>
#include <QUuid>
#include <optional>

namespace central {
class Connection;
}

// What the page asks of the central store, each question one statement with every value a bound
// parameter, answered as JSON. Parsing a request's query is kept apart, as plain functions.
namespace web {

// A page of the runs list, newest first. The page after is asked by the last row's key
// (keyset paging), so a list of 100,000 runs costs the same on its last page as on its first.
struct RunsQuery {
    QString station;
    QString labelKey, labelValue;
    std::optional<QDateTime> since, until; // started at or after / before
    std::optional<QString> reason;         // end reason; "" for runs with no end
    struct Key {
        qint64 startedUs = 0;
        QString station;
        QUuid id;
    };
    std::optional<Key> after;
    int limit = 50;
};
std::optional<RunsQuery> ParseRunsQuery(const QUrlQuery& q, QString* error);
// "1765618000123456/st-a/<uuid>"
QString KeyText(const RunsQuery::Key& key);
std::optional<RunsQuery::Key> ParseKey(const QString& text);

// A run as the page names it.
struct RunRef {
    QString station;
    QUuid id;
};
std::optional<RunRef> ParseRunRef(const QString& station, const QString& id);
// "st-a/<uuid>,st-b/<uuid>", at most `most`.
std::optional<QList<RunRef>> ParseRunRefs(const QString& text, int most, QString* error);

// The span of a curve and how many columns it is drawn in.
struct CurveQuery {
    RunRef run;
    std::optional<qint64> fromMs, toMs; // none: the whole run
    int columns = 1000;
};
std::optional<CurveQuery> ParseCurveQuery(const QUrlQuery& q, QString* error);

// Each returns false with *error on failure, and sets *lost when the connection failed (as
// opposed to the store refusing).
struct Answer {
    bool ok = false;
    bool lost = false;
    bool notFound = false;
    QString error;
    QByteArray json;
};

Answer RunsPage(central::Connection& c, const RunsQuery& q);
// Station names and end reasons known to the store, for the list's filters.
Answer RunFacets(central::Connection& c);
Answer RunDetail(central::Connection& c, const RunRef& run);
// The readings of a span as a min/max envelope per column: for each column the first and last
// time in it, the lowest and highest V, A and W, and how many readings it holds. Columns with
// one reading are the readings themselves, so a span zoomed in far enough is drawn exactly.
Answer Curve(central::Connection& c, const CurveQuery& q);
// Each run as V against Ah drawn and against time since its start, in at most `points` steps.
Answer CompareRuns(central::Connection& c, const QList<RunRef>& runs, int points);
// Every run carrying a label, by cycle: the capacity per cycle of one cell.
Answer Cycles(central::Connection& c, const QString& key, const QString& value);
Answer RecordStop(central::Connection& c, const QString& who, const RunRef& run, bool sent,
                  const QString& detail);

// The readings a block of a run's summary holds when a span of about `readingsInSpan` readings
// is drawn in `columns` columns: the largest block (32 or 1024) no longer than a column, so a
// block lands in the column of its readings; 0 when the readings are read one by one.
int BlockSizeFor(qint64 readingsInSpan, int columns);

// The labels a run may carry.
bool IsLabelKey(const QString& key);

} // namespace web
