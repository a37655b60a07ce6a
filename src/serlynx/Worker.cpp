#include "serlynx/Worker.h"

#include "frames/Frames.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"
#include "serlynx/Guard.h"
#include "serlynx/Relay.h"
#include "serlynx/SendQueue.h"
#include "serlynx/serlynx.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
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

// A copy of a port's descriptor for the drain thread, closed as soon as its tcdrain is done
// (so that the device is free when the port closes), or when the call is dropped unrun.
struct DrainCopy {
    explicit DrainCopy(int from) : fd(::fcntl(from, F_DUPFD_CLOEXEC, 0)) {}
    ~DrainCopy() { close(); }
    DrainCopy(const DrainCopy&) = delete;
    DrainCopy& operator=(const DrainCopy&) = delete;
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd;
};

// Waits, at most until the deadline, until everything handed to the port has left: QSerialPort's
// buffer (woken by the port's notifier), then the kernel's output queue and the UART's (tcdrain,
// woken by the driver). tcdrain has no bound of its own and a line held by flow control never
// drains, so it runs on the drain thread and is left to itself at the deadline; the caller then
// drops the output (tcflush), which ends a tcdrain still waiting there.
void WaitUntilSent(QSerialPort* port, QObject* drainer, QDeadlineTimer deadline) {
    while (port->bytesToWrite() > 0 && !deadline.hasExpired() &&
           port->waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) {
    }
    if (port->bytesToWrite() == 0 && port->handle() >= 0 && drainer != nullptr &&
        !deadline.hasExpired()) {
        auto copy = std::make_shared<DrainCopy>(int(port->handle()));
        if (copy->fd >= 0) {
            platform::CallWithin<bool>(
                drainer,
                [copy] {
                    int r = 0;
                    while ((r = ::tcdrain(copy->fd)) != 0 && errno == EINTR) {
                    }
                    copy->close();
                    return r == 0;
                },
                [](bool) {}, int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    port->clearError(); // a timeout while waiting is no fault of the port
}

void Write(QSerialPort* port, const QByteArray& bytes) {
    port->write(bytes);
}

} // namespace

Worker::Worker(SendQueue* sendQueue, Relay* relay, Counters* counters, Guard* guard,
               QObject* drainer)
    : sendQueue_(sendQueue), relay_(relay), counters_(counters), guard_(guard), drainer_(drainer) {}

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

void Worker::makeTimers() {
    if (silence_ != nullptr) return;
    auto make = [this](auto slot) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, slot);
        return timer;
    };
    silence_ = make(&Worker::onSilence);
    lineRetry_ = make(&Worker::feedLine);
    reopen_ = make(&Worker::tryReopen);
    reopen_->setSingleShot(false);
    reopen_->setTimerType(Qt::CoarseTimer);
    reopen_->setInterval(kReopenEveryMs);
}

Collector Worker::freshCollector() const {
    return Collector(checkReplies_ ? Collector::Rule::Checked : Collector::Rule::Silence,
                     SilenceGapMs(settings_));
}

