// A program that uses the serial library and exits in a given state, for
// test_serlynx_shutdown. Port 1 is the pty whose master the test holds. Prints "open" once the
// port is open; exit code 0 when it got as far as it should.

#include "PtyMaster.h"
#include "Receiver.h"
#include "serlynx/serlynx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

int Write(const QByteArray& bytes) {
    return WriteBuffToPort(reinterpret_cast<const unsigned char*>(bytes.constData()),
                           int(bytes.size()));
}

// Processes events until done() holds; false after 10 s.
template <typename F> bool RunUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString scenario = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto* window = new Receiver;
    SetWinHandle(static_cast<intptr_t>(window->winId()));
    if (scenario == "no-port") return 0;

    if (scenario == "second-open") { // another program asks for a device this test holds
        const int opened = OpenComm(1, 9600, 0, 8, 1);
        char why[256] = {};
        GetCommError(why, int(sizeof why));
        std::printf("%d %s\n", opened, why);
        return 0;
    }
    if (OpenComm(1, 9600, 0, 8, 1) <= 0) return 3;
    std::puts("open");
    std::fflush(stdout);
    const QByteArray frame(26, char(0xAA));

    if (scenario == "idle") return 0;
    if (scenario == "close-frames") { // what closing the main window sends, then straight out
        Write(ControlFrame(2));
        Write(ControlFrame(0));
        return 0;
    }
    if (scenario == "full-queue") {
        // The test's master does not read: fill the kernel, QSerialPort and the library.
        int refused = 0;
        return RunUntil([&] {
            refused = Write(frame) == 26 ? 0 : refused + 1;
            return refused > 1000;
        })
                   ? 0
                   : 4;
    }
    if (scenario == "unplugged") // the test closes the master
        return RunUntil([&] { return GetPortState() == SERLYNX_PORT_LOST; }) ? 0 : 4;
    if (scenario == "stalled-close") {
        // The test answers without reading: poll as fast as the answers let requests go, until
        // the kernel's buffer is full and requests have been refused for half a second; then
        // input off and panel control, and straight out.
        Write(ControlFrame(3));
        QElapsedTimer refused;
        int accepted = 0;
        const bool full = RunUntil([&] {
            if (Write(StatusRequest()) == 26) {
                ++accepted;
                refused.invalidate();
            } else if (!refused.isValid()) {
                refused.start();
            }
            return refused.isValid() && refused.elapsed() > 500;
        });
        std::printf("full %d\n", accepted);
        std::fflush(stdout);
        Write(ControlFrame(2));
        Write(ControlFrame(0));
        return full ? 0 : 4;
    }
    if (scenario == "mid-reply") // a reply and a half arrive: exit with the silence timer armed
        return RunUntil([&] { return !window->deliveries.isEmpty(); }) ? 0 : 4;
    if (scenario == "window-gone") {
        // Many replies arrive; the window goes away after the first, the program soon after.
        bool gone = false;
        window->onDelivery = [&](const QByteArray&) {
            if (gone) return;
            gone = true;
            window->deleteLater();
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        };
        return app.exec();
    }
    return 5;
}
