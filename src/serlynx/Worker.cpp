#include "Worker.h"

#include "Clock.h"
#include "Outbox.h"
#include "Relay.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>
#include <utility>

namespace serlynx {

namespace {

// Bytes the kernel still holds for sending (0 where the driver cannot tell, as on a pty).
qint64 KernelOutput(QSerialPort* port) {
    int queued = 0;
    if (port->handle() < 0 || ::ioctl(port->handle(), TIOCOUTQ, &queued) != 0) return 0;
    return std::max(0, queued);
}

// Bytes the kernel holds for reading.
qint64 KernelInput(QSerialPort* port) {
    int queued = 0;
    if (port->handle() < 0 || ::ioctl(port->handle(), FIONREAD, &queued) != 0) return 0;
    return std::max(0, queued);
}

qint64 Unsent(QSerialPort* port) {
    return port->bytesToWrite() + KernelOutput(port);
}

// Waits, at most until the deadline, for QSerialPort's buffer and then the kernel's output queue
// to empty.
void WaitUntilSent(QSerialPort* port, QDeadlineTimer deadline) {
    while (port->bytesToWrite() > 0 && !deadline.hasExpired() &&
           port->waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) {
    }
    while (port->bytesToWrite() == 0 && KernelOutput(port) > 0 && !deadline.hasExpired())
        QThread::msleep(1);
    port->clearError(); // a timeout while waiting is no fault of the port
}

QString Canonical(const QString& device) {
    const QString path = QFileInfo(device).canonicalFilePath();
    return path.isEmpty() ? device : path;
}

} // namespace

Worker::Worker(Outbox* outbox, Relay* relay) : outbox_(outbox), relay_(relay) {}

QSerialPort* Worker::makePort(const QString& device, const LineSettings& settings) {
    auto* port = new QSerialPort(this);
    port->setReadBufferSize(0);
    port->setPortName(device);
    applySettings(port, settings);
    port->setFlowControl(QSerialPort::NoFlowControl);
    return port;
}

bool Worker::applySettings(QSerialPort* port, const LineSettings& s) {
    // Each setter goes on to the device when the port is open; all of them run either way.
    bool ok = port->setBaudRate(s.baud);
    ok = port->setDataBits(s.dataBits) && ok;
    ok = port->setParity(s.parity) && ok;
    ok = port->setStopBits(s.stopBits) && ok;
    return ok;
}

OpenResult Worker::openPort(const QString& device, const LineSettings& settings) {
    if (silence_ == nullptr) {
        silence_ = new QTimer(this);
        silence_->setSingleShot(true);
        silence_->setTimerType(Qt::PreciseTimer);
        connect(silence_, &QTimer::timeout, this, &Worker::onSilence);
        lineRetry_ = new QTimer(this);
        lineRetry_->setSingleShot(true);
        lineRetry_->setTimerType(Qt::PreciseTimer);
        connect(lineRetry_, &QTimer::timeout, this, &Worker::feedLine);
    }
    OpenResult result;
    const QString canonical = Canonical(device);
    if (port_ != nullptr && port_->isOpen() && canonical == canonicalDevice_) {
        // The open device again: QSerialPort's lock file and the exclusive mode it sets refuse
        // a second open, so the new settings go to the open port. Output still on its way is
        // let out first at the old speed, briefly.
        if (!(settings.baud == settings_.baud && settings.dataBits == settings_.dataBits &&
              settings.parity == settings_.parity && settings.stopBits == settings_.stopBits)) {
            WaitUntilSent(port_, QDeadlineTimer(std::min<qint64>(
                                     200, DrainBoundMs(Unsent(port_), settings_))));
        }
        if (!applySettings(port_, settings)) {
            result.error = port_->errorString();
            applySettings(port_, settings_);
            port_->clearError();
            result.code = -4;
            return result;
        }
        settings_ = settings;
        collector_ = Collector(SilenceGapMs(settings));
        silence_->stop();
        result.code = 1;
        return result;
    }

    QSerialPort* port = makePort(device, settings);
    if (!port->open(QIODevice::ReadWrite)) {
        result.error = port->errorString();
        switch (port->error()) {
        case QSerialPort::DeviceNotFoundError:
            result.code = -2;
            break;
        case QSerialPort::PermissionError:
            result.code = -3;
            break;
        default:
            result.code = -4;
            break;
        }
        delete port;
        return result;
    }
    if (port_ != nullptr) {
        // Frames handed over before this open were meant for the old line: let them out there.
        QSerialPort* old = port_;
        port_ = nullptr;
        disconnect(old, nullptr, this, nullptr);
        if (old->isOpen()) {
            for (const QByteArray& chunk : outbox_->take())
                old->write(chunk);
            retire(old, settings_);
        } else {
            old->deleteLater();
        }
    }
    port_ = port;
    connect(port_, &QSerialPort::readyRead, this, &Worker::onReadyRead);
    connect(port_, &QSerialPort::errorOccurred, this, &Worker::onError);
    connect(port_, &QSerialPort::bytesWritten, this, [this] {
        if (outbox_->hasWaiting()) feedLine();
    });
    canonicalDevice_ = canonical;
    settings_ = settings;
    collector_ = Collector(SilenceGapMs(settings));
    silence_->stop();
    ++generation_;
    outbox_->setOpen(true);
    result.code = 1;
    return result;
}

void Worker::drainAndClose(QSerialPort* port, const LineSettings& settings) {
    WaitUntilSent(port, QDeadlineTimer(DrainBoundMs(Unsent(port), settings)));
    closing_ = true;
    // What did not leave in time is dropped, so that closing does not wait for it in the
    // kernel (a real UART would, for up to 30 s).
    if (Unsent(port) > 0) port->clear(QSerialPort::Output);
    port->close();
    closing_ = false;
}

void Worker::retire(QSerialPort* port, const LineSettings& settings) {
    retiring_.removeIf([](const Retiring& r) { return r.port.isNull(); });
    // Checked now and then from the event loop, so that the GUI thread's open does not wait.
    auto* check = new QTimer(port);
    const QDeadlineTimer deadline(DrainBoundMs(Unsent(port), settings));
    connect(check, &QTimer::timeout, port, [port, deadline] {
        if (Unsent(port) > 0 && !deadline.hasExpired()) return;
        port->clear(QSerialPort::Output);
        port->close();
        port->deleteLater();
    });
    retiring_.append({port, settings});
    check->start(5);
}

void Worker::closePort() {
    if (silence_ != nullptr) silence_->stop();
    if (lineRetry_ != nullptr) lineRetry_->stop();
    collector_.clear();
    if (port_ == nullptr) {
        outbox_->setOpen(false);
        return;
    }
    if (port_->isOpen()) {
        for (const QByteArray& chunk : outbox_->take())
            port_->write(chunk);
        outbox_->setOpen(false);
        drainAndClose(port_, settings_);
    } else {
        outbox_->setOpen(false);
    }
    port_->clearError();
    canonicalDevice_.clear();
}

bool Worker::setPin(bool rts, bool state) {
    if (port_ == nullptr || !port_->isOpen()) return false;
    const bool ok = rts ? port_->setRequestToSend(state) : port_->setDataTerminalReady(state);
    // A pseudo-terminal refuses the ioctl ("Inappropriate ioctl for device") and stays usable.
    port_->clearError();
    return ok;
}

void Worker::drainOutbox() {
    feedLine();
}

void Worker::feedLine() {
    if (port_ == nullptr || !port_->isOpen() || !outbox_->isOpen()) {
        outbox_->take();
        return;
    }
    if (port_->bytesToWrite() > 0) return; // bytesWritten calls again
    if (const qint64 queued = KernelOutput(port_); queued > 0) {
        // Nothing says when the kernel's queue has left: look again when it should have.
        const auto ms = static_cast<int>(std::ceil(queued * CharTimeMs(settings_)));
        if (!lineRetry_->isActive()) lineRetry_->start(std::max(1, ms));
        return;
    }
    for (const QByteArray& chunk : outbox_->take())
        port_->write(chunk);
}

void Worker::shutdown() {
    closePort();
    delete silence_;
    silence_ = nullptr;
    delete lineRetry_;
    lineRetry_ = nullptr;
    delete port_;
    port_ = nullptr;
    for (const Retiring& r : std::exchange(retiring_, {})) {
        if (r.port.isNull()) continue;
        if (r.port->isOpen()) drainAndClose(r.port, r.settings);
        delete r.port;
    }
}

void Worker::onReadyRead() {
    const QByteArray data = port_->readAll();
    if (data.isEmpty()) return;
    const qint64 now = platform::MonotonicMs();
    if (std::optional<Delivery> stale = collector_.feed(data, now)) relay_->post(std::move(*stale));
    armSilenceTimer(now);
}

void Worker::onSilence() {
    // Bytes the kernel already has belong to the block, however late this thread gets to them
    // (a busy machine): take them in before calling the line silent.
    if (port_ != nullptr && port_->isOpen() && KernelInput(port_) > 0) {
        port_->waitForReadyRead(0); // reads and emits readyRead, which re-arms the timer
        port_->clearError();
        return;
    }
    const qint64 now = platform::MonotonicMs();
    if (std::optional<Delivery> block = collector_.expire(now)) relay_->post(std::move(*block));
    armSilenceTimer(now);
}

void Worker::armSilenceTimer(qint64 nowMs) {
    const qint64 deadline = collector_.deadline();
    if (deadline < 0) {
        silence_->stop();
        return;
    }
    silence_->start(static_cast<int>(std::max<qint64>(0, deadline - nowMs)));
}

void Worker::onError(QSerialPort::SerialPortError error) {
    if (closing_) return;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::WriteError)
        return;
    // The device is gone (adapter pulled, pty master closed) or unusable. Drop writes from now
    // on, and close once control is back in the event loop rather than inside the notifier
    // handling of QSerialPort that emitted this.
    outbox_->setOpen(false);
    silence_->stop();
    collector_.clear();
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == generation_) dropPort();
        },
        Qt::QueuedConnection);
}

void Worker::dropPort() {
    if (port_ == nullptr || !port_->isOpen()) return;
    closing_ = true;
    port_->clear(QSerialPort::AllDirections); // nothing can leave on a line that is gone
    port_->close();
    closing_ = false;
    port_->clearError();
    canonicalDevice_.clear();
}

} // namespace serlynx
