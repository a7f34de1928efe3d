// The inner engine of the completion on one pyramid level: the nearest-neighbour field of the
// pixels whose patch touches the hole, improved by randomised PatchMatch passes, and the
// weighted vote that re-synthesises the hole from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace corvanthel_algo::inpaint {

// A patch centre.
struct Match {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

// SplitMix64: the state advances by the golden gamma, the output is the state finalised.
inline constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ull;
[[nodiscard]] inline std::uint64_t splitmix_finalise(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
[[nodiscard]] inline std::uint64_t splitmix_next(std::uint64_t& state) {
  state += kGolden;
  return splitmix_finalise(state);
}

// One level's solver. It borrows the level's working image (written only by the vote), its
// masks and the field it improves; it lives for one level.
struct Solver {
  std::span<const std::uint8_t> valid;   // source positions: whole patch inside, no hole pixel
  std::span<const Match> sources;        // every source position, row-major
  std::span<const std::uint8_t> target;  // the patch window (clipped) holds a hole pixel
  std::span<float> image;
  std::span<const std::uint8_t> hole;
  std::function<bool()> cancel;
  std::size_t width = 0, height = 0, channels = 0;
  std::int32_t radius = 1;

  // Mean squared difference per value between the patch at target pixel (ax, ay), clipped to
  // the level, and the patch at source position (bx, by); +inf as soon as it cannot beat
  // `best`, or when nothing was compared.
  [[nodiscard]] float dist(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by,
                           float best) const;
  // Recomputes the distance of every target pixel from its match; false when the cancel query,
  // asked every 32 rows, stopped it.
  [[nodiscard]] bool refresh(std::span<const Match> field, std::span<float> distances) const;
  // One pass over 16-row chunks (in parallel from 16384 pixels): propagation from the previous
  // pixel and row of the chunk in the pass's direction, then a random search at radii
  // `search_radius`, its half, … 1.
  void patchmatch(std::span<Match> field, std::span<float> distances, std::uint64_t seed,
                  std::uint64_t pass, bool reverse, std::int32_t search_radius) const;
  // Rewrites every hole pixel as the weighted mean of what the covering patches' matches say it
  // should be.
  void vote(std::span<const Match> field, std::span<const float> distances) const;

  [[nodiscard]] bool is_source(std::int32_t x, std::int32_t y) const {
    return x >= 0 && y >= 0 && std::size_t(x) < width && std::size_t(y) < height &&
           valid[std::size_t(y) * width + std::size_t(x)];
  }
};

}  // namespace corvanthel_algo::inpaint
