/*
 * Gives adjustments their copying, comparison, names and debug text, and brings the four bounds of
 * a hue range into one canonical form. An adjustment is one alternative of the variant `kind`, and
 * assigning or printing it goes through that variant. Debug text walks the same mapping as the
 * JSON code, so a member added there appears here too.
 */
#include "corvanthel_doc/adjust.hpp"

#include <cmath>
#include <type_traits>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/variant_assign.hpp"
#include "corvanthel_doc/adjust_mapping.hpp"
#include "debug_text.hpp"

namespace corvanthel_doc::adjust {

namespace {

// x reduced into [0, 360): the remainder of truncated division, plus 360 when negative.
float wrap(float x) {
  float r = std::fmod(x, 360.0f);
  if (r < 0.0f) r += 360.0f;
  return r;
}

float min_f(float a, float b) { return b < a ? b : a; }

}  // namespace

// Unrolls the four angles so that each lies at or past the one before and within 359 degrees of
// the first, then moves all by one shift that puts the middle of the inner pair in [-30, 330).
// {315, 345, 15, 45} unrolls to {315, 345, 375, 405} with middle 360; the shift is 30 - 30 - 360 =
// -360 and the result {-45, -15, 15, 45}.
std::array<float, 4> HueRange::canonical_bounds() const {
  // A NaN or infinity would spread through the sums below, so one such bound replaces all four by
  // the range centred on 0.
  for (float b : bounds)
    if (!std::isfinite(b)) return {-45.0f, -15.0f, 15.0f, 45.0f};
  const float c0 = bounds[0];
  const float cap = c0 + 359.0f;
  const float c1 = min_f(c0 + wrap(bounds[1] - c0), cap);
  const float c2 = min_f(c1 + wrap(bounds[2] - c1), cap);
  const float c3 = min_f(c2 + wrap(bounds[3] - c2), cap);
  const float m = (c1 + c2) * 0.5f;
  const float shift = wrap(m + 30.0f) - 30.0f - m;
  return {c0 + shift, c1 + shift, c2 + shift, c3 + shift};
}

bool operator==(const Adjustment::ColorLookup& a, const Adjustment::ColorLookup& b) {
  // Tables compare by address first and by content only when both sides have one; a missing table
  // equals only another missing one.
  const bool same_lut = a.lut == b.lut || (a.lut && b.lut && *a.lut == *b.lut);
  return a.name == b.name && same_lut && a.size == b.size && a.tetrahedral == b.tetrahedral &&
         a.dither == b.dither;
}

// Without this, a kind whose move can throw would end in std::terminate inside the noexcept moves
// below.
static_assert(std::is_nothrow_move_constructible_v<decltype(Adjustment::kind)> &&
                  std::is_nothrow_move_assignable_v<decltype(Adjustment::kind)>,
              "the adjustments' moves are declared noexcept");

Adjustment::Adjustment(const Adjustment&) = default;
Adjustment::Adjustment(Adjustment&&) noexcept = default;
Adjustment& Adjustment::operator=(const Adjustment& other) {
  corvanthel_base::replace_variant(kind, other.kind);
  return *this;
}
Adjustment& Adjustment::operator=(Adjustment&& other) noexcept {
  corvanthel_base::replace_variant(kind, std::move(other.kind));
  return *this;
}
Adjustment::~Adjustment() = default;

bool operator==(const Adjustment&, const Adjustment&) = default;

std::string_view name(ToneSpace v) { return kToneSpaceNames.name(v); }
std::optional<ToneSpace> parse_tone_space(std::string_view text) {
  return kToneSpaceNames.parse(text);
}
std::string_view kind_name(const Adjustment& v) { return kind_row(v).variant; }

std::string debug_string(ToneSpace v) { return std::string(name(v)); }

namespace {

// A record's debug text: its members in the order its mapping lists them (the walk only reads).
template <typename T>
std::string record_text(std::string_view name, const T& v) {
  detail::Rec r(name);
  detail::RecIO io{r};
  // The mapping takes a mutable reference because the JSON readers fill records through the same
  // overloads.
  mapping(io, const_cast<T&>(v));
  return r.done();
}

}  // namespace

std::string debug_string(const LevelsChannel& v) { return record_text("LevelsChannel", v); }
std::string debug_string(const CurvePoint& v) { return record_text("CurvePoint", v); }
std::string debug_string(const HueRange& v) { return record_text("HueRange", v); }
std::string debug_string(const Adjustment& v) {
  return std::visit([&](const auto& a) { return record_text(kind_name(v), a); }, v.kind);
}

}  // namespace corvanthel_doc::adjust
