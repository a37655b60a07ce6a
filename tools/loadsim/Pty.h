#pragma once

#include <string>

namespace loadsim {

// A pseudo-terminal pair in raw mode. The simulator talks on the master side; the slave side
// is the "serial port" the program opens. The simulator keeps a descriptor of the slave open
// itself, so that the master never sees a hang-up while no client has the device open (the
// program may close and reopen it at will); that descriptor is never read.
class Pty {
public:
    Pty() = default;
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // False with *error set when the pair cannot be made.
    bool open(std::string* error);
    void close();

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    // Bytes written by the master that the client has not read yet (-1 when unknown).
    int unreadBySlave() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

} // namespace loadsim
