/*
 * Derives an optical kerning value for two glyphs from the white space between their outlines.
 * Flatten turns an outline into straight segments, profile_of_segments reads the side bearings off
 * them band by band, and measure sums the facing bearings of two profiles into a smallest gap and
 * a mean excess. Cache::pair runs these steps and compares the pair with a reference letter set
 * beside itself in the same face. Results are cached under instance_key, so the variation
 * coordinates have to be on the face before a glyph is measured.
 */
#include "corvanthel_text/optical.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_base/siphash.hpp"
#include "ft.hpp"

namespace corvanthel_text::optical {

// The middle of a band in em: band 0 gives about -0.237 and band 47 about 0.987.
// profile_of_segments repeats this formula, and the two have to agree or used_band would judge
// other heights than were measured.
float band_centre(std::size_t k) { return (static_cast<float>(k) + 0.5f) * 1.25f / 48.0f - 0.25f; }

// ---------------------------------------------------------------------------------------------
// Flatten

void Flatten::move_to(float x, float y) { start_ = current_ = {x, y}; }

void Flatten::line_to(float x, float y) {
  segments_.push_back({current_[0], current_[1], x, y});
  current_ = {x, y};
}

void Flatten::quad_to(float cx, float cy, float x, float y) {
  // Copied because line_to moves current_ at each step. The last step has t = 1 and u = 0, so it
  // lands exactly on the end point, as the exact comparison in close() needs.
  const std::array<float, 2> p0 = current_;
  for (int i = 1; i <= 8; ++i) {
    const float t = static_cast<float>(i) / 8.0f;
    const float u = 1.0f - t;
    line_to(u * u * p0[0] + 2 * t * u * cx + t * t * x, u * u * p0[1] + 2 * t * u * cy + t * t * y);
  }
}

void Flatten::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  const std::array<float, 2> p0 = current_;
  for (int i = 1; i <= 12; ++i) {
    const float t = static_cast<float>(i) / 12.0f;
    const float u = 1.0f - t;
    line_to(u * u * u * p0[0] + 3 * t * u * u * c1x + 3 * t * t * u * c2x + t * t * t * x,
            u * u * u * p0[1] + 3 * t * u * u * c1y + 3 * t * t * u * c2y + t * t * t * y);
  }
}

void Flatten::close() {
  if (current_ != start_) line_to(start_[0], start_[1]);
}

// ---------------------------------------------------------------------------------------------
// Measuring

Profile profile_of_segments(std::span<const std::array<float, 4>> segments, float upem,
                            float advance) {
  Profile p;
  p.advance = advance;
  for (std::size_t k = 0; k < kBands; ++k) {
    const float y = ((static_cast<float>(k) + 0.5f) * 1.25f / 48.0f - 0.25f) * upem;
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (const auto& [x0, y0, x1, y1] : segments) {
      // Half-open in y, so a corner between two rising segments counts once, and a horizontal
      // segment never passes, which keeps the division below from dividing by zero.
      if (!((y0 <= y && y < y1) || (y1 <= y && y < y0))) continue;
      const float x = x0 + ((y - y0) * (x1 - x0)) / (y1 - y0);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    if (std::isfinite(lo) && std::isfinite(hi)) {
      p.left[k] = lo / upem;
      p.right[k] = advance - hi / upem;
    }
  }
  return p;
}

namespace {

bool used_band(std::size_t k) {
  const float c = band_centre(k);
  return c >= -0.1f && c <= 1.0f;
}

// Returns the smallest gap and the mean excess over it, each excess capped at 0.04 so that one
// wide band cannot dominate. Gaps of 0.10, 0.12 and 0.20 give 0.10 and (0 + 0.02 + 0.04) / 3 =
// 0.02.
std::optional<std::pair<float, float>> measure_gaps(const std::vector<float>& gaps) {
  if (gaps.empty()) return std::nullopt;
  const float m = *std::min_element(gaps.begin(), gaps.end());
  float sum = 0.0f;
  for (float g : gaps) sum += std::min(g - m, 0.04f);
  return std::pair{m, sum / static_cast<float>(gaps.size())};
}

std::optional<Profile> profile(FT_Face face, std::uint32_t glyph) {
  const float upem = face->units_per_EM;
  if (upem == 0.0f) return std::nullopt;
  Flatten flat;
  if (!ft::draw_glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP, flat))
    return std::nullopt;
  const float advance = static_cast<float>(face->glyph->advance.x) / upem;
  return profile_of_segments(flat.segments(), upem, advance);
}

std::optional<Profile> get(Cache& cache, std::uint64_t key, FT_Face face, std::uint32_t glyph) {
  // Past the limit the whole map is dropped, so the profile is returned by value: the second
  // lookup of a pair may clear the first. A failed profile is stored too and not tried again.
  if (cache.profiles_.size() > kMaxProfiles) cache.profiles_.clear();
  const auto k = std::pair{key, glyph};
  auto it = cache.profiles_.find(k);
  if (it == cache.profiles_.end()) it = cache.profiles_.emplace(k, profile(face, glyph)).first;
  return it->second;
}

}  // namespace

