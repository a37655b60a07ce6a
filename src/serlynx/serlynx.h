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
// failure. Never throws and never blocks for long. A second call reopens with the new settings;
// when it fails, the port that was open stays open as it was.
SERLYNX_API int OpenComm(int port, int baud, int parity, int dataBits, int stopBits);

// Raise (1) or lower (0) RTS / DTR on the open port. Result 1 on success, 0 otherwise.
SERLYNX_API int ctrlpinrts(int state);
SERLYNX_API int ctrlpindtr(int state);

// Queues `length` bytes for sending on the open port and returns at once. Result: the number
// of bytes accepted (0 when no port is open, the arguments are bad, or the block is a status
// request while another one still waits for the line). Control frames are never refused while
// a port is open. Everything accepted reaches the line, closing and exit included, unless the
// device goes away.
SERLYNX_API int WriteBuffToPort(const unsigned char* buffer, int length);

// Why the last OpenComm failed, as "device: reason" (e.g. "/dev/ttyS0: Permission denied"),
// into `buffer` of `size` bytes, NUL-terminated and cut to fit. Result: the length of the whole
// text (without the NUL); 0 when the last open succeeded or none failed yet.
SERLYNX_API int GetCommError(char* buffer, int size);

#ifdef __cplusplus
}
#endif
