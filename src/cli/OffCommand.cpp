#include "cli/OffCommand.h"

#include "cli/OffOptions.h"
#include "frames/Frames.h"
#include "platform/PathText.h"
#include "serlynx/OpenAdvice.h"
#include "serlynx/PortMap.h"
#include "serlynx/SerlynxObject.h"

#include <cstdio>

namespace cli {

namespace {

int Say(std::FILE* stream, const QString& text, int status) {
    std::fprintf(stream, "drenavo-cli off: %s\n", qPrintable(text));
    return status;
}

bool Send(std::uint8_t mode) {
    frames::Frame frame{};
    frames::BuildControlCommand(frame, mode);
    return WriteBuffToPort(frame.data(), frames::FrameLength) == frames::FrameLength;
}

} // namespace

int OffCommand(const QStringList& args) {
    const ParsedOff parsed = ParseOffOptions(args);
    if (!parsed.options) return Say(stderr, parsed.error, 2);
    const OffOptions& o = *parsed.options;
    if (o.help) {
        std::fputs(qPrintable(OffUsage()), stdout);
        return 0;
    }
    const QString device = o.comPort > 0 ? serlynx::DevicePathForPort(o.comPort) : o.device;
    if (device.isEmpty())
        return Say(stderr,
                   o.comPort > 0 ? serlynx::PortMapProblem(o.comPort)
                                 : QStringLiteral("no device named"),
                   1);
    const int opened =
        OpenCommDevice(device.toLocal8Bit().constData(), o.baud, o.parity, o.dataBits, o.stopBits);
    if (opened <= 0) {
        char why[512] = {};
        GetCommError(why, int(sizeof why));
        QString reason = QString::fromLocal8Bit(why);
        if (reason.startsWith(device + QStringLiteral(": "))) reason.remove(0, device.size() + 2);
        if (reason.isEmpty()) reason = QStringLiteral("the serial library refused it");
        const QString advice = serlynx::OpenAdvice(opened);
        return Say(stderr,
                   QStringLiteral("cannot open the port %1: %2%3")
                       .arg(platform::QuotedPath(device), reason,
                            advice.isEmpty() ? QString() : QStringLiteral("; ") + advice),
                   1);
    }
    // As a run does after opening; a pseudo-terminal refuses both, harmlessly.
    ctrlpinrts(1);
    ctrlpindtr(1);
    const bool handed = Send(frames::ModePcInputOff) && Send(frames::ModePanelControl);
    if (!handed || CloseComm() != 1)
        return Say(stderr,
                   QStringLiteral("%1: Load OFF and Self Control did not leave on the line in "
                                  "time")
                       .arg(device),
                   1);
    return Say(stdout, QStringLiteral("Load OFF and Self Control sent to %1").arg(device), 0);
}

} // namespace cli
