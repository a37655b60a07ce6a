// A station for the tests that end a station's process from outside (kill -9, SIGSTOP): the
// real publisher, fed a run of made-up readings. Prints "connected" once the broker took it.
//   livestation --broker URL --station NAME --prefix P --keepalive S
#include "BrokerSettings.h"
#include "Clock.h"
#include "Publisher.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    live::BrokerSettings s;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        bool known = false;
        const QString wrong = live::ApplyBrokerOption(s, args[i], args[i + 1], &known);
        if (!known || !wrong.isEmpty()) {
            std::fprintf(stderr, "livestation: %s %s\n", qPrintable(args[i]), qPrintable(wrong));
            return 1;
        }
    }
    live::Publisher publisher(s, QStringLiteral("test"));
    QObject::connect(&publisher, &live::Publisher::LinkChanged, [](bool up) {
        if (up) std::puts("connected");
        std::fflush(stdout);
    });
    const QString error = publisher.Start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "livestation: %s\n", qPrintable(error));
        return 1;
    }
    publisher.RunStarted(QStringLiteral("run-1"), platform::Now());
    std::int64_t index = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        live::ReadingMessage r;
        r.index = index++;
        r.values = {1000, 12000 - std::int32_t(index), 120};
        r.ah = index / 3600.0;
        r.wh = index * 12 / 3600.0;
        r.at = platform::Now();
        publisher.Reading(r);
    });
    poll.start(100);
    return app.exec();
}
