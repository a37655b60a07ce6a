// The C boundary: every function catches everything, so that no exception ever leaves the
// library, and none of them blocks for longer than Library::kCallTimeoutMs. OpenComm's results
// are named in serlynx.h (SerlynxOpenResult).

#include "serlynx/serlynx.h"

#include "serlynx/Library.h"
#include "serlynx/SerlynxObject.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>

using serlynx::Library;

// Each exported function looks up the single Library instance and forwards its arguments to it, so
// all state and all waiting live behind that object. When no instance exists, or the call throws,
// each function returns a fixed fallback instead: SERLYNX_OPEN_UNAVAILABLE for the two opens,
// SERLYNX_PORT_CLOSED for GetPortState, and 0 for most others. SetWinHandle reports 1 whatever
// happened, and SetReceiverObject returns nothing. Only the window, receiver and open calls log
// their failure.
int SetWinHandle(intptr_t hwnd) {
    try {
        if (Library* library = Library::instance()) library->setWindow(hwnd);
    } catch (...) {
        qWarning("serlynx: SetWinHandle failed");
    }
    return 1;
}

int OpenComm(int port, int baud, int parity, int dataBits, int stopBits) {
    try {
        Library* library = Library::instance();
        return library != nullptr ? library->open(port, baud, parity, dataBits, stopBits)
                                  : SERLYNX_OPEN_UNAVAILABLE;
    } catch (...) {
        qWarning("serlynx: OpenComm failed");
        return SERLYNX_OPEN_UNAVAILABLE;
    }
}

int ctrlpinrts(int state) {
    try {
        Library* library = Library::instance();
        // The pin is chosen by the first argument: true selects RTS here and false selects DTR in
        // ctrlpindtr below.
        return library != nullptr ? library->setPin(true, state) : 0;
    } catch (...) {
        return 0;
    }
}

int ctrlpindtr(int state) {
    try {
        Library* library = Library::instance();
        return library != nullptr ? library->setPin(false, state) : 0;
    } catch (...) {
        return 0;
    }
}

int WriteBuffToPort(const unsigned char* buffer, int length) {
    try {
        Library* library = Library::instance();
        return library != nullptr ? library->write(buffer, length) : 0;
    } catch (...) {
        return 0;
    }
}

int GetCommError(char* buffer, int size) {
    try {
        Library* library = Library::instance();
        // Without a library the text is empty, so the function reports 0 and writes an empty
        // string.
        const QByteArray text =
            library != nullptr ? library->lastError().toLocal8Bit() : QByteArray();
        if (buffer != nullptr && size > 0) {
            // At most size - 1 bytes are copied so the terminating NUL always fits. For example, a
            // 30-byte text with size 10 copies 9 bytes and sets buffer[9] to NUL, but still
            // returns 30, so the caller can tell the text was cut.
            const int n = std::min<int>(size - 1, int(text.size()));
            std::memcpy(buffer, text.constData(), size_t(n));
            buffer[n] = '\0';
        }
        return int(text.size());
    } catch (...) {
        // Even on failure the buffer holds a terminated empty string, so the caller never reads
        // leftover bytes.
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        return 0;
    }
}

int SetReplyCheck(int on) {
    try {
        Library* library = Library::instance();
        return library != nullptr && library->setReplyCheck(on != 0) ? 1 : 0;
    } catch (...) {
        // A missing library gives 0, while a thrown exception gives 1, the default setting.
        return 1;
    }
}

int64_t GetDroppedBlocks(void) {
    try {
        const Library* library = Library::instance();
        return library != nullptr ? library->droppedBlocks() : 0;
    } catch (...) {
        return 0;
    }
}

int GetPortState(void) {
    try {
        const Library* library = Library::instance();
        return library != nullptr ? library->portState() : SERLYNX_PORT_CLOSED;
    } catch (...) {
        return SERLYNX_PORT_CLOSED;
    }
}

int CloseComm(void) {
    try {
        Library* library = Library::instance();
        return library != nullptr ? library->close() : 0;
    } catch (...) {
        return 0;
    }
}

int SetGuardStall(int milliseconds) {
    try {
        Library* library = Library::instance();
        return library != nullptr ? int(library->setGuardStallMs(milliseconds)) : 0;
    } catch (...) {
        return 0;
    }
}

void SetReceiverObject(QObject* receiver) {
    try {
        if (Library* library = Library::instance()) library->setReceiver(receiver);
    } catch (...) {
        qWarning("serlynx: SetReceiverObject failed");
    }
}

int OpenCommDevice(const char* path, int baud, int parity, int dataBits, int stopBits) {
    try {
        Library* library = Library::instance();
        if (library == nullptr) return SERLYNX_OPEN_UNAVAILABLE;
        // A null path is passed on as an empty QString and is never dereferenced; the bytes are
        // decoded with the local 8-bit encoding.
        return library->openDevice(path != nullptr ? QString::fromLocal8Bit(path) : QString(), baud,
                                   parity, dataBits, stopBits);
    } catch (...) {
        qWarning("serlynx: OpenCommDevice failed");
        return SERLYNX_OPEN_UNAVAILABLE;
    }
}
