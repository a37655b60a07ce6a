#include "Clock.h"

namespace platform {
namespace {
std::function<QDateTime()>& NowFunction() {
    static std::function<QDateTime()> now;
    return now;
}
} // namespace

QDateTime Now() {
    const auto& now = NowFunction();
    return now ? now() : QDateTime::currentDateTime();
}

void SetNowFunction(std::function<QDateTime()> now) {
    NowFunction() = std::move(now);
}

} // namespace platform
