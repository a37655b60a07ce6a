// drenavo-web: the lab's page. Thin: the settings are read, the server started, the loop run.

#include "web/WebServer.h"
#include "web/WebSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("drenavo-web"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DRENAVO_VERSION));
    QString error;
    const std::optional<web::WebOptions> options = web::ParseWebOptions(
        app.arguments().mid(1), QStringLiteral("/etc/drenavo/web.conf"), &error);
    if (!options) {
        std::fprintf(stderr, "drenavo-web: %s\n", qPrintable(error));
        return 2;
    }
    if (options->help) {
        std::fputs(qPrintable(web::WebUsage()), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("drenavo-web %s\n", DRENAVO_VERSION);
        return 0;
    }
    // Exports are the command line's own: the drenavo-cli installed beside this program.
    const QString exporter =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("drenavo-cli"));
    web::WebServer server(options->settings, exporter);
    if (const QString why = server.Start(); !why.isEmpty()) {
        std::fprintf(stderr, "drenavo-web: %s\n", qPrintable(why));
        return 2;
    }
    if (!QFileInfo(exporter).isExecutable())
        std::fprintf(stderr, "drenavo-web: %s is missing: downloads of runs will fail\n",
                     qPrintable(exporter));
    std::fprintf(stderr, "%s\n", qPrintable(server.StartNote()));
    std::fflush(stderr);
    // SIGTERM (systemd's stop) and SIGINT end the loop, so sockets close in order.
    for (int sig : {SIGTERM, SIGINT})
        std::signal(sig, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
