#pragma once

// Beside the five designed functions (serlynx.h), for a program without windows: deliveries to
// any QObject, and opening a device named by its path rather than by a port number. The
// deliveries are the same TWinMessage events (WinMessage.h) with the id of
// "CommDLLReceiveData", and the port's state those with the id of "CommDLLPortState", in order
// of arrival, on the receiver's thread.

#include "serlynx/serlynx.h"

class QObject;

// Deliveries go to `receiver` from now on, in place of any window given to SetWinHandle;
// nullptr stops them. The receiver may live on any thread that runs an event loop; they reach
// it there without passing through the application's thread. Call it on the thread that
// received them so far, or while that thread runs its loop.
SERLYNX_API void SetReceiverObject(QObject* receiver);

extern "C" {
// As OpenComm, for the device at `path` (e.g. "/dev/ttyUSB0"). Same results; GetCommError
// tells why an open failed.
SERLYNX_API int OpenCommDevice(const char* path, int baud, int parity, int dataBits, int stopBits);
}
