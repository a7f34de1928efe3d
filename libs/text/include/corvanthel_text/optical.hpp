// Optical kerning: an adjustment between two neighbouring glyphs of one font instance measured
// from their outlines. Each glyph's ink is profiled on 48 horizontal bands from a quarter em
// below the baseline to one em above it; the white space between the pair is compared with the
// white space between two copies of the font's reference letter ("o", else "O", "n", "H").
// Everything is in ems, so the result does not depend on the type size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvanthel_text/outline.hpp"

namespace corvanthel_text::optical {

inline constexpr std::size_t kBands = 48;
// The profile map is emptied when a lookup finds more entries than this.
inline constexpr std::size_t kMaxProfiles = 50000;

// One glyph measured in ems: per band, the distance from the origin to the leftmost ink and
// from the rightmost ink to the advance (both absent where the band meets no ink).
struct Profile {
  std::array<std::optional<float>, kBands> left{};
  std::array<std::optional<float>, kBands> right{};
  float advance = 0.0f;
  friend bool operator==(const Profile&, const Profile&) = default;
};

// The centre of band k, in ems above the baseline.
[[nodiscard]] float band_centre(std::size_t k);

// An outline flattened into straight segments (x0, y0, x1, y1) in font units: 8 pieces per
// quadratic and 12 per cubic.
class Flatten final : public OutlineSink {
 public:
  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float cx, float cy, float x, float y) override;
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override;
  void close() override;
  [[nodiscard]] const std::vector<std::array<float, 4>>& segments() const { return segments_; }

 private:
  std::vector<std::array<float, 4>> segments_;
  std::array<float, 2> start_{};
  std::array<float, 2> current_{};
};

// The profile of flattened segments in font units, for `upem` units per em and `advance` in ems.
[[nodiscard]] Profile profile_of_segments(std::span<const std::array<float, 4>> segments,
                                          float upem, float advance);

// The smallest gap and the mean excess over it (each band's excess capped at 0.04 em) of a pair
// set at its natural advance, over the bands from −0.1 to 1.0 em; nothing when no band has ink
// on both sides.
[[nodiscard]] std::optional<std::pair<float, float>> measure(const Profile& left,
                                                             const Profile& right);
// The adjustment in thousandths of an em for a pair measure (m, e) against the reference
// measure (mr, er): the fixed linear formula, 0 when not finite, clamped to −200 … 400.
[[nodiscard]] float adjustment(float m, float e, float mr, float er);

// The instance key of a font: SipHash-1-3 with zero keys of the font key, face index and
// variation coordinates, little-endian.
[[nodiscard]] std::uint64_t instance_key(std::uint64_t font_key, std::uint32_t face_index,
                                         std::span<const std::int16_t> coords);

// Glyph profiles and reference measurements per font instance; used under the engine's lock.
class Cache {
 public:
  // The adjustment to add to the left glyph's advance, in thousandths of an em (−200 … 400);
  // nothing when the fonts give no optical value. `font_key` is the identity of `data`.
  [[nodiscard]] std::optional<float> pair(std::uint64_t font_key,
                                          std::span<const std::uint8_t> data,
                                          std::uint32_t face_index,
                                          std::span<const std::int16_t> coords, std::uint32_t left,
                                          std::uint32_t right);
  [[nodiscard]] std::size_t profile_count() const { return profiles_.size(); }

  struct KeyHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint32_t>& k) const {
      return static_cast<std::size_t>(k.first ^ (std::uint64_t{k.second} * 0x9E3779B97F4A7C15ull));
    }
  };
  // The stored profiles, keyed by (instance key, glyph id); absent for glyphs without ink.
  std::unordered_map<std::pair<std::uint64_t, std::uint32_t>, std::optional<Profile>, KeyHash>
      profiles_;
  // The reference measure (mr, er) per instance key; absent without a usable reference letter.
  std::unordered_map<std::uint64_t, std::optional<std::pair<float, float>>> references_;
};

}  // namespace corvanthel_text::optical
