#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace platform {

// What went wrong, as the layers that fail at run time (the lab store, the broker, the lab
// station, the serial library's face) hand it up: what was being done, why it failed in the other
// side's words, what the user can do about it, and whether the same call is worth making again as
// it stands (an outage) or needs a change first (a wrong password, a bad setting). Front ends tell
// it their way: a box, one stderr line, a JSON field; layers below never show it.
struct Problem {
    QString what;       // "connect to the lab store at db1:5432/lab"
    QString why;        // "connection refused"
    QString todo;       // "check [lab] central in the settings file"; may be empty
    bool retry = false; // true: try again later unchanged; false: something must change first

    // One line for stderr and logs: "what: why (todo)"; the parts that are empty are left out.
    QString Text() const;

    // A problem that is worth retrying (an outage, a timeout).
    static Problem Transient(QString what, QString why, QString todo = {});
    // A problem that needs a change before the call can succeed.
    static Problem Fault(QString what, QString why, QString todo = {});
};

// "what: why" (or the one of them that is set): the line the front ends say for a problem whose
// why already tells what is wanted; the todo is for a front end that shows it apart.
QString Line(const Problem& problem);

// A value or the problem that kept it from being made. No exceptions cross a folder's face: the
// layers above test ok() and read problem().
template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Problem problem) : v_(std::in_place_index<1>, std::move(problem)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T* operator->() const { return &std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const T& operator*() const { return value(); }

    const Problem& problem() const { return std::get<1>(v_); }

private:
    std::variant<T, Problem> v_;
};

// Done or the problem; for calls that make no value.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Problem problem) : problem_(std::move(problem)) {}

    bool ok() const { return !problem_; }
    explicit operator bool() const { return ok(); }
    const Problem& problem() const { return *problem_; }

private:
    std::optional<Problem> problem_;
};

using Status = Result<void>;

inline Status Done() {
    return {};
}

} // namespace platform
