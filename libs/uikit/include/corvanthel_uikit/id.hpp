// Widget identities: 64-bit hashes of a path of names and numbers. The same path gives the same
// id in every frame, which is what keys interaction state and per-id memory across frames.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvanthel_uikit {

class Id {
 public:
  constexpr Id() = default;
  // The id of a root name (FNV-1a of its bytes, mixed).
  static constexpr Id from(std::string_view name) {
    return Id(mix(fnv(name, 0xcbf29ce484222325ull)));
  }
  // A child id: this id combined with a name or a number.
  [[nodiscard]] constexpr Id with(std::string_view name) const {
    return Id(mix(fnv(name, value_ ^ 0x9e3779b97f4a7c15ull)));
  }
  [[nodiscard]] constexpr Id with(std::uint64_t n) const {
    return Id(mix(value_ ^ mix(n + 0x632be59bd9b4e019ull)));
  }
  [[nodiscard]] constexpr Id with(int n) const { return with(std::uint64_t(std::int64_t(n))); }
  [[nodiscard]] constexpr Id with(Id other) const { return with(other.value_); }
  [[nodiscard]] constexpr std::uint64_t value() const { return value_; }
  [[nodiscard]] constexpr bool is_null() const { return value_ == 0; }
  static constexpr Id null() { return Id(); }
  friend constexpr bool operator==(Id, Id) = default;
  friend constexpr auto operator<=>(Id, Id) = default;

 private:
  constexpr explicit Id(std::uint64_t v) : value_(v == 0 ? 1 : v) {}
  static constexpr std::uint64_t fnv(std::string_view s, std::uint64_t h) {
    for (char c : s) {
      h ^= std::uint8_t(c);
      h *= 0x100000001b3ull;
    }
    return h;
  }
  // SplitMix64's finaliser: spreads nearby inputs over the whole range.
  static constexpr std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  std::uint64_t value_ = 0;
};

struct IdHash {
  std::size_t operator()(Id id) const { return std::size_t(id.value()); }
};

}  // namespace corvanthel_uikit
