#pragma once

#include "platform/Exception.h"

#include <QString>
#include <optional>

// The run time's conversion error.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The run time's integer conversion: leading blanks skipped, an optional sign, then decimal
// digits or hexadecimal digits after "$", "0x" or "x" (either case). Anything else, an empty
// text or a value outside 32 bits fails.
std::optional<int> TryStrToInt(const QString& text);

// As TryStrToInt, raising EConvertError "'<text>' is not a valid integer value" on failure.
int StrToInt(const QString& text);
