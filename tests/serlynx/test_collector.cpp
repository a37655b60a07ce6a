// The pure parts of the serial library that handle frames: how replies are found in the
// received bytes and what is dropped, when a status request may go out and which control frames
// are still owed, and the output queue.

#include "serlynx/Collector.h"
#include "serlynx/Outbox.h"
#include "serlynx/SendLedger.h"

#include <QTest>

using serlynx::Collector;

namespace {

// A reply with `tag` in its current and voltage fields, checksum right.
QByteArray Reply(int tag) {
    QByteArray f(26, '\0');
    f[0] = char(0xAA);
    f[2] = char(0x91);
    f[3] = char(tag);
    f[5] = char(tag * 3);
    f[6] = char(0x27);
    quint8 sum = 0;
    for (int i = 0; i < 25; ++i)
        sum = quint8(sum + quint8(f[i]));
    f[25] = char(sum);
    return f;
}

// The sum of the bytes, modulo 256.
quint8 FrameSum(const QByteArray& bytes) {
    quint8 sum = 0;
    for (char b : bytes)
        sum = quint8(sum + quint8(b));
    return sum;
}

QByteArray Frame26(quint8 command, quint8 mode) {
    QByteArray f(26, '\0');
    f[0] = char(0xAA);
    f[2] = char(command);
    f[3] = char(mode);
    return f;
}

// Puts the sum of the first 25 bytes last.
void Seal(QByteArray& frame) {
    frame[25] = char(FrameSum(frame.left(25)));
}

// What a script feeds: items one after another. "R" the next reply whole, "H" the first 13
// bytes of the next reply and "T" the rest, "F" the next reply with a bit flipped in its
// voltage, "L" the next reply with its byte 10 lost, "S" a stray byte 0x55, "A" a stray 0xAA,
// "J" 100 bytes of noise without a start byte. Replies are tagged 1, 2, 3... in order.
// Lines that fool a check of the checksum alone: "C" a stray 0xAA before the next reply,
// whose byte 24 makes the 26 bytes from the stray check; "W" a stray header AA 00 91 before the
// next reply, whose byte 22 makes the 26 bytes from the stray a status reply that checks, and
// "w" the same cut right after that false reply ("T" the rest); "V" the next reply with its
// checksum 0xAA, a start byte at its very end. Frames of the load that answer no request: "E"
// an echo of the control command AA 00 92 03, "Q" an acknowledgement AA 00 12 80.
struct Stream {
    int next = 1;
    QByteArray held; // the rest of a reply fed as H or w
    QMap<QByteArray, int> tags;

    QByteArray bytes(const QString& items) {
        QByteArray out;
        for (QChar c : items) {
            if (c == u'S') {
                out += char(0x55);
            } else if (c == u'A') {
                out += char(0xAA);
            } else if (c == u'J') {
                out += QByteArray(100, char(0x3C));
            } else if (c == u'T') {
                out += held;
                held.clear();
            } else if (c == u'E' || c == u'Q') {
                QByteArray f = Frame26(c == u'E' ? 0x92 : 0x12, c == u'E' ? 0x03 : 0x80);
                Seal(f);
                out += f;
            } else {
                const int tag = next++;
                QByteArray r = Reply(tag);
                if (c == u'C') r[24] = char(0xAA + FrameSum(r.left(24)));
                if (c == u'W' || c == u'w') r[22] = char(0xAA + 0x91 + FrameSum(r.left(22)));
                if (c == u'V') r[24] = char(0xAA - FrameSum(r.left(24)));
                Seal(r);
                tags.insert(r, tag);
                if (c == u'F') r[7] = char(quint8(r[7]) ^ 0x10);
                if (c == u'L') r.remove(10, 1);
                tags.insert(r, tag);
                if (c == u'C') r.prepend(char(0xAA));
                if (c == u'W' || c == u'w') r.prepend(QByteArray("\xAA\x00\x91", 3));
                if (c == u'H' || c == u'w') {
                    const int cut = c == u'H' ? 13 : 26;
                    held = r.mid(cut);
                    r = r.left(cut);
                }
                out += r;
            }
        }
        return out;
    }
};

} // namespace