OpenResult Worker::openPort(const QString& device, const LineSettings& settings) {
    makeTimers();
    if (port_ != nullptr && port_->isOpen() && IsSameDevice(device, int(port_->handle()))) {
        // The open device again, by this path or another: a second open would be refused by our
        // own lock, so the new settings go to the open port. Output still on its way is let
        // out first at the old speed, briefly.
        if (!(settings.baud == settings_.baud && settings.dataBits == settings_.dataBits &&
              settings.parity == settings_.parity && settings.stopBits == settings_.stopBits)) {
            WaitUntilSent(
                port_, drainer_,
                QDeadlineTimer(std::min<qint64>(200, DrainBoundMs(Unsent(port_), settings_))));
        }
        if (!applySettings(port_, settings)) {
            const QString error = port_->errorString();
            applySettings(port_, settings_);
            port_->clearError();
            return {SERLYNX_OPEN_OTHER, error};
        }
        settings_ = settings;
        // The path named last is the one to look for should the device go away.
        device_ = device;
        reopenPath_ = StablePathFor(device);
        openedLink_ = LinkStampOf(reopenPath_);
        collector_ = freshCollector();
        droppedSeen_ = 0;
        ledger_.setTiming(AnswerSilenceMs(settings), ReplyWaitMs(settings));
        silence_->stop();
        return {SERLYNX_OPEN_OK, {}};
    }

    QSerialPort* port = makePort(device, settings);
    const OpenResult result = OpenExclusive(port, device);
    if (result.code <= 0) {
        delete port;
        return result;
    }
    // Control frames handed over while a lost device was away are for that device alone.
    const bool sameAsLost = lost_ && isLostDevice(device, int(port->handle()));
    if (port_ != nullptr) {
        QSerialPort* old = port_;
        port_ = nullptr;
        disconnect(old, nullptr, this, nullptr);
        if (old->isOpen()) {
            // Frames handed over before this open were meant for the old line: let them out
            // there.
            for (const QByteArray& chunk : sendQueue_->take())
                Write(old, chunk);
            retire(old, settings_);
        } else {
            old->deleteLater();
        }
    }
    if (lost_ && !sameAsLost) sendQueue_->setLine(SendQueue::Line::Closed);
    settings_ = settings;
    install(port, device);
    if (sendQueue_->hasWaiting()) feedLine();
    return result;
}

bool Worker::isNewLink(const QString& path) const {
    if (!openedLink_ || path != reopenPath_) return false;
    const std::optional<LinkStamp> now = LinkStampOf(path);
    return now && *now != *openedLink_;
}

bool Worker::isLostDevice(const QString& device, int fd) const {
    // A pseudo-terminal's number passes to the next one made: only its link, made anew by
    // whoever made the new one, tells that it stands for the lost device.
    if (lostPty_) return isNewLink(device);
    // An adapter with a by-id link is the one that link leads to, whatever its number now.
    if (reopenPath_ != device_) return IsSameDevice(reopenPath_, fd);
    return device == device_ || IsSameDevice(device_, fd);
}

void Worker::install(QSerialPort* port, const QString& device) {
    port_ = port;
    connect(port_, &QSerialPort::readyRead, this, &Worker::onReadyRead);
    connect(port_, &QSerialPort::errorOccurred, this, &Worker::onError);
    connect(port_, &QSerialPort::bytesWritten, this, [this] {
        if (sendQueue_->hasWaiting()) feedLine();
    });
    if (!lost_ || device != device_) {
        device_ = device;
        reopenPath_ = StablePathFor(device);
    }
    openedLink_ = LinkStampOf(reopenPath_);
    collector_ = freshCollector();
    droppedSeen_ = 0;
    ledger_ = SendLedger(AnswerSilenceMs(settings_), ReplyWaitMs(settings_));
    silence_->stop();
    lineRetry_->stop();
    reopen_->stop();
    ++generation_;
    lost_ = false;
    sendQueue_->setLine(SendQueue::Line::Open);
    guard_->follow(int(port_->handle()), device_);
    setState(SERLYNX_PORT_OPEN);
}

