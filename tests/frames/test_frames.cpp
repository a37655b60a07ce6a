/*
 * Qt tests of the frames module's 26-byte frames: building the status request and control
 * commands, taking the checksum, reading current, voltage and power out of a reply, and the rules
 * that tell a frame and a status reply apart. Each case pairs a data function that fills rows with
 * a test function that runs once per row. The Bytes helper builds zeroed frames with chosen bytes
 * set, and sealed blocks take their last byte from FrameChecksum itself.
 */
#include "frames/Frames.h"

#include <QtTest>

using frames::Frame;
// This declaration lets Frame be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(frames::Frame)

namespace {
// Returns a zeroed frame with each listed index set to its value; a later pair for the same index
// overrides an earlier one.
Frame Bytes(std::initializer_list<std::pair<int, std::uint8_t>> set) {
    Frame f{};
    for (auto [i, v] : set)
        f[i] = v;
    return f;
}
} // namespace

class FramesTest : public QObject {
    Q_OBJECT
private slots:
    void sentFrames_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("checksum");
        // Kind -1 selects the status request and any other kind is a control mode. Worked
        // checksum: 0xAA + 0x91 = 0x13B, so the low byte is 0x3B; for mode 2, 0xAA + 0x92 + 0x02 =
        // 0x13E, giving 0x3E.
        QTest::newRow("status request") << -1 << QByteArray("\xAA\x00\x91\x00", 4) << 0x3B;
        QTest::newRow("mode 2") << 2 << QByteArray("\xAA\x00\x92\x02", 4) << 0x3E;
        QTest::newRow("mode 0") << 0 << QByteArray("\xAA\x00\x92\x00", 4) << 0x3C;
        QTest::newRow("mode 3") << 3 << QByteArray("\xAA\x00\x92\x03", 4) << 0x3F;
    }
    void sentFrames() {
        QFETCH(int, kind);
        QFETCH(QByteArray, head);
        QFETCH(int, checksum);
        Frame f;
        f.fill(0x55); // a used buffer: building must clear every byte
        if (kind < 0)
            f = frames::BuildStatusRequest();
        else
            frames::BuildControlCommand(f, static_cast<std::uint8_t>(kind));
        // A sent frame is its four head bytes, then 21 zeros, then the checksum: 4 + 21 + 1 = 26
        // bytes.
        QByteArray expected = head + QByteArray(21, '\0') + char(checksum);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.data()), 26), expected);
    }

    void checksumLeavesCallerBufferAndWraps() {
        Frame f{};
        f.fill(0xFF);
        const Frame before = f;
        // 26 × 0xFF = 6630 = 0x19E6, so the expected checksum is 0xE6. Comparing against the copy
        // in `before` shows the call leaves the buffer as it was.
        QCOMPARE(frames::FrameChecksum(f), std::uint8_t((26 * 0xFF) & 0xFF));
        QVERIFY(f == before);
    }

    void decode_data() {
        QTest::addColumn<Frame>("block");
        QTest::addColumn<int>("mA");
        QTest::addColumn<qint64>("mV");
        QTest::addColumn<int>("dW");
        QTest::newRow("typical")
            << Bytes({{3, 0xD2}, {4, 0x04}, {5, 0x39}, {6, 0x30}, {9, 0xE8}, {10, 0x03}}) << 1234
            << qint64(12345) << 1000;
        // All four voltage bytes at 0xFF read as -1, so the voltage is decoded as signed 32-bit;
        // 0x80 alone in byte 8 then gives the most negative value.
        QTest::newRow("-1 mV") << Bytes({{5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {8, 0xFF}}) << 0
                               << qint64(-1) << 0;
        QTest::newRow("most negative") << Bytes({{8, 0x80}}) << 0 << qint64(-2147483648LL) << 0;
        QTest::newRow("largest positive")
            << Bytes({{5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {8, 0x7F}}) << 0 << qint64(2147483647) << 0;
        // Both 16-bit fields at 0xFFFF decode as 65535, so current and power are unsigned; 65535
        // tenths of a watt is 6553.5 W.
        QTest::newRow("65535 mA, 6553.5 W")
            << Bytes({{3, 0xFF}, {4, 0xFF}, {9, 0xFF}, {10, 0xFF}}) << 65535 << qint64(0) << 65535;
        // Header, checksum and the unexamined bytes play no part.
        Frame noisy;
        // Every byte except the fields is 0x77. A decoder that read the header or checksum, or
        // mixed in a neighbouring byte, would give numbers other than 125 mA, 5 mV and 1.
        noisy.fill(0x77);
        noisy[3] = 0x7D;
        noisy[4] = 0;
        noisy[5] = 5;
        noisy[6] = 0;
        noisy[7] = 0;
        noisy[8] = 0;
        noisy[9] = 1;
        noisy[10] = 0;
        QTest::newRow("wrong header and checksum") << noisy << 125 << qint64(5) << 1;
    }
    void decode() {
        QFETCH(Frame, block);
        QFETCH(int, mA);
        QFETCH(qint64, mV);
        QFETCH(int, dW);
        const auto f = frames::DecodeReply(block.data());
        QCOMPARE(int(f.currentMilliamps), mA);
        QCOMPARE(qint64(f.voltageMillivolts), mV);
        QCOMPARE(int(f.powerDeciwatts), dW);
    }

    // A block is a frame only with the start byte first and the sum of the 25 bytes before it
    // last; one changed bit anywhere makes it something else.
    void frameRule_data() {
        QTest::addColumn<Frame>("block");
        QTest::addColumn<bool>("frame");
        Frame reply = Bytes({{0, 0xAA}, {2, 0x91}, {3, 0xD2}, {4, 0x04}, {5, 0x39}, {6, 0x30}});
        // Byte 25 is still zero when this checksum is taken, as in every block sealed in these
        // tests.
        reply[25] = frames::FrameChecksum(reply);
        QTest::newRow("reply") << reply << true;
        QTest::newRow("sent frames check too") << frames::BuildStatusRequest() << true;
        Frame wraps;
        wraps.fill(0xFF);
        wraps[0] = 0xAA;
        // Byte 25 is cleared before the sum is taken, like the zero byte 25 of the other sealed
        // blocks. With 0xFF in bytes 1 to 24 the sum goes far past 255, and only its low byte is
        // kept.
        wraps[25] = 0;
        wraps[25] = frames::FrameChecksum(wraps);
        QTest::newRow("sum wraps around") << wraps << true;
        Frame flipped = reply;
        // Flipping 0x10 in byte 7, a voltage byte, breaks the checksum while leaving the start
        // byte intact.
        flipped[7] ^= 0x10;
        QTest::newRow("bit flipped in the voltage") << flipped << false;
        Frame badSum = reply;
        badSum[25] ^= 0x01;
        QTest::newRow("bit flipped in the checksum") << badSum << false;
        Frame noStart = reply;
        noStart[0] = 0x55;
        // The block is re-sealed after byte 0 changes, so the sum matches and only the wrong start
        // byte makes it fail.
        noStart[25] = 0;
        noStart[25] = frames::FrameChecksum(noStart);
        QTest::newRow("sum right, start byte wrong") << noStart << false;
        // With all zeros, a checksum of 0 matches the zero sum, so only the missing start byte
        // rejects the block.
        QTest::newRow("all zero") << Frame{} << false;
    }
    void frameRule() {
        QFETCH(Frame, block);
        QFETCH(bool, frame);
        QCOMPARE(frames::IsFrame(block.data()), frame);
    }

    // A status reply is a frame with the request's address and command bytes; the head of one is
    // judged on the bytes there are.
    void statusReplyRule_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<int>("headUpTo"); // CanBeginStatusReply holds for the first n bytes
        // Builds the frame with the given bytes, seals byte 25 with FrameChecksum, and returns the
        // 26 bytes as a QByteArray.
        auto sealed = [](std::initializer_list<std::pair<int, std::uint8_t>> set) {
            Frame f = Bytes(set);
            f[25] = frames::FrameChecksum(f);
            return QByteArray(reinterpret_cast<const char*>(f.data()), 26);
        };
        QTest::newRow("reply") << sealed({{0, 0xAA}, {2, 0x91}, {3, 0x12}}) << true << 26;
        // Byte 1 differs from the request's 0x00, so any head longer than one byte cannot begin a
        // status reply; hence headUpTo is 1.
        QTest::newRow("another address") << sealed({{0, 0xAA}, {1, 0x01}, {2, 0x91}}) << false << 1;
        QTest::newRow("a control command")
            << sealed({{0, 0xAA}, {2, 0x92}, {3, 0x03}}) << false << 2;
        QTest::newRow("an acknowledgement")
            << sealed({{0, 0xAA}, {2, 0x12}, {3, 0x80}}) << false << 2;
        // The second 0xAA sits where the address belongs, so only the one-byte head still fits.
        QTest::newRow("shifted by a stray start byte")
            << sealed({{0, 0xAA}, {1, 0xAA}, {3, 0x91}}) << false << 1;
        QByteArray badSum = sealed({{0, 0xAA}, {2, 0x91}});
        badSum[25] = char(badSum[25] ^ 1);
        // The head fits at every length even though the whole block is no reply: the checksum
        // plays no part in judging the head.
        QTest::newRow("checksum wrong") << badSum << false << 26;
    }
    void statusReplyRule() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, reply);
        QFETCH(int, headUpTo);
        const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        QCOMPARE(frames::IsStatusReply(b), reply);
        for (int n = 0; n <= 26; ++n)
            QVERIFY2(frames::CanBeginStatusReply(b, n) == (n <= headUpTo || headUpTo >= 3),
                     qPrintable(QString::number(n)));
    }
};

QTEST_APPLESS_MAIN(FramesTest)
#include "test_frames.moc"
