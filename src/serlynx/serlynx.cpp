#include "serlynx.h"

// Placeholder until the I/O side is written.
int SetWinHandle(intptr_t) { return 1; }
int OpenComm(int, int, int, int, int) { return 0; }
int ctrlpinrts(int) { return 0; }
int ctrlpindtr(int) { return 0; }
int WriteBuffToPort(const unsigned char*, int) { return 0; }