class TestCollector : public QObject {
    Q_OBJECT

private slots:
    void findsReplies_data();
    void findsReplies();
    void dropsCountInBlocks();
    void ledgerGatesRequests_data();
    void ledgerGatesRequests();
    void outboxKeepsControlFrames_data();
    void outboxKeepsControlFrames();
    void outboxClassifiesStatusRequests();
    void outboxClosedAndWakes();
};

// A script of steps: "f<ms>:<items>" feeds items (see Stream) at <ms>, "e<ms>" runs the timer's
// check at <ms>. Expected: the deliveries as <tag>@<time of the last byte>, each checked to be
// the reply with that tag byte for byte, and how many blocks were dropped. The silence gap is
// 30 ms, a partial reply is held 500 ms.
void TestCollector::findsReplies_data() {
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("deliveries");
    QTest::addColumn<int>("dropped");
    const int checked = int(Collector::Rule::Checked), silence = int(Collector::Rule::Silence);

    QTest::newRow("reply at once") << checked << "f0:R" << QStringList{"1@0"} << 0;
    QTest::newRow("pause of 60 ms inside a reply")
        << checked << "f0:H f60:T" << QStringList{"1@60"} << 0;
    // At the 85 ms floor the pause inside a reply is longer than the silence between replies:
    // no cut by time can tell them apart, the checksum can.
    QTest::newRow("pauses of 40 ms, replies 85 ms apart")
        << checked << "f0:H f40:T f85:H f125:T f170:H f210:T"
        << QStringList{"1@40", "2@125", "3@210"} << 0;
    QTest::newRow("replies back to back")
        << checked << "f0:RRR" << QStringList{"1@0", "2@0", "3@0"} << 0;
    QTest::newRow("stray byte before a reply") << checked << "f0:SR" << QStringList{"1@0"} << 1;
    QTest::newRow("stray start byte before a reply")
        << checked << "f0:AR f100:R" << QStringList{"1@0", "2@100"} << 1;
    QTest::newRow("stray byte inside a reply is its loss alone")
        << checked << "f0:H f5:ST f100:R" << QStringList{"2@100"} << 1;
    QTest::newRow("flipped bit") << checked << "f0:F f85:R" << QStringList{"2@85"} << 1;
    QTest::newRow("lost byte joined to the next reply")
        << checked << "f0:L f85:R" << QStringList{"2@85"} << 1;
    QTest::newRow("head of a cut reply, then replies")
        << checked << "f0:H e600 f700:R" << QStringList{"2@700"} << 1;
    QTest::newRow("noise between replies") << checked << "f0:RJR" << QStringList{"1@0", "2@0"} << 4;
    QTest::newRow("partial held until more comes")
        << checked << "f0:H e499 f499:T" << QStringList{"1@499"} << 0;
    QTest::newRow("partial dropped once held too long")
        << checked << "f0:H e500 f510:T" << QStringList{} << 2;
    // A shifted block is never a reply, however its checksum falls.
    QTest::newRow("stray start byte, the block from it checking")
        << checked << "f0:C f100:C" << QStringList{"1@0", "2@100"} << 2;
    QTest::newRow("stray header, the block from it a checking reply")
        << checked << "f0:W f100:R" << QStringList{"1@0", "2@100"} << 1;
    QTest::newRow("stray header, the reply cut right after the false one")
        << checked << "f0:w f60:T e600" << QStringList{"1@60"} << 1;
    QTest::newRow("reply then a stray header that checks with the next")
        << checked << "f0:RW" << QStringList{"1@0", "2@0"} << 1;
    // A reply whose last byte could start another waits for the next byte to tell, keeping its
    // own time.
    QTest::newRow("start byte as checksum, the next reply tells")
        << checked << "f0:V f100:R" << QStringList{"1@0", "2@100"} << 0;
    QTest::newRow("start byte as checksum, nothing follows")
        << checked << "f0:V e499 e500" << QStringList{"1@0"} << 0;
    // Frames that answer a control command are no reading, and no noise either.
    QTest::newRow("echo and acknowledgement of control commands")
        << checked << "f0:E f50:R f100:Q f150:R f200:EQ" << QStringList{"1@50", "2@150"} << 0;
    QTest::newRow("silence: frames are not looked into")
        << silence << "f0:E e30 f100:W e130" << QStringList{"-1@0"} << 1;

    QTest::newRow("silence: reply after the silence")
        << silence << "f0:R e29 e30" << QStringList{"1@0"} << 0;
    QTest::newRow("silence: pieces 16 ms apart")
        << silence << "f0:H f16:T e46" << QStringList{"1@16"} << 0;
    QTest::newRow("silence: a pause of the gap cuts the reply in two")
        << silence << "f0:H f30:T e60" << QStringList{} << 2;
    QTest::newRow("silence: replies run together") << silence << "f0:RR e30" << QStringList{} << 1;
    QTest::newRow("silence: stray byte costs its reply")
        << silence << "f0:SR e30 f100:R e130" << QStringList{"2@100"} << 1;
    QTest::newRow("silence: a late timer closes the block first")
        << silence << "f0:L f100:R e130" << QStringList{"2@100"} << 1;
    QTest::newRow("silence: no check of the bytes")
        << silence << "f0:F e30" << QStringList{"1@0"} << 0;
    QTest::newRow("silence: overlong block dropped whole")
        << silence << "f0:JJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJ e40 f100:R e130"
        << QStringList{"1@100"} << 1;
}

