#pragma once

#include <cstdint>

// The functions of the serial library, reached through this table so that tests can watch the
// calls the channel makes. Defaults to the library itself.
struct SerialApi {
    int (*SetWinHandle)(intptr_t hwnd);
    int (*OpenComm)(int port, int baud, int parity, int dataBits, int stopBits);
    int (*ctrlpinrts)(int state);
    int (*ctrlpindtr)(int state);
    int (*WriteBuffToPort)(const unsigned char* buffer, int length);
    // Why the last open failed ("device: reason"); may be left empty by a test's table.
    int (*GetCommError)(char* buffer, int size) = nullptr;
    // Blocks dropped as no reply so far; may be left empty by a test's table.
    int64_t (*GetDroppedBlocks)() = nullptr;
};

// The table in use. Replace fields for tests; RestoreSerialApi() puts the library back.
SerialApi& Serial();
void RestoreSerialApi();
