#pragma once

#include <QWidget>
#include <cstdint>

// Owner of the sending side of the serial channel. A window that is never shown, kept for the
// life of the program.
class TfrmCom232 : public QWidget {
    Q_OBJECT
public:
    static constexpr int SendBufferSize = 129;

    explicit TfrmCom232(QWidget* parent = nullptr);

    // Asks the library to open the port; on success raises RTS and then DTR. Keeps no state:
    // the caller records the outcome. Note the library takes parity third.
    bool OpenPort(int port, int baud, int dataBits, int stopBits, int parity);

    // Copies the frame into SendBuffer and writes it through the library, whether or not a port
    // is open. A frame longer than SendBuffer is refused whole (nothing written, false).
    bool WriteFrame(const std::uint8_t* bytes, std::uint16_t length);

    // Why the last failed open failed, as the library tells it ("/dev/ttyS0: Permission
    // denied"), and on a line of its own what to do about it where that is plain; empty when it
    // cannot say.
    QString LastOpenError() const;

    // The library's result of the last open (a SerlynxOpenResult).
    int LastOpenResult() const { return lastOpenResult_; }

    std::int32_t SendLength = 0;
    std::uint8_t SendBuffer[SendBufferSize] = {};

private:
    int lastOpenResult_ = 0;
};

extern TfrmCom232* frmCom232;
