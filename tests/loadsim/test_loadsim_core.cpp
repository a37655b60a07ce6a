// The simulator's pure parts: frames, the battery model, option parsing, the fault planner
// and the reassembly of requests.

#include "BatteryModel.h"
#include "LoadFrames.h"
#include "ReplyPlanner.h"
#include "RequestReader.h"
#include "SimOptions.h"

#include <QTest>
#include <numeric>

using namespace loadsim;

// QTest runs these private slots in declaration order and feeds the rows of each *_data slot to
// the slot of the same name.
class TestLoadsimCore : public QObject {
    Q_OBJECT

private slots:
    void requestFrames();
    void replyLayout();
    void parseRequestRejectsBadFrames();
    void batteryFollowsTheInput();
    void batteryCutsOffAtTheCutoffVoltage();
    void options_data();
    void options();
    void values_data();
    void values();
    void planner_data();
    void planner();
    void plannerSplitsAndRenders();
    void plannerFlipsBitsAndPauses();
    void numberedReadings();
    void plannerIsDeterministic();
    void requestReader();
};

void TestLoadsimCore::requestFrames() {
    const Frame status = BuildRequest(kStatusRequest);
    QCOMPARE(status[0], std::uint8_t(0xAA));
    QCOMPARE(status[2], std::uint8_t(0x91));
    // 0x3B is (0xAA + 0x91) & 0xFF: with the address, the mode and bytes 3 to 24 all zero, only
    // the start and command bytes enter the sum.
    QCOMPARE(status[25], std::uint8_t(0x3B));
    // Summing bytes 3 to 24 as ints shows that the mode and padding of a status request are all
    // zero.
    QCOMPARE(std::accumulate(status.begin() + 3, status.begin() + 25, 0), 0);
    const Frame on = BuildRequest(kControlCommand, kModePcInputOn);
    QCOMPARE(on[3], std::uint8_t(3));
    // Mode 3 in byte 3 joins the start and command bytes in the sum: (0xAA + 0x92 + 3) & 0xFF.
    QCOMPARE(on[25], std::uint8_t((0xAA + 0x92 + 3) & 0xFF));
}

void TestLoadsimCore::replyLayout() {
    const Reading r{0x1234, -2, 0xBEEF};
    const Frame f = BuildStatusReply(r);
    // Fields are little-endian: current 0x1234 as 34 12, voltage -2 as four bytes FE FF FF FF in
    // two's complement, and power 0xBEEF as EF BE. Bytes 11 to 24 stay zero.
    const std::uint8_t expected[11] = {0xAA, 0x00, 0x91, 0x34, 0x12, 0xFE,
                                       0xFF, 0xFF, 0xFF, 0xEF, 0xBE};
    for (int i = 0; i < 11; ++i)
        QCOMPARE(f[i], expected[i]);
    for (int i = 11; i < 25; ++i)
        QCOMPARE(f[i], std::uint8_t(0));
    QCOMPARE(f[25], Checksum(f));
    QCOMPARE(ParseStatusReply(f), r);
    QVERIFY(ParseRequest(f).has_value()); // well formed, whatever the command
}

void TestLoadsimCore::parseRequestRejectsBadFrames() {
    Frame good = BuildRequest(kControlCommand, kModePcInputOff);
    const auto request = ParseRequest(good);
    QVERIFY(request);
    QCOMPARE(request->command, kControlCommand);
    QCOMPARE(request->mode, kModePcInputOff);

    Frame badSum = good;
    badSum[25] ^= 1;
    QVERIFY(!ParseRequest(badSum));
    Frame otherAddress = good;
    otherAddress[1] = 1;
    // The checksum is recomputed, so the nonzero address byte alone makes ParseRequest refuse the
    // frame.
    otherAddress[25] = Checksum(otherAddress);
    QVERIFY(!ParseRequest(otherAddress));
    Frame noStart = good;
    noStart[0] = 0xAB;
    // In the same way, a wrong start byte with a matching checksum is refused.
    noStart[25] = Checksum(noStart);
    QVERIFY(!ParseRequest(noStart));
    // A frame one byte short is refused, even though its 25 bytes are those of the good frame.
    QVERIFY(!ParseRequest(std::span(good).first(25)));
}