void TestCollector::findsReplies() {
    QFETCH(int, rule);
    QFETCH(QString, script);
    QFETCH(QStringList, deliveries);
    QFETCH(int, dropped);
    Collector collector(Collector::Rule(rule), 30, 500);
    Stream stream;
    QList<serlynx::Delivery> out;
    for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
        if (step.startsWith(u'f')) {
            const QStringList parts = step.mid(1).split(u':');
            out += collector.feed(stream.bytes(parts[1]), parts[0].toLongLong());
        } else {
            out += collector.expire(step.mid(1).toLongLong());
        }
    }
    QStringList got;
    for (const serlynx::Delivery& d : out) {
        const int tag = stream.tags.value(d.bytes, -1);
        got.append(QStringLiteral("%1@%2").arg(tag).arg(d.lastByteMs));
        QCOMPARE(d.bytes.size(), 26);
    }
    QCOMPARE(got, deliveries);
    QCOMPARE(collector.dropped(), qint64(dropped));
}

// A run of dropped bytes counts once per 26 bytes, rounded, and at least once; a run ends at a
// reply.
void TestCollector::dropsCountInBlocks() {
    Collector collector(Collector::Rule::Checked, 30, 500);
    collector.feed(QByteArray(1, char(0x01)), 0);
    QCOMPARE(collector.dropped(), qint64(1));
    collector.feed(QByteArray(26, char(0x01)), 5); // a damaged reply with a byte too many: one
    QCOMPARE(collector.dropped(), qint64(1));
    collector.feed(QByteArray(12, char(0x01)), 100); // the same run: 39 bytes, two blocks
    QCOMPARE(collector.dropped(), qint64(2));
    QCOMPARE(collector.feed(Reply(4) + QByteArray(1, char(0x01)), 101).size(), 1);
    QCOMPARE(collector.dropped(), qint64(3)); // the reply ended the run before
    QCOMPARE(collector.feed(Reply(5) + QByteArray(26 * 5, char(0x02)), 200).size(), 1);
    QCOMPARE(collector.dropped(), qint64(8)); // five replies that never check: five
    QCOMPARE(collector.pending(), 0);
    QCOMPARE(collector.deadline(), qint64(-1));
}

