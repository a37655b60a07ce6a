#pragma once

#include <optional>
#include <utility>

namespace platform {

// Tells whether a value is news: a state said once per change (reachable or not, logging or
// not), not at every look that finds it unchanged.
template <typename T> class OncePerChange {
public:
    // Without a value, the first one passed is news; with one, only a value other than it.
    OncePerChange() = default;
    explicit OncePerChange(T said) : said_(std::move(said)) {}

    // True when value differs from the one said last, which it then becomes.
    bool Changed(const T& value) {
        if (said_ && *said_ == value) return false;
        said_ = value;
        return true;
    }
    const std::optional<T>& Said() const { return said_; }

private:
    std::optional<T> said_;
};

} // namespace platform