void TestLoadsimCore::batteryFollowsTheInput() {
    BatteryParams p; // 1000 mA, 2000 mAh, 12600..9000 mV, 100 mOhm
    BatteryState s;
    Reading r = Measure(s, p);
    // With the input off, the reading is open circuit: no current, the full start voltage and no
    // power.
    QCOMPARE(r, (Reading{0, 12600, 0}));

    s = Advance(s, p, 3600); // input off: nothing drawn
    QCOMPARE(Measure(s, p).voltageMv, 12600);

    s = ApplyMode(s, kModePcInputOn, p);
    QVERIFY(s.inputOn && s.pcControl);
    // Sag is current times resistance: 1000 mA × 100 mOhm gives 100 mV, so 12600 reads as 12500.
    r = Measure(s, p);
    QCOMPARE(r.currentMa, std::uint16_t(1000));
    QCOMPARE(r.voltageMv, 12500); // 100 mV sag
    // 125 matches 12500 mV × 1000 mA / 100000, the same scaling that gives 116 below.
    QCOMPARE(r.powerDw, std::uint16_t(125));

    s = Advance(s, p, 1800); // half an hour at 1 A: 500 mAh of 2000
    r = Measure(s, p);
    // 500 of 2000 mAh is a quarter of the 12600 to 9000 mV span, which is 900 mV; less the 100 mV
    // sag, that leaves 11600.
    QCOMPARE(r.voltageMv, 12600 - 900 - 100);
    QCOMPARE(r.powerDw, std::uint16_t(116)); // 11.6 V * 1 A

    s = ApplyMode(s, kModePanel, p); // panel control: the input stays on
    QVERIFY(s.inputOn && !s.pcControl);
    s = ApplyMode(s, kModePcInputOff, p);
    r = Measure(s, p);
    // Only the sag goes; the charge already drawn still holds the open-circuit voltage at 12600 -
    // 900 = 11700.
    QCOMPARE(r, (Reading{0, 11700, 0})); // no current, no sag
    s = ApplyMode(s, 7, p);              // unknown mode: nothing changes
    // The unknown mode leaves the input off and PC control on, as kModePcInputOff set them.
    QVERIFY(!s.inputOn && s.pcControl);
}

void TestLoadsimCore::batteryCutsOffAtTheCutoffVoltage() {
    BatteryParams p;
    p.currentMa = 2000;
    p.capacityMah = 1000;
    p.resistanceMohm = 200; // 400 mV sag: cut off at 1000 * (1 - 400/3600) mAh
    BatteryState s = ApplyMode({}, kModePcInputOn, p);
    // Ten hours at 2 A is far past 1000 mAh, so Advance must stop at the cutoff rather than keep
    // drawing.
    s = Advance(s, p, 10 * 3600);
    QVERIFY(!s.inputOn && s.cutOff);
    // At this charge, about 888.9 mAh, the loaded voltage is 12600 - 3200 - 400 = 9000 mV, exactly
    // the cutoff.
    QCOMPARE(s.drawnMah, 1000.0 * (1 - 400.0 / 3600));
    const Reading r = Measure(s, p);
    QCOMPARE(r.currentMa, std::uint16_t(0));
    // 9400 is the 9000 mV cutoff plus the 400 mV sag, which goes away with the current.
    QCOMPARE(r.voltageMv, 9400);         // open circuit once the load lets go
    s = ApplyMode(s, kModePcInputOn, p); // switching on again: off at once
    QVERIFY(!s.inputOn && s.cutOff);
}

void TestLoadsimCore::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::newRow("none") << QStringList{} << true;
    // Both the spaced form and the --name=value form are accepted; --capacity-mah uses the latter.
    QTest::newRow("everything") << QStringList{"--link",
                                               "/tmp/x",
                                               "--current-ma",
                                               "500",
                                               "--capacity-mah=100",
                                               "--start-mv",
                                               "4200",
                                               "--cutoff-mv",
                                               "3000",
                                               "--time-scale",
                                               "60",
                                               "--split",
                                               "3",
                                               "--stray-every",
                                               "2",
                                               "--drop-every",
                                               "3",
                                               "--lose-byte-every",
                                               "4",
                                               "--silent-after",
                                               "5",
                                               "--close-after",
                                               "6",
                                               "--seed",
                                               "9",
                                               "--flip-every",
                                               "7",
                                               "--split-pause-ms",
                                               "30-60",
                                               "--numbered",
                                               "--verbose"}
                                << true;
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << false;
    QTest::newRow("missing value") << QStringList{"--split"} << false;
    QTest::newRow("not a number") << QStringList{"--split", "x"} << false;
    QTest::newRow("split 0") << QStringList{"--split", "0"} << false;
    // A split must be at least 1, and 27, one more than the 26 bytes of a frame, is refused.
    QTest::newRow("split 27") << QStringList{"--split", "27"} << false;
    QTest::newRow("every 0") << QStringList{"--drop-every", "0"} << false;
    QTest::newRow("negative time scale") << QStringList{"--time-scale", "-1"} << false;
    // 13000 lies above the default start of 12600 mV.
    QTest::newRow("cutoff above start") << QStringList{"--cutoff-mv", "13000"} << false;
    // --values takes readings of three fields each, so two fields are refused here, as in
    // values_data.
    QTest::newRow("bad values") << QStringList{"--values", "1,2"} << false;
    // A single number is accepted as a pause; a range must run from low to high and have both
    // ends.
    QTest::newRow("one pause") << QStringList{"--split-pause-ms", "45"} << true;
    QTest::newRow("pause range backwards") << QStringList{"--split-pause-ms", "60-30"} << false;
    QTest::newRow("pause range open") << QStringList{"--split-pause-ms", "30-"} << false;
    QTest::newRow("flip every 0") << QStringList{"--flip-every", "0"} << false;
}

