#pragma once

#include <chrono>
#include <functional>

namespace site {

// The passing of time as Kelmora's time limits count it (a window's click, a wait, a request's
// deadline), so that a test can simulate it instead of sleeping.
struct Clock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::steady_clock::duration)> sleep;

    // std::chrono::steady_clock, and sleeping on this thread.
    static Clock real();
};

} // namespace site
