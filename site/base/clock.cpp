/*
 * Builds the real clock from two stateless functions; steady time ignores changes to the system's
 * wall clock.
 */
#include "site/base/clock.h"

#include <thread>

namespace site {

Clock Clock::real() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::chrono::steady_clock::duration duration) {
                std::this_thread::sleep_for(duration);
            }};
}

} // namespace site
