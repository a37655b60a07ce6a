/*
 * Keeps one table of serial functions, starting as the library's own; tests change its fields, and
 * RestoreSerialApi copies the library's table back.
 */
#include "comport/SerialApi.h"

#include "serlynx/serlynx.h"

namespace {
constexpr SerialApi Library{::SetWinHandle,    ::OpenComm,     ::ctrlpinrts,      ::ctrlpindtr,
                            ::WriteBuffToPort, ::GetCommError, ::GetDroppedBlocks};
SerialApi current = Library;
} // namespace

SerialApi& Serial() {
    return current;
}

void RestoreSerialApi() {
    current = Library;
}