bool Worker::drainAndClose(QSerialPort* port, const LineSettings& settings,
                           const QList<QByteArray>& unconfirmed) {
    WaitUntilSent(port, drainer_, QDeadlineTimer(DrainBoundMs(Unsent(port), settings)));
    if (port->bytesToWrite() > 0 && !unconfirmed.isEmpty()) {
        // The kernel takes nothing more: its buffer is full of what a far end that stopped
        // reading was sent (requests, mostly). That stale output is dropped to make room, and
        // the control frames not known to be read go again, in order, behind a status request
        // that absorbs whatever part of a frame the kernel kept at the cut.
        port->clear(QSerialPort::Output);
        const frames::Frame lead = frames::BuildStatusRequest();
        Write(port, QByteArray(reinterpret_cast<const char*>(lead.data()), lead.size()));
        for (const QByteArray& frame : unconfirmed)
            Write(port, frame);
        WaitUntilSent(port, drainer_, QDeadlineTimer(DrainBoundMs(Unsent(port), settings)));
    }
    closing_ = true;
    // What did not leave in time is dropped, so that closing does not wait for it in the
    // kernel (a real UART would, for up to 30 s).
    const bool sent = Unsent(port) == 0;
    if (!sent) port->clear(QSerialPort::Output);
    port->close();
    closing_ = false;
    return sent;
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

bool Worker::closePort() {
    if (silence_ != nullptr) {
        silence_->stop();
        lineRetry_->stop();
        reopen_->stop();
    }
    collector_.clear();
    lost_ = false;
    if (port_ == nullptr || !port_->isOpen()) {
        sendQueue_->setLine(SendQueue::Line::Closed);
        guard_->endCleanly();
        setState(SERLYNX_PORT_CLOSED);
        return false;
    }
    // A request still waiting has no one to read its answer.
    const qint64 now = platform::MonotonicMs();
    for (const QByteArray& chunk : sendQueue_->take()) {
        if (SendQueue::IsStatusRequest(chunk)) continue;
        Write(port_, chunk);
        ledger_.wrote(chunk, now);
    }
    sendQueue_->setLine(SendQueue::Line::Closed);
    const bool sent = drainAndClose(port_, settings_, ledger_.unconfirmed());
    // Only now, with the closing frames out, is this an orderly end the guard keeps out of.
    guard_->endCleanly();
    port_->clearError();
    ledger_.clear();
    setState(SERLYNX_PORT_CLOSED);
    return sent;
}

bool Worker::setPin(bool rts, bool state) {
    (rts ? rts_ : dtr_) = state;
    if (port_ == nullptr || !port_->isOpen()) return false;
    const bool ok = rts ? port_->setRequestToSend(state) : port_->setDataTerminalReady(state);
    // A pseudo-terminal refuses the ioctl ("Inappropriate ioctl for device") and stays usable.
    port_->clearError();
    return ok;
}

void Worker::drainSendQueue() {
    feedLine();
}

void Worker::setReplyCheck(bool on) {
    if (on == checkReplies_) return;
    checkReplies_ = on;
    collector_ = freshCollector();
    droppedSeen_ = 0;
    if (silence_ != nullptr) silence_->stop();
}

void Worker::shutdown() {
    closePort();
    delete silence_;
    silence_ = nullptr;
    delete lineRetry_;
    lineRetry_ = nullptr;
    delete reopen_;
    reopen_ = nullptr;
    delete port_;
    port_ = nullptr;
    for (const Retiring& r : std::exchange(retiring_, {})) {
        if (r.port.isNull()) continue;
        if (r.port->isOpen()) drainAndClose(r.port, r.settings, {});
        delete r.port;
    }
}

void Worker::feedLine() {
    if (port_ == nullptr || !port_->isOpen()) {
        if (sendQueue_->line() == SendQueue::Line::Closed) sendQueue_->take();
        return;
    }
    if (sendQueue_->line() != SendQueue::Line::Open) return;
    // A guard that went away on its own is replaced before anything more goes out.
    if (guard_->wasLost()) guard_->follow(int(port_->handle()), device_);
    if (port_->bytesToWrite() > 0) return; // bytesWritten calls again
    if (const qint64 queued = KernelOutput(port_); queued > 0) {
        // Nothing says when the kernel's queue has left: look again when it should have.
        retryLineIn(static_cast<qint64>(std::ceil(queued * CharTimeMs(settings_))));
        return;
    }
    const qint64 now = platform::MonotonicMs();
    for (const QByteArray& chunk : sendQueue_->take(ledger_.mayRequest(now))) {
        Write(port_, chunk);
        ledger_.wrote(chunk, now);
    }
    // A request held for the load's answer to the one before goes when the wait ends, or
    // earlier when bytes arrive (onReadyRead calls again).
    if (sendQueue_->requestWaiting()) retryLineIn(ledger_.requestDueMs() - now);
}

void Worker::retryLineIn(qint64 ms) {
    ms = std::max<qint64>(1, ms);
    if (lineRetry_->isActive() && lineRetry_->remainingTime() <= ms) return;
    lineRetry_->start(static_cast<int>(std::min<qint64>(ms, 60'000)));
}

void Worker::onReadyRead() {
    const QByteArray data = port_->readAll();
    if (data.isEmpty()) return;
    const qint64 now = platform::MonotonicMs();
    ledger_.received(now);
    take(collector_.feed(data, now));
    armSilenceTimer(now);
    if (sendQueue_->requestWaiting()) feedLine();
}

void Worker::onSilence() {
    // Bytes the kernel already has came before the silence, however late this thread gets to
    // them (a busy machine): take them in first.
    if (port_ != nullptr && port_->isOpen() && KernelInput(port_) > 0) {
        port_->waitForReadyRead(0); // reads and emits readyRead, which re-arms the timer
        port_->clearError();
        return;
    }
    const qint64 now = platform::MonotonicMs();
    take(collector_.expire(now));
    armSilenceTimer(now);
    if (sendQueue_->requestWaiting()) feedLine();
}

void Worker::take(const QList<Delivery>& replies) {
    for (const Delivery& reply : replies)
        relay_->post(reply);
    const qint64 dropped = collector_.dropped() - droppedSeen_;
    droppedSeen_ = collector_.dropped();
    if (dropped > 0) counters_->dropped += dropped;
    // A reply, or bytes that were meant as one: the load has answered.
    if (!replies.isEmpty() || dropped > 0) ledger_.answered();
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
    // The device is gone (adapter pulled, pty master closed) or unusable. Refuse status
    // requests from now on, and close once control is back in the event loop rather than
    // inside the notifier handling of QSerialPort that emitted this.
    sendQueue_->setLine(SendQueue::Line::Lost);
    silence_->stop();
    collector_.clear();
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == generation_) loseDevice();
        },
        Qt::QueuedConnection);
}

void Worker::loseDevice() {
    if (port_ == nullptr || !port_->isOpen()) return;
    lostPty_ = IsPseudoTerminal(int(port_->handle()));
    closing_ = true;
    port_->clear(QSerialPort::AllDirections); // nothing can leave on a line that is gone
    port_->close();
    closing_ = false;
    port_->clearError();
    lost_ = true;
    ledger_.clear();
    lineRetry_->stop();
    sendQueue_->setLine(SendQueue::Line::Lost);
    guard_->lost();
    setState(SERLYNX_PORT_LOST);
    if (lostPty_ && !openedLink_) {
        qWarning("serlynx: %s is gone; a pseudo-terminal's number is given out anew, so it is "
                 "not looked for",
                 qPrintable(device_));
        return;
    }
    qWarning("serlynx: %s is gone; it will be opened again when it is back", qPrintable(device_));
    reopen_->start();
}

void Worker::tryReopen() {
    if (!lost_) {
        reopen_->stop();
        return;
    }
    if (!QFileInfo::exists(reopenPath_)) return;
    // A link to a pseudo-terminal still in place leads to whatever now has that number.
    if (lostPty_ && !isNewLink(reopenPath_)) return;
    QSerialPort* port = makePort(reopenPath_, settings_);
    if (OpenExclusive(port, reopenPath_).code <= 0) {
        delete port; // not ready yet (a pty not yet set up, udev still at work): next time
        return;
    }
    if (port_ != nullptr) {
        disconnect(port_, nullptr, this, nullptr);
        port_->deleteLater();
    }
    install(port, device_);
    for (const auto& [pin, state] : {std::pair{true, rts_}, std::pair{false, dtr_}}) {
        if (state) pin ? port_->setRequestToSend(*state) : port_->setDataTerminalReady(*state);
    }
    port_->clearError();
    qInfo("serlynx: %s is back", qPrintable(device_));
    if (sendQueue_->hasWaiting()) feedLine();
}

void Worker::setState(int state) {
    const int before = counters_->state.exchange(state);
    // The receiver hears of a loss, and of the open port that ends it.
    if (state == SERLYNX_PORT_LOST ? before != state : before == SERLYNX_PORT_LOST)
        relay_->postState(state, device_);
}

} // namespace serlynx