void TestLoadsimCore::options() {
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    std::vector<std::string> argv;
    for (const QString& a : args)
        argv.push_back(a.toStdString());
    const ParsedOptions parsed = ParseOptions(argv);
    QCOMPARE(parsed.options.has_value(), ok);
    // In every row, an error message is present exactly when no options came back.
    QCOMPARE(parsed.error.empty(), ok);
    // Only the row with every option checks the parsed values field by field.
    if (QByteArray(QTest::currentDataTag()) != "everything") return;
    const SimOptions& o = *parsed.options;
    QCOMPARE(o.link, std::string("/tmp/x"));
    QCOMPARE(o.battery.currentMa, 500);
    QCOMPARE(o.battery.capacityMah, 100);
    QCOMPARE(o.battery.startMv, 4200);
    QCOMPARE(o.battery.cutoffMv, 3000);
    QCOMPARE(o.timeScale, 60.0);
    QCOMPARE(o.faults.split, 3);
    QCOMPARE(o.faults.strayEvery, 2);
    QCOMPARE(o.faults.dropEvery, 3);
    QCOMPARE(o.faults.loseByteEvery, 4);
    QCOMPARE(o.faults.silentAfter, 5);
    QCOMPARE(o.faults.closeAfter, 6);
    QCOMPARE(o.seed, 9u);
    QCOMPARE(o.faults.flipEvery, 7);
    QCOMPARE(o.faults.pauseMinMs, 30);
    QCOMPARE(o.faults.pauseMaxMs, 60);
    QVERIFY(o.numbered);
    QVERIFY(o.verbose);
}

void TestLoadsimCore::values_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count"); // -1: refused
    QTest::newRow("one") << "100,12000,12" << 1;
    // Semicolons end readings and commas split fields. Spaces and one trailing semicolon are
    // allowed, and a negative voltage such as -8 passes.
    QTest::newRow("three, blanks, trailing ;") << " 1,2,3 ; 4, 5,6;7,-8,9;" << 3;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("two fields") << "1,2" << -1;
    QTest::newRow("four fields") << "1,2,3,4" << -1;
    // 65536 is one past the largest 16-bit current.
    QTest::newRow("current too big") << "65536,1,1" << -1;
    // Unlike the voltage, the power must not be negative.
    QTest::newRow("negative power") << "1,1,-1" << -1;
    // An empty item between two semicolons is refused, unlike the trailing one above.
    QTest::newRow("empty item") << "1,2,3;;4,5,6" << -1;
    QTest::newRow("junk") << "1,2,3x" << -1;
}

void TestLoadsimCore::values() {
    QFETCH(QString, text);
    QFETCH(int, count);
    const auto values = ParseValues(text.toStdString());
    QCOMPARE(values ? int(values->size()) : -1, count);
    if (QByteArray(QTest::currentDataTag()) == "three, blanks, trailing ;")
        QCOMPARE(values->at(2), (Reading{7, -8, 9}));
}

