/*
 * Starts a dbus-daemon from a config written into its own temporary folder, with a Unix socket
 * listening in that folder, and takes the bus address from the first line the daemon prints. A
 * failure at any step leaves the address empty and the reason in error(). The destructor stops a
 * daemon that is still running.
 */
#include "PrivateBus.h"

#include <QFile>

PrivateBus::PrivateBus() {
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write ") + config;
        return;
    }
    // A session-type bus with EXTERNAL authentication and a default policy that lets any
    // connection own any name and send anywhere, so a test can claim org.freedesktop.login1.
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(dir_.path())
                   .toUtf8());
    file.close();
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) {
        error_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
        return;
    }
    // Reads until one whole line is buffered; the loop also ends after 5 s with no new output.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    // --print-address=1 writes the address to descriptor 1, the process's standard output.
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty())
        error_ = QStringLiteral("dbus-daemon gave no address: ") +
                 QString::fromUtf8(daemon_.readAllStandardError());
}

PrivateBus::~PrivateBus() {
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        // terminate sends SIGTERM; kill follows only if the daemon is still running after 3 s.
        if (!daemon_.waitForFinished(3000)) daemon_.kill();
        daemon_.waitForFinished(3000);
    }
}
