#include "serlynx/OpenAdvice.h"

#include "serlynx/serlynx.h"

namespace serlynx {

QString OpenAdvice(int result) {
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
    default:
        return {};
    }
}

} // namespace serlynx