// A script of steps on a ledger with a 30 ms gap and a 1000 ms wait: "S<ms>" a status request
// written, "C<ms>" a control frame written, "B<ms>" bytes received, "A" an answer recognised,
// "?<ms>" whether a request may go now (1/0), "U" how many control frames are owed.
void TestCollector::ledgerGatesRequests_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("results");
    QTest::newRow("nothing out") << "?0"
                                 << "1";
    QTest::newRow("a reply lets the next request go") << "S0 ?5 A ?6"
                                                      << "01";
    QTest::newRow("bytes and a silence are an answer") << "S0 B40 ?69 ?70"
                                                       << "01";
    QTest::newRow("bytes keep the wait going") << "S0 B40 B65 ?94 ?95"
                                               << "01";
    QTest::newRow("a load that says nothing is asked again after the wait") << "S0 ?999 ?1000"
                                                                            << "01";
    QTest::newRow("bytes before the request are no answer") << "S0 B5 A S10 ?11"
                                                            << "0";
    QTest::newRow("an answer confirms the control frames written before its request")
        << "C0 S1 C2 U A U"
        << "21";
    QTest::newRow("unanswered requests confirm nothing") << "C0 S1 ?1001 S1001 U"
                                                         << "11";
    QTest::newRow("bytes after a request confirm once the next one goes") << "C0 S1 B10 ?40 S40 U"
                                                                          << "10";
}

void TestCollector::ledgerGatesRequests() {
    QFETCH(QString, script);
    QFETCH(QString, results);
    serlynx::SendLedger ledger(30, 1000);
    QString got;
    for (const QString& step : script.split(u' ')) {
        const qint64 ms = step.mid(1).toLongLong();
        switch (step[0].unicode()) {
        case u'S':
            ledger.wrote(Frame26(0x91, 0), ms);
            break;
        case u'C':
            ledger.wrote(Frame26(0x92, 2), ms);
            break;
        case u'B':
            ledger.received(ms);
            break;
        case u'A':
            ledger.answered();
            break;
        case u'?':
            got += ledger.mayRequest(ms) ? u'1' : u'0';
            break;
        case u'U':
            got += QString::number(ledger.unconfirmed().size());
            break;
        }
    }
    QCOMPARE(got, results);
}

// A script of pushes: "S" a status request, "C<mode>" a control command, "X" a block of other
// bytes, "T" the I/O thread takes what waits, "t" it takes all but a waiting request, "L" the
// device is lost, "O" it is open again. Expected: what each push returned (1/0) and what each
// take got, in order.
void TestCollector::outboxKeepsControlFrames_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QStringList>("taken");
    QTest::newRow("one status request waits") << "O S S S T"
                                              << "100" << QStringList{"S"};
    // Nothing handed over before a control frame goes out after it: the request waiting is
    // dropped, and the poll's next one may wait again.
    QTest::newRow("control frames are never refused") << "O C3 S C2 S C0 T"
                                                      << "11111" << QStringList{"C3 C2 C0"};
    QTest::newRow("a request may wait again once taken") << "O S T S S T"
                                                         << "110" << QStringList{"S", "S"};
    QTest::newRow("a stalled line: many ticks, then input off")
        << "O C3 T S S S S S S C2 C0 T"
        << "110000011" << QStringList{"C3", "C2 C0"};
    QTest::newRow("input off drops the request held for its answer")
        << "O S C2 C0 t t"
        << "111" << QStringList{"C2 C0", ""};
    QTest::newRow("a request taken before input off has gone already")
        << "O S T C2 t"
        << "11" << QStringList{"S", "C2"};
    QTest::newRow("lost: control frames wait, requests are refused")
        << "O S L C2 S C0 O T S T"
        << "11011" << QStringList{"C2 C0", "S"};
    QTest::newRow("other blocks go as they come, before a request")
        << "O X S T X S X T"
        << "11111" << QStringList{"X S", "X X"};
}

