#pragma once

#include <QString>

namespace serlynx {

// What the operator can do about a port that did not open, for an OpenComm result (a
// SerlynxOpenResult); empty where there is nothing plain to say. The system's own reason comes
// from GetCommError and is told beside it.
QString OpenAdvice(int result);

} // namespace serlynx
