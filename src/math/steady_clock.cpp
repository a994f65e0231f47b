#include "math/steady_clock.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The start instant, on first use; the initialiser below makes that first use
// happen during static initialisation, before main and before any window exists,
// and a caller from another file's static initialiser still finds it set.
Clock::time_point StartInstant()
{
    static const Clock::time_point start = Clock::now();
    return start;
}
const Clock::time_point kRecordAtStart = StartInstant();

constexpr double kMicrosecondsPerMillisecond = 1000.0;
constexpr double kNanosecondsPerMicrosecond = 1000.0;

} // namespace

double GetTimeMicroseconds()
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - StartInstant());
    return static_cast<double>(elapsed.count()) / kNanosecondsPerMicrosecond;
}

double GetMicrosecondsPerMillisecond()
{
    return kMicrosecondsPerMillisecond;
}