void TestCollector::outboxKeepsControlFrames() {
    QFETCH(QString, script);
    QFETCH(QString, accepted);
    QFETCH(QStringList, taken);
    serlynx::Outbox box;
    QString gotAccepted;
    QStringList gotTaken;
    for (const QString& step : script.split(u' ')) {
        bool wake = false;
        if (step == u"O" || step == u"L") {
            box.setLine(step == u"O" ? serlynx::Outbox::Line::Open : serlynx::Outbox::Line::Lost);
            continue;
        }
        if (step == u"T" || step == u"t") {
            QStringList names;
            for (const QByteArray& b : box.take(step == u"T"))
                names.append(b.size() != 26                        ? "X"
                             : serlynx::Outbox::IsStatusRequest(b) ? "S"
                                                                   : "C" + QString::number(b[3]));
            gotTaken.append(names.join(u' '));
            continue;
        }
        QByteArray bytes = step == u"S"   ? Frame26(0x91, 0)
                           : step == u"X" ? QByteArray("abc")
                                          : Frame26(0x92, quint8(step.mid(1).toInt()));
        gotAccepted.append(box.push(bytes, &wake) ? u'1' : u'0');
    }
    QCOMPARE(gotAccepted, accepted);
    QCOMPARE(gotTaken, taken);
    QCOMPARE(box.pending(), qint64(0));
}

void TestCollector::outboxClassifiesStatusRequests() {
    QVERIFY(serlynx::Outbox::IsStatusRequest(Frame26(0x91, 0)));
    QByteArray tagged = Frame26(0x91, 7);
    tagged[1] = char(0x05); // any address
    QVERIFY(serlynx::Outbox::IsStatusRequest(tagged));
    QVERIFY(!serlynx::Outbox::IsStatusRequest(Frame26(0x92, 2)));
    QVERIFY(!serlynx::Outbox::IsStatusRequest(Frame26(0x91, 0).left(25)));
    QByteArray noStart = Frame26(0x91, 0);
    noStart[0] = char(0x55);
    QVERIFY(!serlynx::Outbox::IsStatusRequest(noStart));
}

void TestCollector::outboxClosedAndWakes() {
    serlynx::Outbox box;
    bool wake = false;
    QVERIFY(!box.push(Frame26(0x92, 2), &wake)); // closed: dropped
    box.setOpen(true);
    QVERIFY(box.push("a", &wake));
    QVERIFY(wake);
    QVERIFY(box.push("b", &wake));
    QVERIFY(!wake); // a wake-up is already on its way
    QVERIFY(box.hasWaiting());
    QCOMPARE(box.take().size(), size_t(2));
    QVERIFY(!box.hasWaiting());
    QVERIFY(box.push(Frame26(0x91, 0), &wake));
    QVERIFY(wake);
    box.setLine(serlynx::Outbox::Line::Lost); // no wake-up while lost: nothing can be written
    QVERIFY(box.push(Frame26(0x92, 2), &wake));
    QVERIFY(!wake);
    box.setOpen(false); // closing drops what waits; reopened, the next push wakes again
    QCOMPARE(box.pending(), qint64(0));
    box.setOpen(true);
    QVERIFY(box.push(Frame26(0x91, 0), &wake));
    QVERIFY(wake);
    // The memory guard for blocks other than status requests.
    box.take();
    QVERIFY(box.push(QByteArray(serlynx::Outbox::kMaxOtherBytes, 'x'), &wake));
    QVERIFY(!box.push("y", &wake));
    QVERIFY(box.push(Frame26(0x91, 0), &wake)); // which holds no status request back
}

QTEST_GUILESS_MAIN(TestCollector)
#include "test_collector.moc"
