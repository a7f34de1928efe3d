// The defaults of cancellable long operations: a cancel query that never cancels, a progress
// callback that ignores progress, and the error a cancelled operation returns.
#pragma once

namespace corvanthel_base::interrupt {

// A cancel query that always answers false.
[[nodiscard]] inline bool never() { return false; }

// A progress callback (fraction 0..1) that does nothing.
inline void ignore(float /*fraction*/) {}

// Returned by a cancellable operation whose cancel query answered true. Carries no text:
// callers turn it into their own cancelled error.
struct Cancelled {
  friend constexpr bool operator==(const Cancelled&, const Cancelled&) = default;
};

}  // namespace corvanthel_base::interrupt