// Per request: 0 unanswered, else the number of bytes sent (27 with a stray byte, 25 with one
// lost).
void TestLoadsimCore::planner_data() {
    QTest::addColumn<int>("split");
    QTest::addColumn<int>("strayEvery");
    QTest::addColumn<int>("dropEvery");
    QTest::addColumn<int>("loseEvery");
    QTest::addColumn<int>("silentAfter");
    QTest::addColumn<QList<int>>("sent");
    // A silentAfter of -1 never goes quiet; 0 answers nothing at all.
    QTest::newRow("no faults") << 1 << 0 << 0 << 0 << -1 << QList<int>{26, 26, 26};
    QTest::newRow("drop every 2nd") << 1 << 0 << 2 << 0 << -1 << QList<int>{26, 0, 26, 0, 26};
    QTest::newRow("stray every 2nd") << 1 << 2 << 0 << 0 << -1 << QList<int>{26, 27, 26, 27};
    QTest::newRow("lose every 3rd") << 1 << 0 << 0 << 3 << -1 << QList<int>{26, 26, 25, 26, 26, 25};
    // With silentAfter 2, the first two requests are answered and none after.
    QTest::newRow("silent after 2") << 1 << 0 << 0 << 0 << 2 << QList<int>{26, 26, 0, 0};
    QTest::newRow("silent after 0") << 1 << 0 << 0 << 0 << 0 << QList<int>{0, 0};
    // Stray and lose count replies, not requests: a dropped request does not shift them.
    QTest::newRow("drop and stray") << 1 << 2 << 3 << 0 << -1 << QList<int>{26, 27, 0, 26, 27};
    // With every request dropped there is never a reply, so no stray byte is ever sent. In the
    // drop-and-stray row above, requests 1, 2, 4 and 5 become replies 1 to 4, and replies 2 and 4
    // carry the stray byte.
    QTest::newRow("every request dropped") << 1 << 1 << 1 << 0 << -1 << QList<int>{0, 0};
    // When the stray byte and the lost byte fall on the same reply, they cancel in length: 26 + 1
    // - 1 = 26.
    QTest::newRow("stray and lost byte") << 1 << 2 << 0 << 2 << -1 << QList<int>{26, 26, 26};
}

void TestLoadsimCore::planner() {
    QFETCH(int, split);
    QFETCH(int, strayEvery);
    QFETCH(int, dropEvery);
    QFETCH(int, loseEvery);
    QFETCH(int, silentAfter);
    QFETCH(QList<int>, sent);
    // The seed is fixed at 1, so the planner's random choices repeat from run to run.
    ReplyPlanner planner({split, strayEvery, dropEvery, loseEvery, silentAfter, -1}, 1);
    QList<int> got;
    const Frame frame = BuildStatusReply({1, 2, 3});
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const auto plan = planner.plan();
        // A request the planner leaves unanswered yields no plan and counts as 0 bytes.
        got.append(plan ? int(ReplyPlanner::Render(frame, *plan).size()) : 0);
    }
    QCOMPARE(got, sent);
}

void TestLoadsimCore::plannerSplitsAndRenders() {
    // The reply is split into 5 pieces, with a stray byte on every reply and a byte lost from
    // every 2nd. The line closes after the 2nd reply, and the seed is 3.
    ReplyPlanner planner({5, 1, 0, 2, -1, 2}, 3);
    const Frame frame = BuildStatusReply({1000, 12000, 120});
    for (int reply = 1; reply <= 2; ++reply) {
        const auto plan = planner.plan();
        QVERIFY(plan);
        QCOMPARE(plan->replyNumber, reply);
        QCOMPARE(plan->closeAfter, reply == 2);
        const auto bytes = ReplyPlanner::Render(frame, *plan);
        QCOMPARE(plan->pieces.size(), size_t(5));
        // The pieces cover the rendered bytes exactly, and none of them is empty.
        QCOMPARE(std::accumulate(plan->pieces.begin(), plan->pieces.end(), size_t(0)),
                 bytes.size());
        for (size_t piece : plan->pieces)
            QVERIFY(piece > 0);
        // The stray byte comes first in the rendered bytes.
        QCOMPARE(bytes.front(), *plan->strayByte);
        // The frame follows the stray byte, less the lost byte on the 2nd reply.
        std::vector<std::uint8_t> rest(bytes.begin() + 1, bytes.end());
        std::vector<std::uint8_t> whole(frame.begin(), frame.end());
        if (plan->lostIndex) whole.erase(whole.begin() + *plan->lostIndex);
        QCOMPARE(rest, whole);
        QCOMPARE(plan->lostIndex.has_value(), reply == 2);
    }
}

