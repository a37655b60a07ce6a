#include "serlynx/Library.h"

#include "platform/WinMessage.h"
#include "serlynx/OpenAdvice.h"
#include "serlynx/PortMap.h"
#include "serlynx/Relay.h"
#include "serlynx/serlynx.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <mutex>
#include <optional>

namespace serlynx {

namespace {

Library* g_instance = nullptr;

template <typename R, typename Fn, typename Undo>
std::optional<R> CallOnIoThread(Worker* worker, Fn fn, Undo undo) {
    return platform::CallWithin<R>(worker, fn, undo, Library::kCallTimeoutMs);
}

} // namespace

Library* Library::instance() {
    if (g_instance != nullptr) return g_instance;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QCoreApplication::closingDown()) return nullptr;
    if (QThread::currentThread() != app->thread()) return nullptr;
    g_instance = new Library();
    qAddPostRoutine(&Library::shutdownInstance);
    return g_instance;
}

void Library::shutdownInstance() {
    Library* library = g_instance;
    g_instance = nullptr;
    if (library == nullptr) return;
    // A thread that would not stop must not be destroyed under itself: leave it to the exit.
    if (library->stop()) delete library;
}

Library::Library()
    : io_(nullptr, QStringLiteral("serlynx-io")), drain_(nullptr, QStringLiteral("serlynx-drain")) {
    relay_ = new Relay();
    QObject* drainer = new QObject();
    drain_.StartEventLoop([drainer] { delete drainer; });
    drainer->moveToThread(drain_.LoopThread());
    Worker* worker = new Worker(&sendQueue_, relay_, &counters_, &guard_, drainer);
    worker_ = worker;
    // Whatever the loop was still to do when it ended, the port closes the orderly way, and the
    // worker's timers and notifiers die on the thread they belong to.
    io_.StartEventLoop([this, worker] {
        worker->shutdown();
        {
            // A run's thread may be waking the worker right now (write).
            const std::lock_guard lock(workerMutex_);
            worker_ = nullptr;
        }
        delete worker;
    });
    worker->moveToThread(io_.LoopThread());
}

Library::~Library() {
    // The relay lives on the receiver's thread, which may still be delivering to it.
    QThread* home = relay_->thread();
    if (home == nullptr || home == QThread::currentThread() || !home->isRunning())
        delete relay_;
    else
        relay_->deleteLater();
}

bool Library::stop() {
    const QDeadlineTimer bound(kStopWaitMs);
    if (!io_.Stop(kStopWaitMs)) return false;
    // The worker has had its last drain. An idle drain thread ends at once; one still in a
    // tcdrain on a line that never drains is left to end with the process.
    drain_.Stop(int(std::max<qint64>(kDrainStopMinMs, bound.remainingTime())));
    return true;
}

namespace {
// The window with this native id. A widget's window hands the messages it does not know on to
// its widget, so the library needs no widgets of its own.
QWindow* WindowForHandle(intptr_t hwnd) {
    if (hwnd == 0 || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle() != nullptr && window->winId() == static_cast<WId>(hwnd)) return window;
    }
    return nullptr;
}
} // namespace

void Library::setWindow(intptr_t hwnd) {
    setReceiver(WindowForHandle(hwnd));
}

void Library::setReceiver(QObject* receiver) {
    const unsigned messageId = RegisterWindowMessageA("CommDLLReceiveData");
    const unsigned stateId = RegisterWindowMessageA("CommDLLPortState");
    // The relay lives where the receiver does, so that a delivery reaches it without passing
    // through any other thread's loop (a receiver on a thread of its own never waits for a busy
    // window); with no receiver it goes back to the application's thread. Deliveries already
    // posted move with it, in order.
    QCoreApplication* app = QCoreApplication::instance();
    QThread* target = receiver != nullptr ? receiver->thread()
                                          : (app != nullptr ? app->thread() : relay_->thread());
    Relay* relay = relay_;
    const auto move = [relay, receiver, target, messageId, stateId] {
        relay->setWindow(receiver, messageId, stateId);
        if (relay->thread() != target) relay->moveToThread(target);
    };
    QThread* home = relay->thread();
    if (home == QThread::currentThread() || home == nullptr || !home->isRunning())
        move();
    else
        QMetaObject::invokeMethod(relay, move, Qt::BlockingQueuedConnection);
}

