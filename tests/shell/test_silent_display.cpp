// A display server that takes the connection and never answers must not hang the program: it
// ends within seconds, with one line saying so.
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class SilentDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void silentDisplayEndsTheProgramWithOneLine() {
        // An X display on TCP port 6000 + N that accepts connections (the kernel does, into the
        // backlog) and never says a word.
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        int display = -1;
        for (int n = 40; n < 100 && display < 0; ++n) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                display = n;
        }
        QVERIFY(display >= 0);
        QVERIFY(listen(listener, 8) == 0);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QStringLiteral("127.0.0.1:%1").arg(display));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        program.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        program.start(DRENAVO_PROGRAM, {});
        QVERIFY(program.waitForStarted(5000));
        const bool ended = program.waitForFinished(20'000);
        if (!ended) program.kill();
        close(listener);
        QVERIFY2(ended, "the program still waited for the display after 20 s");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QByteArray err = program.readAllStandardError();
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.startsWith("Drenavo: cannot show the window: ") &&
                     err.contains("does not answer"),
                 err.constData());
        qInfo("ended after %lld ms", took.elapsed());
    }
};

QTEST_GUILESS_MAIN(SilentDisplayTest)
#include "test_silent_display.moc"
