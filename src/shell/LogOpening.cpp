/*
 * Starts building a TDataModdulADO on a worker thread at construction; Take joins that thread and
 * hands over either the module or the exception that was captured.
 */
#include "shell/LogOpening.h"

#include "store/DataModdulADO.h"

#include <QThread>

LogOpening::LogOpening() : owner_(QThread::currentThread()) {
    thread_ = std::thread([this] {
        try {
            auto* module = new TDataModdulADO(nullptr);
            // The module is moved to the constructing thread, so its Qt thread affinity is already
            // there when it is handed over.
            module->moveToThread(owner_);
            module_.reset(module);
        } catch (...) {
            failure_ = std::current_exception();
        }
    });
}

LogOpening::~LogOpening() {
    if (thread_.joinable()) thread_.join();
}

TDataModdulADO* LogOpening::Take() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return module_.release();
}