// A flipped bit leaves the frame's length and start alone and breaks its checksum; pauses are
// drawn from their range, one before each piece after the first.
void TestLoadsimCore::plannerFlipsBitsAndPauses() {
    FaultOptions faults;
    faults.split = 3;
    faults.flipEvery = 2;
    faults.pauseMinMs = 30;
    // A bit is flipped in every 2nd reply, with a pause of 30 to 60 ms between each of the 3
    // pieces.
    faults.pauseMaxMs = 60;
    ReplyPlanner planner(faults, 7);
    for (int reply = 1; reply <= 40; ++reply) {
        const Frame frame = BuildStatusReply(NumberedReading(reply));
        const auto plan = planner.plan();
        QVERIFY(plan);
        QCOMPARE(plan->flip.has_value(), reply % 2 == 0);
        const auto bytes = ReplyPlanner::Render(frame, *plan);
        QCOMPARE(bytes.size(), size_t(kFrameSize));
        // The checksum is recomputed over the first 25 rendered bytes and compared with the last
        // byte.
        const std::uint8_t sum = Checksum(std::span(bytes.data(), kFrameSize - 1));
        QCOMPARE(sum == bytes.back() && bytes.front() == kStart, !plan->flip.has_value());
        // Three pieces give two pauses: one before the second piece and one before the third.
        QCOMPARE(plan->pausesMs.size(), size_t(2));
        for (int pause : plan->pausesMs)
            QVERIFY(pause >= 30 && pause <= 60);
    }
}

// Numbered readings differ from one reply to the next and tell the reply's number back.
void TestLoadsimCore::numberedReadings() {
    // Reply n reads current 10n, voltage 10000 + 10n and power 100.
    QCOMPARE(NumberedReading(1), (Reading{10, 10010, 100}));
    // 7000 × 10 = 70000 wraps in the 16-bit current to 70000 - 65536 = 4464, while the voltage
    // field holds 80000.
    QCOMPARE(NumberedReading(7000), (Reading{70000 - 65536, 80000, 100}));
    // Reply 4242 round-trips through a frame as 10000 + 42420 = 52420 mV.
    QCOMPARE(ParseStatusReply(BuildStatusReply(NumberedReading(4242))).voltageMv, 52420);
}

void TestLoadsimCore::plannerIsDeterministic() {
    auto run = [](unsigned seed) {
        ReplyPlanner planner({4, 1, 0, 1, -1, -1}, seed);
        std::vector<int> trace;
        for (int i = 0; i < 20; ++i) {
            const auto p = planner.plan();
            // Stray and lose are both set for every reply, so each plan has a stray byte and a
            // lost index, and dereferencing them is valid.
            trace.push_back(*p->strayByte);
            trace.push_back(*p->lostIndex);
            trace.insert(trace.end(), p->pieces.begin(), p->pieces.end());
        }
        return trace;
    };
    QCOMPARE(run(42), run(42));
    // A different seed must change at least one of the 20 plans.
    QVERIFY(run(42) != run(43));
}

void TestLoadsimCore::requestReader() {
    // 20 is the gap: a partial frame older than that is dropped.
    RequestReader reader(20);
    const Frame status = BuildRequest(kStatusRequest);
    std::size_t discarded = 0;
    // In pieces within the gap.
    QCOMPARE(reader.feed(std::span(status).first(10), 0).size(), size_t(0));
    // The deadline is the time of the last byte plus the gap: 0 + 20.
    QCOMPARE(reader.deadline(), std::int64_t(20));
    // The rest of the frame arrives at 15, within the gap, and completes it.
    const auto frames = reader.feed(std::span(status).subspan(10), 15);
    QCOMPARE(frames.size(), size_t(1));
    QVERIFY(frames[0] == status);
    // Junk before a frame is skipped.
    std::vector<std::uint8_t> junk{0x00, 0x3B, 0x91};
    junk.insert(junk.end(), status.begin(), status.end());
    QCOMPARE(reader.feed(junk, 100, &discarded).size(), size_t(1));
    // The three bytes before the 0xAA start byte are counted as discarded.
    QCOMPARE(discarded, size_t(3));
    // A partial frame is dropped after the gap; the next frame is read intact.
    reader.feed(std::span(status).first(25), 200);
    QCOMPARE(reader.expire(219), size_t(0));
    // Fed at 200, the partial frame survives through 219 and expires at 220, which is 200 + 20,
    // releasing its 25 bytes.
    QCOMPARE(reader.expire(220), size_t(25));
    QCOMPARE(reader.feed(status, 300).size(), size_t(1));
    // ...also when the silence is only noticed as new bytes come.
    reader.feed(std::span(status).first(25), 400);
    discarded = 0;
    // At 500, the 25 bytes fed at 400 are past their deadline of 420, so this feed discards them
    // first and then reads the whole frame.
    QCOMPARE(reader.feed(status, 500, &discarded).size(), size_t(1));
    QCOMPARE(discarded, size_t(25));
}

// Builds main without creating an application object.
QTEST_APPLESS_MAIN(TestLoadsimCore)
#include "test_loadsim_core.moc"
