/*
 * Turns a failed port open into a platform::Problem. OpenProblem strips the device prefix from the
 * library's error text and names the action with the quoted device. It then asks Advice for a hint
 * for the operator, and WorthRetrying decides whether the problem is transient or a fault. Advice
 * tells a file that is no terminal apart by comparing the reason with the system's own ENOTTY
 * text.
 */
#include "serlynx/OpenAdvice.h"

#include "platform/PathText.h"
#include "serlynx/serlynx.h"

#include <cerrno>
#include <cstring>

namespace serlynx {

namespace {

// What the operator can do, where that is plain.
QString Advice(int result, const QString& why) {
    // Codes without a case here, and an unmatched reason under SERLYNX_OPEN_OTHER, give an empty
    // hint.
    switch (result) {
    case SERLYNX_OPEN_PERMISSION:
        return QStringLiteral("serial ports belong to the group dialout: add yourself to it "
                              "(sudo adduser $USER dialout) and log in again");
    case SERLYNX_OPEN_LOCKED:
    case SERLYNX_OPEN_BUSY:
        return QStringLiteral("close the other program that uses the port first");
    case SERLYNX_OPEN_NOT_FOUND:
        return QStringLiteral("check the cable and the device's name (dmesg names a USB "
                              "adapter's device when it is plugged in)");
    case SERLYNX_OPEN_OTHER:
        // A file that is no terminal: a wrong name rather than a faulty line.
        if (why == QString::fromLocal8Bit(std::strerror(ENOTTY)))
            return QStringLiteral("name the load's serial device (such as /dev/ttyUSB0 or "
                                  "/dev/ttyS0)");
        return {};
    default:
        return {};
    }
}

// Only these four codes may clear without any change, so they become transient problems; every
// other code becomes a fault.
bool WorthRetrying(int result) {
    switch (result) {
    case SERLYNX_OPEN_NOT_FOUND: // an adapter not plugged in yet, udev still at work
    case SERLYNX_OPEN_BUSY:
    case SERLYNX_OPEN_LOCKED:
    case SERLYNX_OPEN_TIMEOUT:
        return true;
    default:
        return false;
    }
}

} // namespace

platform::Problem OpenProblem(int result, const QString& device, const QString& commError) {
    QString why = commError;
    // Example: device "/dev/ttyUSB0" with commError "/dev/ttyUSB0: Permission denied" leaves
    // "Permission denied", where the 2 covers the colon and the space. Text without that exact
    // prefix stays whole.
    if (!device.isEmpty() && why.startsWith(device + QStringLiteral(": ")))
        why.remove(0, device.size() + 2);
    if (why.isEmpty()) why = QStringLiteral("the serial library refused it");
    const QString what = device.isEmpty()
                             ? QStringLiteral("open the port")
                             : QStringLiteral("open the port %1").arg(platform::QuotedPath(device));
    QString todo = Advice(result, why);
    return WorthRetrying(result) ? platform::Problem::Transient(what, why, std::move(todo))
                                 : platform::Problem::Fault(what, why, std::move(todo));
}

} // namespace serlynx
