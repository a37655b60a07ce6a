// A station as its own process, for the tests that kill one: `run` takes a run of COUNT
// readings GAP ms apart and waits for their upload; `drain` only uploads what the outbox holds.
//   lab_station_proc LOG CONNINFO STATION run COUNT GAP
//   lab_station_proc LOG CONNINFO STATION drain

#include "LabKit.h"
#include "lab/OutboxWriter.h"
#include "lab/Station.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 5) return 2;
    lab::Settings settings;
    settings.central = a[2];
    settings.station = a[3];
    central::Uploader::Options upload;
    upload.periodMs = 200;
    upload.retryMaxMs = 500;
    lab::Station station(settings, labkit::OpenerFor(a[1]), upload);
    const bool run = a[4] == QLatin1String("run");
    const int count = run ? a.value(5).toInt() : 0;
    const int gap = a.value(6).toInt();

    if (run) {
        station.RunStarted({QUuid::createUuid(), QDateTime::currentDateTimeUtc(), gap, 1.0});
        std::printf("run %s\n", qPrintable(station.RunId().toString(QUuid::WithoutBraces)));
        std::fflush(stdout);
    }
    std::int64_t next = 0;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (next == count) {
            feed.stop();
            station.RunEnded(
                labkit::Ended(run::EndReason::LoadOff, start.addMSecs(next * gap), 0.5, 6.0, next));
            return;
        }
        const auto i = next++;
        const frames::ReplyFields raw{std::uint16_t(1000 + i % 997), std::int32_t(12000 - i % 4001),
                                      std::uint16_t(120 + i % 50)};
        station.ReadingTaken(labkit::Taken(i, raw, start.addMSecs(i * gap)));
    });
    if (run) feed.start(gap);
    // Done once everything taken is in the store.
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (feed.isActive()) return;
        check.stop();
        app.exit(station.Drain(60000) ? 0 : 1);
    });
    check.start(100);
    QTimer::singleShot(120000, [&] { app.exit(1); });
    return app.exec();
}
