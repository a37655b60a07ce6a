#pragma once

// The serial-port library: five plain C functions, and a few beside them. The program hands it
// its main window once; from then on every reply received on the open port reaches that window
// as the registered message "CommDLLReceiveData" (see WinMessage.h), with the byte count as
// wParam and the address of the bytes as lParam.
//
// What is delivered: by default only replies, found in the received bytes by their own bytes (a
// start byte 0xAA and, in the last of their 26 bytes, the sum of the 25 before it), each as
// soon as its last byte is in, however it was cut into pieces on its way. Bytes that form no
// reply (a stray byte, a damaged reply, the tail of one reply run into the head of the next)
// are dropped and counted (GetDroppedBlocks). SetReplyCheck(0) is for a load that does not fill
// the start and checksum bytes: a delivery is then the bytes between two silences of the line,
// and only a block of exactly 26 bytes is delivered.
//
// The port's state: when the open device goes away (an adapter pulled, a pty's far end closed),
// the library posts the registered message "CommDLLPortState" to the same receiver, in order
// with the deliveries: LParam[0] is the new SerlynxPortState (SERLYNX_PORT_LOST), the
// WParam - 1 bytes after it the device's path. It then watches for the device to come back
// under the same path (or the same /dev/serial/by-id link, found when it was opened), reopens
// it with the same line settings and RTS/DTR, posts "CommDLLPortState" again with
// SERLYNX_PORT_OPEN, and sends the control frames handed over meanwhile, in order. Status
// requests handed over while the device is gone are refused. An OpenComm that succeeds while
// the device is gone ends the watch the same way (and posts SERLYNX_PORT_OPEN); control frames
// still waiting go to the device it opened only if it is the same device.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SERLYNX_API __attribute__((visibility("default")))

// OpenComm's results. Greater than 0 is success; GetCommError tells the reason of a failure.
enum SerlynxOpenResult {
    SERLYNX_OPEN_OK = 1,
    SERLYNX_OPEN_UNAVAILABLE = 0,   // no QCoreApplication, or an unexpected error
    SERLYNX_OPEN_BAD_SETTINGS = -1, // bad port number or line settings
    SERLYNX_OPEN_NOT_FOUND = -2,    // no such device
    SERLYNX_OPEN_PERMISSION = -3,   // permission denied
    SERLYNX_OPEN_OTHER = -4,        // any other failure (not a tty, an I/O error...)
    SERLYNX_OPEN_TIMEOUT = -5,      // the library's I/O thread did not answer in time
    SERLYNX_OPEN_BUSY = -6,         // the device refused a second user (exclusive mode)
    SERLYNX_OPEN_LOCKED = -7        // another program holds the device's lock
};

// The port's state, as "CommDLLPortState" carries it and GetPortState() returns it.
enum SerlynxPortState {
    SERLYNX_PORT_CLOSED = 0, // no port open
    SERLYNX_PORT_OPEN = 1,   // open and working
    SERLYNX_PORT_LOST = 2    // the device went away; watched for and reopened when it is back
};

// hwnd is the native window id of the receiving window (QWidget::winId()). Called on the GUI
// thread. Result is always 1.
SERLYNX_API int SetWinHandle(intptr_t hwnd);

// Opens port number `port` (1 for Com1...). Result > 0: open with these settings; 0 or below:
// failure, one of SerlynxOpenResult. Never throws and never blocks for long. A second call
// reopens with the new settings; when it fails, the port that was open stays open as it was.
// The device is this program's alone while open: the same device opened by another program
// (or another copy of this one), through whatever path, is refused with SERLYNX_OPEN_LOCKED or
// SERLYNX_OPEN_BUSY, and GetCommError says "DEVICE: in use by another program (pid N)".
SERLYNX_API int OpenComm(int port, int baud, int parity, int dataBits, int stopBits);

// Raise (1) or lower (0) RTS / DTR on the open port. Result 1 on success, 0 otherwise. The
// state is kept and set again when a lost device is reopened.
SERLYNX_API int ctrlpinrts(int state);
SERLYNX_API int ctrlpindtr(int state);

// Queues `length` bytes for sending on the open port and returns at once. Result: the number
// of bytes accepted, or 0: no port is open, the arguments are bad, or the block is a status
// request while the device is lost or another one still waits. A status request waits while
// the one before it has no answer yet from the load (a reply, or bytes and then a silence; at
// most about a second for a load that says nothing), so requests never pile up behind a slow
// or stalled line, whatever the device. Control frames are never refused while a port is open
// or lost, and go out in order. Everything accepted reaches the line, closing and exit
// included, unless the device goes away for good.
SERLYNX_API int WriteBuffToPort(const unsigned char* buffer, int length);

// Why the last OpenComm failed, as "device: reason" (e.g. "/dev/ttyS0: Permission denied",
// "/dev/ttyUSB0: in use by another program (pid 4711)"), into `buffer` of `size` bytes,
// NUL-terminated and cut to fit. Result: the length of the whole text (without the NUL); 0
// when the last open succeeded or none failed yet.
SERLYNX_API int GetCommError(char* buffer, int size);

// Reply check on (1, the default) or off (0); see above. Applies to the bytes received from
// now on. Result: the setting before the call. Front ends take it from
// serlynx::ReadReplyCheckSetting() (ReplyCheck.h).
SERLYNX_API int SetReplyCheck(int on);

// Blocks of received bytes dropped because they were no reply, since the library was loaded.
// Take the difference between two readings for a run's share.
SERLYNX_API int64_t GetDroppedBlocks(void);

// The port's present state (a SerlynxPortState).
SERLYNX_API int GetPortState(void);

// Closes the open port the way the program's exit does: control frames still waiting go out,
// the output is given its time to leave (about twice its line time, 200 ms to 2 s), the guard
// is let go. Result: 1 when everything handed over has left, 0 when something was dropped or
// no port was open. For a program that sends a few commands and ends (drenavo-cli off).
SERLYNX_API int CloseComm(void);

// The guard. Every port the library opens has a small process of its own beside it
// (drenavo-guard) that holds the same open device and a socket to this program. Should the
// program end without the orderly close (SIGKILL, a crash, an abort, the out-of-memory killer,
// an exit from inside a library) after it has turned the load's input on, the guard sends
// "Load OFF" (mode 2) and "Self Control" (mode 0), waits for them to leave and says so in the
// system log; after an orderly close it goes without a word. It follows the device when a lost
// one is opened anew.
//
// With a stall window set (milliseconds; 0, the default, sets none), a program that hands the
// library no frame for that long while a run is on (after "input on", before "input off" or
// panel control) counts as stopped or stuck, and the guard turns the load off the same way.
// The poll's status requests are what keep it quiet, so the window must be longer than the
// poll interval. Result: the window before. Front ends take it from
// serlynx::ReadGuardStallSetting() (GuardStall.h).
SERLYNX_API int SetGuardStall(int milliseconds);

#ifdef __cplusplus
}
#endif
