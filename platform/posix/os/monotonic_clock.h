/*
 * The monotonic clock, for deadlines and intervals (never for a date): it
 * goes on at the same pace whatever is done to the system's time.
 */
#ifndef BATKIT_POSIX_MONOTONIC_CLOCK_H
#define BATKIT_POSIX_MONOTONIC_CLOCK_H

#include <chrono>

namespace batkit {

inline long long now_us()
{
	const auto since = std::chrono::steady_clock::now().time_since_epoch();
	return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
}

inline long long now_ms()
{
	return now_us() / 1000;
}

} // namespace batkit

#endif
