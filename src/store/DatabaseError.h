#pragma once

#include "platform/Exception.h"

// An error reported by the database: its text is the database's own message. It never carries
// the database password, so it can be shown or logged as it is.
class EDatabaseError : public Exception {
public:
    explicit EDatabaseError(QString message, int code = 0);
    // The database's result code (0 for errors found before the database was asked).
    int Code() const { return code_; }

private:
    int code_;
};
