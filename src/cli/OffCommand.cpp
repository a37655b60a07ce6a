/*
 * Runs the off command: parses the port options, maps --com to a device, opens the port with the
 * given line settings, raises RTS and DTR, sends the frame that turns the load's input off and
 * then the one that hands it back to its panel, and closes the port. Each outcome is one prefixed
 * line, on standard output for success and standard error otherwise, with exit status 0, 1 or 2.
 */
#include "cli/OffCommand.h"

#include "cli/OffOptions.h"
#include "frames/Frames.h"
#include "serlynx/OpenAdvice.h"
#include "serlynx/PortMap.h"
#include "serlynx/SerlynxObject.h"

#include <cstdio>

namespace cli {

namespace {

// Returns the status it is given, so callers print and return in one statement.
int Say(std::FILE* stream, const QString& text, int status) {
    std::fprintf(stream, "drenavo-cli off: %s\n", qPrintable(text));
    return status;
}

// What to do about a problem, after its reason.
QString Todo(const platform::Problem& problem) {
    return problem.todo.isEmpty() ? QString() : QStringLiteral("; ") + problem.todo;
}

bool Send(std::uint8_t mode) {
    frames::Frame frame{};
    frames::BuildControlCommand(frame, mode);
    // True only when the whole frame was written.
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
    QString device = o.device;
    if (o.comPort > 0) {
        const platform::Result<QString> mapped = serlynx::DeviceForPort(o.comPort);
        if (!mapped) return Say(stderr, mapped.problem().why + Todo(mapped.problem()), 1);
        device = *mapped;
    }
    if (device.isEmpty()) return Say(stderr, QStringLiteral("no device named"), 1);
    const int opened =
        OpenCommDevice(device.toLocal8Bit().constData(), o.baud, o.parity, o.dataBits, o.stopBits);
    // An open result of 0 or less is a failure; the library's error text is read into a zeroed
    // buffer and turned into a problem naming what to do.
    if (opened <= 0) {
        char why[512] = {};
        GetCommError(why, int(sizeof why));
        const platform::Problem problem =
            serlynx::OpenProblem(opened, device, QString::fromLocal8Bit(why));
        return Say(stderr,
                   QStringLiteral("cannot %1: %2%3").arg(problem.what, problem.why, Todo(problem)),
                   1);
    }
    // As a run does after opening; a pseudo-terminal refuses both, harmlessly.
    ctrlpinrts(1);
    ctrlpindtr(1);
    // The panel-control frame goes out only after the input-off frame did, and the close must
    // return 1 to count as sent.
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
