/*
 * Tests the serial channel against fake serial-library functions put in place of the real ones.
 * Each fake appends its call to the shared `calls` list, and the write fake keeps a copy of the
 * bytes it got. `init` installs the fakes and clears that state before every test, and `cleanup`
 * puts the real API back, so each test sees only its own calls.
 */
#include "comport/SerialApi.h"
#include "comport/TfrmCom232.h"

#include <QtTest>

namespace {
// Every call the channel makes to the serial library, in order.
QStringList calls;
// The value the fake OpenComm returns, set from each data row to drive the channel down its
// success or failure path.
int openResult = 1;
// A copy of the bytes of the last fake write, so they can still be checked after the caller's
// frame has changed.
QByteArray written;

int FakeSetWinHandle(intptr_t) {
    return 1;
}
int FakeOpenComm(int port, int baud, int parity, int data, int stop) {
    // Arguments are logged in the order the library receives them, so a row shows which position
    // parity takes.
    calls << QStringLiteral("OpenComm(%1,%2,%3,%4,%5)")
                 .arg(port)
                 .arg(baud)
                 .arg(parity)
                 .arg(data)
                 .arg(stop);
    return openResult;
}
int FakeRts(int s) {
    calls << QStringLiteral("rts(%1)").arg(s);
    return 1;
}
int FakeDtr(int s) {
    calls << QStringLiteral("dtr(%1)").arg(s);
    return 1;
}
int FakeWrite(const unsigned char* b, int n) {
    calls << QStringLiteral("write(%1)").arg(n);
    written = QByteArray(reinterpret_cast<const char*>(b), n);
    return n;
}
} // namespace

class ChannelTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        calls.clear();
        written.clear();
        // The brace list fills the struct that `Serial()` returns in its field order, so the fakes
        // must stay in this order.
        Serial() = {FakeSetWinHandle, FakeOpenComm, FakeRts, FakeDtr, FakeWrite};
    }
    void cleanup() { RestoreSerialApi(); }

    void openPassesParityThirdAndRaisesLinesOnlyOnSuccess_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("opened");
        // `OpenPort` is called below with parity last, as (3, 19200, 8, 1, 0). The library gets it
        // third, so the 0 lands between the baud rate and the data bits.
        const QString open = QStringLiteral("OpenComm(3,19200,0,8,1)");
        QTest::newRow("1") << 1 << QStringList{open, "rts(1)", "dtr(1)"} << true;
        QTest::newRow("large") << 77 << QStringList{open, "rts(1)", "dtr(1)"} << true;
        // Results 1 and 77 both count as opened, while 0 and -1 do not. rts and dtr are raised
        // only after a result that counts as opened.
        QTest::newRow("0") << 0 << QStringList{open} << false;
        QTest::newRow("-1") << -1 << QStringList{open} << false;
    }
    void openPassesParityThirdAndRaisesLinesOnlyOnSuccess() {
        QFETCH(int, result);
        QFETCH(QStringList, expected);
        QFETCH(bool, opened);
        openResult = result;
        TfrmCom232 channel;
        QCOMPARE(channel.OpenPort(3, 19200, 8, 1, 0), opened);
        QCOMPARE(calls, expected);
    }

    void writeCopiesIntoSendBuffer() {
        TfrmCom232 channel;
        std::uint8_t frame[26];
        // Byte i is i*7, so byte 25 is 175 and still fits in a `uint8_t`.
        for (int i = 0; i < 26; ++i)
            frame[i] = std::uint8_t(i * 7);
        QVERIFY(channel.WriteFrame(frame, 26));
        frame[0] = 0; // the caller's buffer may change afterwards
        QCOMPARE(channel.SendLength, 26);
        QCOMPARE(written.size(), 26);
        QCOMPARE(std::uint8_t(written[1]), std::uint8_t(7));
        QCOMPARE(std::uint8_t(written[0]), std::uint8_t(0));
        QCOMPARE(channel.SendBuffer[25], std::uint8_t(25 * 7));
    }

    void oversizeFrameIsRefusedWhole() {
        TfrmCom232 channel;
        std::uint8_t frame[26] = {0xAA};
        QVERIFY(channel.WriteFrame(frame, 26));
        std::vector<std::uint8_t> big(1000, 0x11);
        // Both frames are refused without any write call. `SendLength` and `SendBuffer` keep the
        // 26-byte frame that was accepted before.
        QVERIFY(!channel.WriteFrame(big.data(), 1000));
        QVERIFY(!channel.WriteFrame(big.data(), 130));
        QCOMPARE(calls, QStringList{"write(26)"});
        QCOMPARE(channel.SendLength, 26);
        QCOMPARE(channel.SendBuffer[0], std::uint8_t(0xAA));
        // 129 bytes are accepted and 130 refused, so the send buffer holds at most 129 bytes.
        QVERIFY(channel.WriteFrame(big.data(), 129)); // exactly the buffer still fits
        QCOMPARE(channel.SendLength, 129);
    }
};

QTEST_MAIN(ChannelTest)
#include "test_channel.moc"