int Library::fail(int code, const QString& device, const QString& reason) {
    return fail(code, device, OpenProblem(code, device, reason));
}

int Library::fail(int code, const QString& device, const platform::Problem& problem) {
    failedDevice_ = device;
    lastProblem_ = problem;
    return code;
}

QString Library::lastError() const {
    if (!lastProblem_) return {};
    return failedDevice_.isEmpty() ? lastProblem_->why
                                   : failedDevice_ + QStringLiteral(": ") + lastProblem_->why;
}

int Library::open(int port, int baud, int parity, int dataBits, int stopBits) {
    const platform::Result<QString> device = DeviceForPort(port);
    // A refused open leaves the port that was open as it was.
    if (!device)
        return fail(SERLYNX_OPEN_BAD_SETTINGS,
                    port < 1 ? QStringLiteral("Com%1").arg(port) : QString(), device.problem());
    return openDevice(*device, baud, parity, dataBits, stopBits);
}

int Library::openDevice(const QString& device, int baud, int parity, int dataBits, int stopBits) {
    Worker* worker = worker_;
    const std::optional<LineSettings> settings =
        CheckLineSettings(baud, parity, dataBits, stopBits);
    // A refused open leaves the port that was open as it was.
    if (device.isEmpty())
        return fail(SERLYNX_OPEN_BAD_SETTINGS, {}, QStringLiteral("no device named"));
    if (!settings) {
        return fail(SERLYNX_OPEN_BAD_SETTINGS, device,
                    QStringLiteral("unsupported line settings (baud %1, parity %2, data bits %3, "
                                   "stop bits %4)")
                        .arg(baud)
                        .arg(parity)
                        .arg(dataBits)
                        .arg(stopBits));
    }
    const LineSettings s = *settings;
    const std::optional<OpenResult> result = CallOnIoThread<OpenResult>(
        worker, [worker, device, s] { return worker->openPort(device, s); },
        [worker](const OpenResult& r) {
            if (r.code > 0) worker->closePort();
        });
    if (!result)
        return fail(SERLYNX_OPEN_TIMEOUT, device,
                    QStringLiteral("no answer from the serial I/O thread"));
    // Told by the caller, from GetCommError: the library itself says nothing.
    if (result->code <= 0) return fail(result->code, device, result->error);
    failedDevice_.clear();
    lastProblem_.reset();
    return result->code;
}

int Library::setPin(bool rts, int state) {
    Worker* worker = worker_;
    const bool on = state != 0;
    const std::optional<bool> ok = CallOnIoThread<bool>(
        worker, [worker, rts, on] { return worker->setPin(rts, on); }, [](bool) {});
    return ok.value_or(false) ? 1 : 0;
}

bool Library::setReplyCheck(bool on) {
    const bool before = checkReplies_;
    checkReplies_ = on;
    Worker* worker = worker_;
    // Applied before the call returns, so the next byte received follows the new rule.
    CallOnIoThread<bool>(
        worker,
        [worker, on] {
            worker->setReplyCheck(on);
            return true;
        },
        [](bool) {});
    return before;
}

int Library::write(const unsigned char* bytes, int length) {
    if (bytes == nullptr || length <= 0) return 0;
    // The thread that runs the poll hands a frame over at every tick: its sign of life for the
    // guard, and "input on" is the guard's before it is the line's.
    guard_.handedOver(bytes, length);
    bool wake = false;
    if (!sendQueue_.push(QByteArray(reinterpret_cast<const char*>(bytes), length), &wake)) return 0;
    if (wake) {
        const std::lock_guard lock(workerMutex_);
        if (Worker* worker = worker_)
            QMetaObject::invokeMethod(
                worker, [worker] { worker->drainSendQueue(); }, Qt::QueuedConnection);
    }
    return length;
}

int Library::close() {
    Worker* worker = worker_;
    const std::optional<bool> sent = CallOnIoThread<bool>(
        worker, [worker] { return worker->closePort(); }, [](bool) {});
    return sent.value_or(false) ? 1 : 0;
}

qint64 Library::setGuardStallMs(qint64 ms) {
    const qint64 before = guard_.stallMs();
    guard_.setStallMs(ms);
    return before;
}

} // namespace serlynx
