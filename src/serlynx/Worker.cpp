#include "Worker.h"

#include "Outbox.h"
#include "Relay.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>

namespace serlynx {

Worker::Worker(Outbox* outbox, Relay* relay) : outbox_(outbox), relay_(relay) {
    clock_.start();
}

OpenResult Worker::openPort(const QString& device, const LineSettings& settings) {
    // Closing first also releases QSerialPort's lock file, so reopening the same device works.
    closePort();
    if (port_ == nullptr) {
        port_ = new QSerialPort(this);
        port_->setReadBufferSize(0);
        connect(port_, &QSerialPort::readyRead, this, &Worker::onReadyRead);
        connect(port_, &QSerialPort::errorOccurred, this, &Worker::onError);
        connect(port_, &QSerialPort::bytesWritten, this, &Worker::onBytesWritten);
        silence_ = new QTimer(this);
        silence_->setSingleShot(true);
        silence_->setTimerType(Qt::PreciseTimer);
        connect(silence_, &QTimer::timeout, this, &Worker::onSilence);
    }
    port_->setPortName(device);
    port_->setBaudRate(settings.baud);
    port_->setDataBits(settings.dataBits);
    port_->setParity(settings.parity);
    port_->setStopBits(settings.stopBits);
    port_->setFlowControl(QSerialPort::NoFlowControl);

    OpenResult result;
    if (!port_->open(QIODevice::ReadWrite)) {
        result.error = port_->errorString();
        switch (port_->error()) {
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
        port_->clearError();
        return result;
    }
    collector_ = Collector(SilenceGapMs(settings));
    ++generation_;
    outbox_->setOpen(true);
    result.code = 1;
    return result;
}

void Worker::closePort() {
    outbox_->setOpen(false);
    collector_.clear();
    if (silence_ != nullptr) silence_->stop();
    if (port_ == nullptr) return;
    if (port_->isOpen()) {
        closing_ = true;
        // Discard pending output first: closing a real UART otherwise waits for it to drain.
        port_->clear(QSerialPort::AllDirections);
        port_->close();
        closing_ = false;
    }
    port_->clearError();
}

bool Worker::setPin(bool rts, bool state) {
    if (port_ == nullptr || !port_->isOpen()) return false;
    const bool ok = rts ? port_->setRequestToSend(state) : port_->setDataTerminalReady(state);
    // A pseudo-terminal refuses the ioctl ("Inappropriate ioctl for device") and stays usable.
    port_->clearError();
    return ok;
}

void Worker::drainOutbox() {
    std::deque<QByteArray> chunks = outbox_->take();
    if (port_ == nullptr || !port_->isOpen() || !outbox_->isOpen()) return;
    for (const QByteArray& chunk : chunks)
        port_->write(chunk);
    outbox_->setPortBacklog(port_->bytesToWrite());
}

void Worker::shutdown() {
    closePort();
    delete silence_;
    silence_ = nullptr;
    delete port_;
    port_ = nullptr;
}

void Worker::onReadyRead() {
    const QByteArray data = port_->readAll();
    if (data.isEmpty()) return;
    const qint64 now = clock_.elapsed();
    for (QByteArray& delivery : collector_.feed(data, now))
        relay_->post(std::move(delivery));
    armSilenceTimer(now);
}

void Worker::onSilence() {
    const qint64 now = clock_.elapsed();
    if (std::optional<QByteArray> leftover = collector_.expire(now))
        relay_->post(std::move(*leftover));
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

void Worker::onBytesWritten(qint64) {
    if (port_ != nullptr) outbox_->setPortBacklog(port_->bytesToWrite());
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
            if (generation == generation_ && port_ != nullptr && port_->isOpen()) closePort();
        },
        Qt::QueuedConnection);
}

} // namespace serlynx
