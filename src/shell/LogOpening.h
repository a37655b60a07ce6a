#pragma once

#include <exception>
#include <memory>
#include <thread>

class QThread;
class TDataModdulADO;

// The log opened on a thread of its own from the moment this is made: opening derives the log's
// key from its password, slow by design (tens of milliseconds), and the windows can be built
// meanwhile. Take() waits for it and hands it over, living on the thread that made this one.
// Should nobody take it, the thread is still waited for and the log closed.
class LogOpening {
public:
    LogOpening();
    ~LogOpening();
    LogOpening(const LogOpening&) = delete;
    LogOpening& operator=(const LogOpening&) = delete;

    // Raises what opening raised.
    TDataModdulADO* Take();

private:
    QThread* owner_;
    std::unique_ptr<TDataModdulADO> module_;
    std::exception_ptr failure_;
    std::thread thread_;
};
