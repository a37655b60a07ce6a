#pragma once

#include "platform/Problem.h"

#include <QString>

namespace serlynx {

// A port that did not open, as a problem for the front ends to tell: `result` is what OpenComm or
// OpenCommDevice returned (a SerlynxOpenResult, 0 or below), `commError` what GetCommError said
// about it ("device: reason"), `device` the device that was asked for (empty when only the port
// number is known).
//  - what: "open the port "/dev/ttyUSB0"" (the device as platform::QuotedPath writes it), or
//    "open the port" without a device;
//  - why: the reason without the device in front ("Permission denied", "in use by another program
//    (pid 4711)"), or "the serial library refused it" when it told none;
//  - todo: what the operator can do about it, where that is plain;
//  - retry: a device in use or not there (yet), or an I/O thread that answered too late, may open
//    as it stands later on; no permission, no serial device, settings the device or the library
//    refuses need a change first.
platform::Problem OpenProblem(int result, const QString& device, const QString& commError);

} // namespace serlynx