std::optional<std::pair<float, float>> measure(const Profile& left, const Profile& right) {
  std::vector<float> gaps;
  for (std::size_t k = 0; k < kBands; ++k)
    if (used_band(k) && left.right[k] && right.left[k])
      gaps.push_back(*left.right[k] + *right.left[k]);
  return measure_gaps(gaps);
}

// Thousandths of an em, from the pair's gap and excess (m, e) and the reference's (mr, er). With m
// 0.05, mr 0.10 and equal excesses, 0.02692 - 0.0033 - 0.00806 gives about 15.6.
float adjustment(float m, float e, float mr, float er) {
  const float a = (mr - m) * 0.5384f + (-0.0033f);
  const float b = (er - e) * 0.5526f;
  const float d = (std::min(mr, 0.1f) - std::min(m, 0.1f)) * (-0.1612f);
  const float v = (a + b + d) * 1000.0f;
  // Tested before the clamp, which would let a NaN through and turn an infinity into a limit.
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, -200.0f, 400.0f);
}

std::uint64_t instance_key(std::uint64_t font_key, std::uint32_t face_index,
                           std::span<const std::int16_t> coords) {
  corvanthel_base::SipHasher h(0, 0, 1, 3);
  h.write_u64_le(font_key);
  const std::uint8_t index[4] = {
      static_cast<std::uint8_t>(face_index), static_cast<std::uint8_t>(face_index >> 8),
      static_cast<std::uint8_t>(face_index >> 16), static_cast<std::uint8_t>(face_index >> 24)};
  h.write(index);
  for (std::int16_t c : coords) {
    const auto u = static_cast<std::uint16_t>(c);
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)};
    h.write(b);
  }
  return h.finish();
}

std::optional<float> Cache::pair(std::uint64_t font_key, std::span<const std::uint8_t> data,
                                 std::uint32_t face_index, std::span<const std::int16_t> coords,
                                 std::uint32_t left, std::uint32_t right) {
  std::optional<ft::Face> face = ft::Face::open(data, face_index);
  if (!face) return std::nullopt;
  if (!coords.empty()) (void)ft::set_coords(face->get(), coords);
  const std::uint64_t key = instance_key(font_key, face_index, coords);
  const std::optional<Profile> l = get(*this, key, face->get(), left);
  const std::optional<Profile> r = get(*this, key, face->get(), right);
  if (!l || !r) return std::nullopt;
  const auto pm = measure(*l, *r);
  if (!pm) return std::nullopt;

  auto ref = references_.find(key);
  if (ref == references_.end()) {
    std::optional<std::pair<float, float>> found;
    const bool has_cmap = ft::table(face->get(), FT_MAKE_TAG('c', 'm', 'a', 'p')).size() >= 4;
    for (char32_t c : {U'o', U'O', U'n', U'H'}) {
      if (!has_cmap) break;
      const FT_UInt g = FT_Get_Char_Index(face->get(), c);
      if (g == 0) continue;
      const std::optional<Profile> p = get(*this, key, face->get(), g);
      if (!p) continue;
      if ((found = measure(*p, *p))) break;
    }
    // An empty result is stored as well, so a face where none of the four letters can be measured
    // is searched only once.
    ref = references_.emplace(key, found).first;
  }
  if (!ref->second) return std::nullopt;
  return adjustment(pm->first, pm->second, ref->second->first, ref->second->second);
}

}  // namespace corvanthel_text::optical
