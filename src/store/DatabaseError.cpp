/*
 * Passes the message to Exception and keeps the database's result code.
 */
#include "store/DatabaseError.h"

EDatabaseError::EDatabaseError(QString message, int code)
    : Exception(std::move(message)), code_(code) {}
