// Whether this build runs under the address sanitizer, whose quarantine holds freed memory back
// from reuse for a while: tests that bound what a piece of work keeps or faults in skip there.
#pragma once

namespace corvanthel_test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace corvanthel_test
