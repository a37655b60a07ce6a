#pragma once

// The serial-port library: five plain C functions. The program hands it its main window once;
// from then on every block of bytes received on the open port reaches that window as the
// registered message "CommDLLReceiveData" (see WinMessage.h), with the byte count as wParam and
// the address of the bytes as lParam.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SERLYNX_API __attribute__((visibility("default")))

// hwnd is the native window id of the receiving window (QWidget::winId()). Called on the GUI
// thread. Result is always 1.
SERLYNX_API int SetWinHandle(intptr_t hwnd);

// Opens port number `port` (1 for Com1...). Result > 0: open with these settings; 0 or below:
// failure. Never throws and never blocks for long. A second call reopens with the new settings.
SERLYNX_API int OpenComm(int port, int baud, int parity, int dataBits, int stopBits);

// Raise (1) or lower (0) RTS / DTR on the open port. Result 1 on success, 0 otherwise.
SERLYNX_API int ctrlpinrts(int state);
SERLYNX_API int ctrlpindtr(int state);

// Queues `length` bytes for sending on the open port and returns at once. Result: the number
// of bytes accepted (0 when no port is open, the queue is full or the arguments are bad).
SERLYNX_API int WriteBuffToPort(const unsigned char* buffer, int length);

#ifdef __cplusplus
}
#endif
