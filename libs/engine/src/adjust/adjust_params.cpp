// The adjustment parameter form: each kind's command form (declared with its record) walked to
// write the kind's grammar, to read parameters into the record and to write the record back, and
// the readers of the shapes a form names.
#include "adjust/adjust_params.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>
#include <variant>
#include <vector>

#include "adjust/adjust_cmds.hpp"
#include "adjust/adjust_kinds.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/adjust_mapping.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::adjust_params {

namespace {

namespace adj = corvanthel_doc::adjust;
using adj::CurvePoint;
using adj::LevelsChannel;
using adj::ToneSpace;
using corvanthel_color::ColorMode;

// Short form of Result<T>: either the value read or the EngineError that refused it.
// CORVANTHEL_TRY_ASSIGN unwraps one and returns the error from the enclosing function, so a reader
// below stops at its first bad key.
template <typename T>
using R = Result<T>;

using commands::number_of;

// Reads the keys of one parameter object; every error names the reader.
class Reader {
 public:
  // Keeps a reference to the JSON value, not a copy, so that value must outlive the reader and the
  // sub-readers made from it. The name is copied, because it goes into the error messages.
  Reader(std::string name, const json::Value& value) : name_(std::move(name)), value_(value) {}

  [[nodiscard]] EngineError bad(std::string message) const {
    return EngineError::invalid_params(name_, std::move(message));
  }

  // The value under `key`, or null when absent or null.
  [[nodiscard]] const json::Value* get(std::string_view key) const {
    // An explicit null counts as a missing key: {"gamma": null} keeps the current gamma instead of
    // being refused as a non-number.
    const json::Value* v = value_.find(key);
    return v && !v->is_null() ? v : nullptr;
  }
  [[nodiscard]] bool has(std::string_view key) const { return get(key) != nullptr; }

  // A number outside lo..hi is clamped, not refused; only a value of another JSON type is an
  // error. The fallback goes through the same clamp, so a stored value outside the range is pulled
  // in even when the key is absent.
  [[nodiscard]] R<float> num(std::string_view key, float lo, float hi, float fallback) const {
    const json::Value* v = get(key);
    if (!v) return std::clamp(std::isfinite(fallback) ? fallback : lo, lo, hi);
    if (!v->is_number()) return std::unexpected(bad(fmt::format("`{}` must be a number", key)));
    const float f = static_cast<float>(number_of(*v));
    // A number too large for a float becomes infinite here and takes the end on its side, so 1e300
    // gives hi and -1e300 gives lo. NaN fails the comparison with 0 and gives lo.
    return std::isfinite(f) ? std::clamp(f, lo, hi) : (f > 0 ? hi : lo);
  }
  // The declared number, `current` when absent.
  [[nodiscard]] R<float> num(const params::Decl& d, float current) const { return num(d.key, d.lo, d.hi, current); }
  [[nodiscard]] R<bool> boolean(std::string_view key, bool fallback) const {
    const json::Value* v = get(key);
    if (!v) return fallback;
    if (!v->is_bool()) return std::unexpected(bad(fmt::format("`{}` must be true or false", key)));
    return v->as_bool();
  }
  // A sub-reader over the object under `key`; none when absent.
  [[nodiscard]] R<std::optional<Reader>> object(std::string_view key) const {
    const json::Value* v = get(key);
    if (!v) return std::optional<Reader>{};
    if (!v->is_object()) return std::unexpected(bad(fmt::format("`{}` must be an object", key)));
    // The sub-reader keeps the parent's name, so an error in a nested object names the same
    // adjustment but shows only the inner key.
    return std::optional<Reader>(Reader(name_, *v));
  }
  // Exactly N numbers, each clamped to ±1e6 and then to lo..hi; none when absent.
  template <std::size_t N>
  [[nodiscard]] R<std::optional<std::array<float, N>>> numbers(std::string_view key, float lo,
                                                               float hi) const {
    const json::Value* v = get(key);
    if (!v) return std::optional<std::array<float, N>>{};
    // The count must match exactly: a shorter or longer list is refused, not padded or cut.
    if (!v->is_array() || v->as_array().size() != N)
      return std::unexpected(bad(fmt::format("`{}` must be an array of {} numbers", key, N)));
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      const json::Value& e = v->as_array()[i];
      if (!e.is_number()) return std::unexpected(bad(fmt::format("`{}` must be a number", key)));
      // The first clamp happens in double precision, so that the cast to float below can't
      // overflow, whatever lo and hi are.
      const double d = std::clamp(number_of(e), -1e6, 1e6);
      out[i] = std::clamp(static_cast<float>(d), lo, hi);
    }
    return std::optional<std::array<float, N>>(out);
  }
  // A colour: "#rrggbb" (leading "#" any number, 6 or 8 characters, the last two ignored) or an
  // array whose first three entries are numbers 0..1.
  [[nodiscard]] R<std::optional<adj::Rgb>> color(std::string_view key) const {
    const json::Value* v = get(key);
    if (!v) return std::optional<adj::Rgb>{};
    return color_of(key, *v);
  }
  // Split from color() so that gradient stops can pass a colour that has no key of its own; the
  // key then serves only the error text. It yields a colour or an error, never an empty optional,
  // which is why gradient_stops can dereference the result unchecked.
  [[nodiscard]] R<std::optional<adj::Rgb>> color_of(std::string_view key,
                                                    const json::Value& v) const {
    const auto fail = [&] {
      return std::unexpected(
          bad(fmt::format("`{}` must be \"#rrggbb\" or [r, g, b] in 0..1", key)));
    };
    if (v.is_string()) {
      std::string_view t = v.as_string();
      while (!t.empty() && t.front() == '#') t.remove_prefix(1);
      if (t.size() != 6 && t.size() != 8) return fail();
      adj::Rgb out{};
      for (std::size_t i = 0; i < 3; ++i) {
        int byte = 0;
        for (std::size_t k = 0; k < 2; ++k) {
          const char c = t[i * 2 + k];
          int d;
          if (c >= '0' && c <= '9')
            d = c - '0';
          else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
          else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
          else
            return fail();
          // Builds the byte from two hex digits, high digit first. In "#ff8000" the pair "ff"
          // gives 15 * 16 + 15 = 255 and so 1.0, and "80" gives 8 * 16 + 0 = 128 and so about
          // 0.502.
          byte = byte * 16 + d;
        }
        out[i] = static_cast<float>(byte) / 255.0f;
      }
      return std::optional<adj::Rgb>(out);
    }
    // Entries after the third are ignored, so an [r, g, b, a] list is accepted and its alpha
    // dropped.
    if (v.is_array() && v.as_array().size() >= 3) {
      adj::Rgb out{};
      for (std::size_t i = 0; i < 3; ++i) {
        const json::Value& e = v.as_array()[i];
        if (!e.is_number()) return fail();
        const float f = static_cast<float>(number_of(e));
        // Array entries are fractions, not bytes: [255, 128, 0] is not refused but clamps to [1,
        // 1, 0].
        out[i] = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : (f > 0 ? 1.0f : 0.0f);
      }
      return std::optional<adj::Rgb>(out);
    }
    return fail();
  }
  [[nodiscard]] const json::Value& value() const { return value_; }

 private:
  std::string name_;
  const json::Value& value_;
};

// Four ascending hue degrees for each colour range, 60 degrees apart from one range to the next.
// Neighbours overlap: the last two numbers of a row are the first two of the next (15, 45), and
// the last row's 315, 345 are the first row's -45, -15 one turn on. The first row starts below
// zero so that its numbers still ascend across 0. The rows follow the order of kRangeKeys.
constexpr std::array<std::array<float, 4>, 6> kRangeBounds = {{{-45, -15, 15, 45},
                                                               {15, 45, 75, 105},
                                                               {75, 105, 135, 165},
                                                               {135, 165, 195, 225},
                                                               {195, 225, 255, 285},
                                                               {255, 285, 315, 345}}};
constexpr auto& kRangeKeys = adj::kColorRangeKeys;

using params::choice;
using params::Decl;
using params::flag;
using params::number;

// The keys of the shapes a form names, in the order the grammar lists them.
constexpr Decl kLevels[] = {number("inBlack", 0, 253, 0),    number("gamma", 0.01f, 9.99f, 1),
                            number("inWhite", 2, 255, 255),  number("outBlack", 0, 255, 0),
                            number("outWhite", 0, 255, 255), params::json("red"),
                            params::json("green"),           params::json("blue")};
// WriteForm takes "points" from here by its index 0, so it must stay first.
constexpr Decl kCurves[] = {params::json("points"), params::json("red"), params::json("green"),
                            params::json("blue")};
// This and the next two declarations serve both the top level of Hue/Saturation and each colour
// range's object, so changing a limit here changes both.
constexpr Decl kHue = number("hue", -180, 180, 0);
constexpr Decl kSaturation = number("saturation", -100, 100, 0);
constexpr Decl kLightness = number("lightness", -100, 100, 0);
constexpr Decl kColorize = flag("colorize", false);
// Colorize's ranges of the hue and the saturation.
constexpr Decl kColorizedHue = number("hue", 0, 360, 0);
constexpr Decl kColorizedSaturation = number("saturation", 0, 100, 0);
// The keys of one colour range's object: the same shifts and the range's four hue degrees
// (`kRangeLimits`).
constexpr Decl kHueSaturation[] = {kHue,
                                   kSaturation,
                                   kLightness,
                                   kColorize,
                                   params::json(kRangeKeys[0]),
                                   params::json(kRangeKeys[1]),
                                   params::json(kRangeKeys[2]),
                                   params::json(kRangeKeys[3]),
                                   params::json(kRangeKeys[4]),
                                   params::json(kRangeKeys[5])};
// Declared apart from the table because the reader tests for this key by itself when monochrome is
// switched on.
constexpr Decl kMixerGray = params::json("gray");
constexpr Decl kChannelMixer[] = {params::json("red"), params::json("green"), params::json("blue"),
                                  kMixerGray, flag("monochrome", false)};
// The keys of a gradient stop given as an object.
constexpr Decl kStopLocation = params::number("location", 0, 1);
constexpr Decl kStopColor = params::color("color");
using adjust_cmds::kSelectiveKeys;
using adjust_cmds::decls::kColorLookup;
using adjust_cmds::decls::kSelectiveColor;
using adjust_cmds::decls::kSelectiveMethod;

// The key for each channel slot of a tone space. Slots 0 to 2 are per_channel and slot 3 is the
// separate black record. An empty string marks a slot the space doesn't have, and the loops over
// these keys must skip it.
std::array<std::string_view, 4> channel_keys(ToneSpace space) {
  switch (space) {
    case ToneSpace::Cmyk: return {"cyan", "magenta", "yellow", "black"};
    case ToneSpace::Lab: return {"lightness", "a", "b", ""};
    default: return {"red", "green", "blue", ""};
  }
}

// Works out the tone space from the channel keys present, since no parameter states it. The keys
// win over the base's space, and the base's over the document mode. The order of the tests
// matters: one CMYK key decides before the others are looked at.
ToneSpace space_of(const Reader& r, std::optional<ToneSpace> base, ColorMode mode) {
  if (r.has("cyan") || r.has("magenta") || r.has("yellow") || r.has("black"))
    return ToneSpace::Cmyk;
  if (r.has("a") || r.has("b")) return ToneSpace::Lab;
  const bool rgb = r.has("red") || r.has("green") || r.has("blue");
  // "lightness" alone means Lab, but next to "red", "green" or "blue" it doesn't count and the
  // space is RGB.
  if (r.has("lightness")) return rgb ? ToneSpace::Rgb : ToneSpace::Lab;
  if (rgb) return ToneSpace::Rgb;
  if (base) return *base;
  if (mode == ColorMode::Cmyk) return ToneSpace::Cmyk;
  if (mode == ColorMode::Lab) return ToneSpace::Lab;
  return ToneSpace::Rgb;
}

// Reads one channel's levels over `cur`. Parameters run 0..255 while the record holds fractions of
// 1, so the current values are scaled up to serve as fallbacks and the results scaled back at the
// end. Gamma has no scale.
R<LevelsChannel> levels_channel(const Reader& r, const LevelsChannel& cur) {
  // Names the entries of kLevels by position. The number of names must equal the number of entries
  // or this won't compile, but swapping two entries compiles and mixes up the fields. The last
  // three are listed only to complete the binding.
  const auto& [in_black_d, gamma_d, in_white_d, out_black_d, out_white_d, red_d, green_d, blue_d] = kLevels;
  CORVANTHEL_TRY_ASSIGN(auto in_black, r.num(in_black_d, cur.in_black * 255.0f));
  CORVANTHEL_TRY_ASSIGN(auto in_white, r.num(in_white_d, cur.in_white * 255.0f));
  CORVANTHEL_TRY_ASSIGN(auto gamma, r.num(gamma_d, cur.gamma));
  CORVANTHEL_TRY_ASSIGN(auto out_black, r.num(out_black_d, cur.out_black * 255.0f));
  CORVANTHEL_TRY_ASSIGN(auto out_white, r.num(out_white_d, cur.out_white * 255.0f));
  // Keeps the input white at least 2 levels above the input black, so the input span never becomes
  // zero or negative: black 200 with white 150 gives white 202. As the black is at most 253, the
  // result stays within 255.
  in_white = std::max(in_white, in_black + 2.0f);
  return LevelsChannel{in_black / 255.0f, in_white / 255.0f, gamma, out_black / 255.0f,
                       out_white / 255.0f};
}

R<Adjustment> levels(const Reader& r, const Adjustment::Levels* base, ColorMode mode) {
  Adjustment::Levels out = base ? *base : Adjustment::Levels{};
  const ToneSpace space =
      space_of(r, base ? std::optional<ToneSpace>(base->space) : std::nullopt, mode);
  // Channel records of one space mean nothing in another, as slot 0 is red in RGB and cyan in
  // CMYK, so a change of space resets them. The master is kept.
  if (base && base->space != space) {
    out.per_channel = {};
    out.black = {};
  }
  out.space = space;
  // In Lab the top-level keys edit slot 0, the lightness channel, and leave the master alone.
  // WriteForm::levels writes slot 0 at the top level for Lab, so the two directions agree.
  if (space == ToneSpace::Lab) {
    CORVANTHEL_TRY_ASSIGN(auto l, levels_channel(r, out.per_channel[0]));
    out.per_channel[0] = l;
  } else {
    CORVANTHEL_TRY_ASSIGN(auto m, levels_channel(r, out.master));
    out.master = m;
    CORVANTHEL_TRY_ASSIGN(auto gray, r.object("gray"));
    if (gray) {
      // Starts from the master just read, so an object under "gray" overrides the top-level keys
      // it names and keeps the others: {"gamma": 2, "gray": {"inBlack": 10}} sets both on the
      // master.
      CORVANTHEL_TRY_ASSIGN(auto g, levels_channel(*gray, out.master));
      out.master = g;
    }
  }
  const auto keys = channel_keys(space);
  for (std::size_t i = 0; i < 4; ++i) {
    if (keys[i].empty()) continue;
    CORVANTHEL_TRY_ASSIGN(auto sub, r.object(keys[i]));
    if (!sub) continue;
    LevelsChannel& slot = i < 3 ? out.per_channel[i] : out.black;
    // Reads over the slot's present record, so an object with only "gamma" changes only the gamma
    // of that channel. In Lab, "lightness" is applied after the top-level keys and wins over them.
    CORVANTHEL_TRY_ASSIGN(auto c, levels_channel(*sub, slot));
    slot = c;
  }
  if (space != ToneSpace::Cmyk) out.black = {};
  return Adjustment{out};
}

// Turns [input, output] pairs in 0..255 into curve points in 0..1, sorted by input and with
// near-equal inputs merged. Each refusal gives the same message.
R<std::vector<CurvePoint>> parse_curve(const Reader& r, std::string_view key,
                                       const json::Value& v) {
  const auto fail = [&] {
    return std::unexpected(r.bad(
        fmt::format("`{}` must be an array of 2..={} [input, output] pairs in 0..255", key, 19)));
  };
  // Up to 64 raw pairs are let in, because merging can still bring them down to the 19 a curve may
  // hold; that limit is checked after the merge.
  if (!v.is_array() || v.as_array().size() < 2 || v.as_array().size() > 64) return fail();
  std::vector<CurvePoint> pts;
  for (const json::Value& e : v.as_array()) {
    if (!e.is_array() || e.as_array().size() != 2 || !e.as_array()[0].is_number() ||
        !e.as_array()[1].is_number())
      return fail();
    const auto take = [](const json::Value& x) {
      const float f = static_cast<float>(number_of(x));
      return (std::isfinite(f) ? std::clamp(f, 0.0f, 255.0f) : (f > 0 ? 255.0f : 0.0f)) / 255.0f;
    };
    pts.push_back({take(e.as_array()[0]), take(e.as_array()[1])});
  }
  // The sort must be stable, since the merge below keeps the first point of a group: for equal
  // inputs that is the one given first.
  std::stable_sort(pts.begin(), pts.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.input < b.input; });
  // Drops a point whose input is within half a level of the last point kept.
  // [[0,0],[100,50],[100,80],[255,255]] becomes three points, and (100, 50) is the one that stays.
  // [[10,0],[10.3,255]] shrinks to a single point and is refused.
  std::vector<CurvePoint> kept;
  for (const CurvePoint& p : pts)
    if (kept.empty() || std::abs(p.input - kept.back().input) > 0.5f / 255.0f) kept.push_back(p);
  if (kept.size() < 2 || kept.size() > 19) return fail();
  return kept;
}

std::vector<CurvePoint> identity_curve() { return {{0.0f, 0.0f}, {1.0f, 1.0f}}; }

// Reads a whole curve for each key given, unlike Levels, where a channel object may change single
// fields. Without a base each curve starts as the identity, not empty.
R<Adjustment> curves(const Reader& r, const Adjustment::Curves* base, ColorMode mode) {
  Adjustment::Curves out;
  if (base) {
    out = *base;
  } else {
    out.master = identity_curve();
    for (auto& c : out.per_channel) c = identity_curve();
  }
  const ToneSpace space =
      space_of(r, base ? std::optional<ToneSpace>(base->space) : std::nullopt, mode);
  // As in Levels, a change of space resets the channel curves but keeps the master. Black becomes
  // a real identity curve here, and the end of the function clears it again if nothing replaced
  // it.
  if (base && base->space != space) {
    for (auto& c : out.per_channel) c = identity_curve();
    out.black = identity_curve();
  }
  out.space = space;
  const json::Value* points = r.get("points");
  // "gray" is read only when "points" is absent. Errors in either name "points".
  if (!points) points = r.get("gray");
  if (points) {
    CORVANTHEL_TRY_ASSIGN(auto c, parse_curve(r, "points", *points));
    (space == ToneSpace::Lab ? out.per_channel[0] : out.master) = std::move(c);
  }
  const auto keys = channel_keys(space);
  for (std::size_t i = 0; i < 4; ++i) {
    if (keys[i].empty()) continue;
    const json::Value* v = r.get(keys[i]);
    if (!v) continue;
    CORVANTHEL_TRY_ASSIGN(auto c, parse_curve(r, keys[i], *v));
    (i < 3 ? out.per_channel[i] : out.black) = std::move(c);
  }
  // An empty black curve stands for the identity, so a CMYK black left at the identity is stored
  // as empty. curve_arr writes an empty curve back as the two end points, which read in as the
  // identity and are cleared here again.
  if (space != ToneSpace::Cmyk || out.black.size() < 2 || out.black == identity_curve())
    out.black.clear();
  return Adjustment{std::move(out)};
}

R<Adjustment> hue_saturation(const Reader& r, const Adjustment::HueSaturation* base) {
  Adjustment::HueSaturation out;
  if (base) {
    out = *base;
  } else {
    // The hue bounds differ for each range, so they are filled in from the table; a base brings
    // its own.
    for (std::size_t i = 0; i < 6; ++i) out.ranges[i].bounds = kRangeBounds[i];
  }
  // Must be read before the hue and the saturation, because it decides which ranges those two are
  // clamped to.
  CORVANTHEL_TRY_ASSIGN(auto colorize, r.boolean(kColorize.key, out.colorize));
  out.colorize = colorize;
  if (colorize) {
    // Wraps the current hue into 0..360 before it serves as the fallback. A base with hue -30 that
    // is switched to colorize becomes 330; without the wrap the clamp would turn it into 0. A hue
    // given in the parameters is clamped, not wrapped.
    float h = std::fmod(out.hue, 360.0f);
    if (h < 0) h += 360.0f;
    CORVANTHEL_TRY_ASSIGN(auto hue, r.num(kColorizedHue, h));
    CORVANTHEL_TRY_ASSIGN(auto sat, r.num(kColorizedSaturation, out.saturation));
    out.hue = hue;
    out.saturation = sat;
  } else {
    CORVANTHEL_TRY_ASSIGN(auto hue, r.num(kHue, out.hue));
    CORVANTHEL_TRY_ASSIGN(auto sat, r.num(kSaturation, out.saturation));
    out.hue = hue;
    out.saturation = sat;
  }
  CORVANTHEL_TRY_ASSIGN(auto light, r.num(kLightness, out.lightness));
  out.lightness = light;
  for (std::size_t i = 0; i < 6; ++i) {
    CORVANTHEL_TRY_ASSIGN(auto sub, r.object(kRangeKeys[i]));
    if (!sub) continue;
    adj::HueRange& range = out.ranges[i];
    CORVANTHEL_TRY_ASSIGN(auto h, sub->num(kHue, range.hue));
    CORVANTHEL_TRY_ASSIGN(auto s, sub->num(kSaturation, range.saturation));
    CORVANTHEL_TRY_ASSIGN(auto l, sub->num(kLightness, range.lightness));
    // Accepts degrees far outside one turn, as a range may lie across 0; canonical_bounds then
    // settles the form they are stored in.
    CORVANTHEL_TRY_ASSIGN(auto bounds, sub->numbers<4>(kRangeLimits.key, -1e6f, 1e6f));
    range.hue = h;
    range.saturation = s;
    range.lightness = l;
    if (bounds) {
      // canonical_bounds is called on the range itself, so the new bounds have to be stored before
      // the call.
      range.bounds = *bounds;
      range.bounds = range.canonical_bounds();
    }
  }
  return Adjustment{out};
}

R<Adjustment> channel_mixer(const Reader& r, const Adjustment::ChannelMixer* base) {
  Adjustment::ChannelMixer out;
  if (base) {
    out = *base;
  } else {
    // The identity mix: each output channel takes its own input at 100%, and the fourth entry of
    // the row is 0.
    out.matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  }
  // Remembered before the flag is overwritten, so that the step below can tell switching
  // monochrome on from leaving it on.
  const bool was = out.monochrome;
  CORVANTHEL_TRY_ASSIGN(auto mono, r.boolean("monochrome", out.monochrome));
  out.monochrome = mono;
  // Switching monochrome on without a "gray" row puts 40/40/20 into row 0, which doubles as the
  // gray row. When it was already on, the row stays, so an edited mix is not lost. A "red" or
  // "gray" list given in the same call overwrites the preset below.
  if (!was && mono && !params::value_of(r.value(), kMixerGray))
    out.matrix[0] = {0.4f, 0.4f, 0.2f, 0.0f};
  constexpr std::string_view kRows[] = {"red", "green", "blue"};
  for (std::size_t i = 0; i < 3; ++i) {
    CORVANTHEL_TRY_ASSIGN(auto row, r.numbers<4>(kRows[i], -200, 200));
    // Parameters are percentages and the matrix holds factors: 40 is stored as 0.4, and the limits
    // of -200..200 become -2..2.
    if (row)
      for (std::size_t k = 0; k < 4; ++k) out.matrix[i][k] = (*row)[k] / 100.0f;
  }
  // Read after "red" because both write row 0, so "gray" wins when both are given.
  CORVANTHEL_TRY_ASSIGN(auto gray, r.numbers<4>(kMixerGray.key, -200, 200));
  if (gray)
    for (std::size_t k = 0; k < 4; ++k) out.matrix[0][k] = (*gray)[k] / 100.0f;
  // The CMYK data belongs to one exact mix, so it survives only while the matrix and the
  // monochrome flag equal the base's. Sending the same numbers again keeps it; any real change
  // drops it.
  if (!base || out.matrix != base->matrix || out.monochrome != base->monochrome) out.cmyk.reset();
  return Adjustment{out};
}

// Gradient stops under `key`, sorted by location; none when absent.
R<std::optional<std::vector<std::pair<float, adj::Rgb>>>> gradient_stops(const Reader& r,
                                                                         std::string_view key) {
  using Stops = std::vector<std::pair<float, adj::Rgb>>;
  const json::Value* v = r.get(key);
  if (!v) return std::optional<Stops>{};
  const auto fail = [&] {
    return std::unexpected(
        r.bad(fmt::format("`{}` must be an array of 2..=64 [location 0..1, colour] pairs", key)));
  };
  if (!v->is_array() || v->as_array().size() < 2 || v->as_array().size() > 64) return fail();
  Stops stops;
  for (const json::Value& e : v->as_array()) {
    const json::Value* loc = nullptr;
    const json::Value* col = nullptr;
    // A stop is either a pair or an object with the location and colour keys. Another shape leaves
    // both pointers null and is refused below.
    if (e.is_array() && e.as_array().size() == 2) {
      loc = &e.as_array()[0];
      col = &e.as_array()[1];
    } else if (e.is_object()) {
      loc = params::value_of(e, kStopLocation);
      col = params::value_of(e, kStopColor);
    }
    if (!loc || !col || !loc->is_number()) return fail();
    CORVANTHEL_TRY_ASSIGN(auto c, r.color_of(key, *col));
    const float f = static_cast<float>(number_of(*loc));
    stops.emplace_back(std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : (f > 0 ? 1.0f : 0.0f), *c);
  }
  // Stable, so two stops at the same location keep the order given. That order decides which
  // colour lies on which side of a hard edge.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return std::optional<Stops>(std::move(stops));
}

// A single-precision value rounded half away from zero to `decimals` places; null when it is not
// finite.
json::Value rounded(float v, int decimals) {
  // JSON has no infinity or NaN, so such a value is written as null, which the reader takes as an
  // absent key.
  if (!std::isfinite(v)) return json::Value();
  // Only 1, 2 and 3 places are supported; any other count rounds to a whole number. With 2 places,
  // 12.3456 becomes 1234.56, then 1235, then 12.35.
  const float scale = decimals == 3   ? 1000.0f
                      : decimals == 2 ? 100.0f
                      : decimals == 1 ? 10.0f
                                      : 1.0f;
  return json::Value(std::round(v * scale) / scale);
}

json::Value plain(float v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// Multiplies each value by `times` before writing it. A negative `decimals` means no rounding.
json::Value numbers(std::span<const float> values, float times = 1.0f, int decimals = -1) {
  json::Array out;
  for (const float v : values)
    out.push_back(decimals < 0 ? plain(v * times) : rounded(v * times, decimals));
  return json::Value(std::move(out));
}

// "#rrggbb", each channel clamped to 0..1.
json::Value hex_color(const adj::Rgb& c) {
  const auto byte = [](float v) {
    const float x = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    // Rounds to the nearest byte, so 0.5 gives 127.5, then 128 and "80". Bytes read from a
    // "#rrggbb" string come back as the same string.
    return std::min(255, static_cast<int>(std::round(x * 255.0f)));
  };
  return json::Value(fmt::format("#{:02x}{:02x}{:02x}", byte(c[0]), byte(c[1]), byte(c[2])));
}

// Replaces the value when the key is already there, so the last write of a key wins.
void put(json::Object& o, std::string_view key, json::Value v) {
  o.insert_or_assign(std::string(key), std::move(v));
}
void put(json::Object& o, const Decl& d, json::Value v) { put(o, d.key, std::move(v)); }

// ---- The walks of a command form ---------------------------------------------------------------

// Writes the grammar's declarations: each key of the form as the grammar lists it.
class DeclForm {
 public:
  // Where the declarations' word lists live for the life of the program.
  explicit DeclForm(std::deque<std::vector<std::string_view>>& words) : words_(words) {}

  // DeclForm, ReadForm and WriteForm offer the same method names, and a kind's command_form calls
  // them without knowing which walk is running. A new method is therefore needed in all three.
  // This walk uses the keys and limits and leaves the record's fields alone.
  void note(std::string_view text) { note_ = text; }
  void number(std::string_view key, float&, const adj::FormNumber& n) {
    decls_.push_back(params::number(key, n.lo, n.hi, n.fallback));
  }
  void count(std::string_view key, std::uint32_t&, const adj::FormNumber& n) {
    decls_.push_back(params::number(key, n.lo, n.hi, n.fallback));
  }
  void flag(std::string_view key, bool&, bool fallback) {
    decls_.push_back(params::flag(key, fallback));
  }
  template <std::size_t N>
  void numbers(std::string_view key, std::array<float, N>&, float, float) {
    decls_.push_back(params::json(key));
  }
  // One optional colour in the record is two parameters: a flag saying whether it is there and the
  // colour itself.
  void tinted(std::string_view flag_key, std::string_view color_key, std::optional<adj::Rgb>&,
              const adj::Rgb&) {
    decls_.push_back(params::flag(flag_key, false));
    decls_.push_back(params::color(color_key));
  }
  template <std::size_t N>
  void preset_color(std::string_view choice_key, std::string_view color_key, adj::Rgb&,
                    const std::array<adj::PhotoFilterPreset, N>& presets) {
    // The id list has to outlive this walk, as the declaration refers to it. A deque doesn't move
    // its elements when it grows at the end, so lists added by later kinds leave earlier ones in
    // place; a vector of lists could relocate them.
    std::vector<std::string_view>& ids = words_.emplace_back();
    for (const adj::PhotoFilterPreset& p : presets) ids.push_back(p.id);
    decls_.push_back(choice(choice_key, ids));
    decls_.push_back(params::color(color_key));
  }
  void stops(std::string_view key, auto&, auto&) { decls_.push_back(params::json(key)); }
  // Does nothing here or in WriteForm: the step is work on a record just read, and only ReadForm
  // runs it.
  template <typename F>
  void settle(F&&) {}

  void levels(Adjustment::Levels&) { shape(kLevels); }
  void curves(Adjustment::Curves&) { shape(kCurves); }
  void hue_saturation(Adjustment::HueSaturation&) { shape(kHueSaturation); }
  void channel_mixer(Adjustment::ChannelMixer&) { shape(kChannelMixer); }
  void selective_color(Adjustment::SelectiveColor&) { shape(kSelectiveColor); }
  void color_lookup(Adjustment::ColorLookup&) { shape(kColorLookup); }

  struct Made {
    std::vector<Decl> decls;
    std::string_view note;
  };
  // Callable only on an expiring walker, since it moves the declarations out and leaves nothing to
  // use afterwards.
  [[nodiscard]] Made done() && { return {std::move(decls_), note_}; }

 private:
  void shape(std::span<const Decl> decls) {
    decls_.insert(decls_.end(), decls.begin(), decls.end());
  }

  std::deque<std::vector<std::string_view>>& words_;
  std::vector<Decl> decls_;
  std::string_view note_;
};

// Reads parameters into the record: a key left out keeps the record's value when it is the base
// being edited, else takes the form's default. The first refusal stops the walk.
class ReadForm {
 public:
  // `based` tells whether the record being filled is a copy of an existing adjustment, and so
  // whether absent keys fall back to its fields or to the form's defaults.
  ReadForm(const Reader& r, bool based, ColorMode mode) : r_(r), based_(based), mode_(mode) {}

  void note(std::string_view) {}
  void number(std::string_view key, float& field, const adj::FormNumber& n) {
    if (error_) return;
    // A form may accept a lower value than its grammar shows; the lower of the two limits is used
    // for reading.
    const float lo = n.read_lo ? std::min(*n.read_lo, n.lo) : n.lo;
    // The parameter is the field times `scale`. With a scale of 100, a stored 0.25 is offered as
    // the fallback 25, and a given 30 is stored as 0.3. Rounding to whole numbers happens in
    // parameter units, before the division.
    take(r_.num(key, lo, n.hi, based_ ? field * n.scale : n.fallback),
         [&](float v) { field = (n.whole ? std::round(v) : v) / n.scale; });
  }
  void count(std::string_view key, std::uint32_t& field, const adj::FormNumber& n) {
    if (error_) return;
    take(r_.num(key, n.lo, n.hi, based_ ? static_cast<float>(field) : n.fallback),
         [&](float v) { field = static_cast<std::uint32_t>(std::round(v)); });
  }
  void flag(std::string_view key, bool& field, bool fallback) {
    if (error_) return;
    take(r_.boolean(key, based_ ? field : fallback), [&](bool v) { field = v; });
  }
  // The record's values are kept within the range, a value that is not finite read as 0.
  template <std::size_t N>
  void numbers(std::string_view key, std::array<float, N>& field, float lo, float hi) {
    if (error_) return;
    // Done before the read, so the stored values are brought into range even when the key is
    // absent.
    for (float& v : field) v = std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f;
    take(r_.numbers<N>(key, lo, hi), [&](const auto& given) {
      if (given) field = *given;
    });
  }
  // A colour shown when a flag is set: the colour under `color_key` (else the record's, else
  // `fallback`), kept when the flag under `flag_key` is set.
  void tinted(std::string_view flag_key, std::string_view color_key, std::optional<adj::Rgb>& field,
              const adj::Rgb& fallback) {
    if (error_) return;
    // The colour is worked out before the flag is known. If the flag ends up unset the colour is
    // dropped, so giving only a colour to a record without one doesn't switch it on.
    adj::Rgb color = based_ && field ? *field : fallback;
    take(r_.color(color_key), [&](const auto& given) {
      if (given) color = *given;
    });
    // Checked again because the colour read may have just failed; a second failure would otherwise
    // replace the first error.
    if (error_) return;
    take(r_.boolean(flag_key, based_ && field.has_value()),
         [&](bool on) { field = on ? std::optional<adj::Rgb>(color) : std::nullopt; });
  }
  // A colour named by a preset's id under `choice_key`, or given under `color_key` (which wins).
  template <std::size_t N>
  void preset_color(std::string_view choice_key, std::string_view color_key, adj::Rgb& field,
                    const std::array<adj::PhotoFilterPreset, N>& presets) {
    if (error_) return;
    const auto rgb = [](const adj::PhotoFilterPreset& p) {
      return adj::Rgb{p.bytes[0] / 255.0f, p.bytes[1] / 255.0f, p.bytes[2] / 255.0f};
    };
    // Without a base the first preset is the default, so the order of the preset table matters.
    if (!based_) field = rgb(presets[0]);
    if (const json::Value* f = r_.get(choice_key)) {
      if (!f->is_string()) return fail(r_.bad(fmt::format("`{}` must be a preset id", choice_key)));
      // An unknown id is refused even when a valid colour is given too, because the choice is
      // checked before the colour is read.
      const auto it = std::ranges::find(presets, f->as_string(), &adj::PhotoFilterPreset::id);
      if (it == presets.end())
        return fail(r_.bad(fmt::format("unknown {} `{}`", choice_key, f->as_string())));
      field = rgb(*it);
    }
    take(r_.color(color_key), [&](const auto& given) {
      if (given) field = *given;
    });
  }
  // Gradient stops; the ink stops kept with them only while they are the base's.
  void stops(std::string_view key, std::vector<std::pair<float, adj::Rgb>>& field,
             std::vector<std::pair<float, std::array<float, 4>>>& ink) {
    if (error_) return;
    // The default gradient runs from black at 0 to white at 1.
    if (!based_) field = {{0.0f, {0, 0, 0}}, {1.0f, {1, 1, 1}}};
    // Copied before the read so that the result can be compared. Sending the same stops again
    // leaves the ink stops in place; a changed location or colour clears them.
    const auto before = field;
    take(gradient_stops(r_, key), [&](auto& given) {
      if (given) field = std::move(*given);
    });
    if (!based_ || field != before) ink.clear();
  }
  template <typename F>
  void settle(F&& step) {
    if (!error_) step();
  }

  // The qualified name is needed, since the member function hides the free one. The free reader
  // works on its own copy of the base, so a refusal leaves `v` as it was.
  void levels(Adjustment::Levels& v) { shape(adjust_params::levels(r_, base(v), mode_), v); }
  void curves(Adjustment::Curves& v) { shape(adjust_params::curves(r_, base(v), mode_), v); }
  void hue_saturation(Adjustment::HueSaturation& v) {
    shape(adjust_params::hue_saturation(r_, base(v)), v);
  }
  void channel_mixer(Adjustment::ChannelMixer& v) {
    shape(adjust_params::channel_mixer(r_, base(v)), v);
  }
  void selective_color(Adjustment::SelectiveColor& v) {
    shape(R<Adjustment>(adjust_cmds::selective_from_params(r_.value(), base(v))), v);
  }
  void color_lookup(Adjustment::ColorLookup& v) {
    shape(adjust_cmds::lookup_from_params(r_.value(), base(v)), v);
  }

  // The refusal that stopped the walk, if any.
  [[nodiscard]] R<void> done() && {
    if (error_) return std::unexpected(std::move(*error_));
    return {};
  }

 private:
  void fail(EngineError e) { error_ = std::move(e); }
  // Stores a value that was read, or records the refusal. It doesn't look at an earlier error, so
  // each caller has to test error_ first.
  template <typename T, typename F>
  void take(R<T>&& read, F&& store) {
    if (read) {
      store(*read);
    } else {
      fail(std::move(read.error()));
    }
  }
  // The record doubles as the base: a pointer to it when editing, null when starting afresh. The
  // shape readers take null to mean their own defaults.
  template <typename T>
  const T* base(const T& v) const {
    return based_ ? &v : nullptr;
  }
  template <typename T>
  void shape(R<Adjustment>&& read, T& v) {
    // The argument has already been evaluated by now, even after an earlier refusal. Its result is
    // thrown away here, so the first error is the one reported.
    if (error_) return;
    // The reader must return the same kind it was called for; std::get throws on another
    // alternative.
    take(std::move(read), [&](Adjustment& a) { v = std::get<T>(std::move(a.kind)); });
  }

  const Reader& r_;
  bool based_;
  ColorMode mode_;
  std::optional<EngineError> error_;
};

// Writes the record back as the parameters its form reads.
class WriteForm {
 public:
  explicit WriteForm(json::Object& o) : o_(o) {}

  void note(std::string_view) {}
  void number(std::string_view key, float& field, const adj::FormNumber& n) {
    // Multiplies by the same scale that ReadForm divides by, so what is written can be read back
    // in the same units.
    put(o_, key, n.decimals < 0 ? plain(field * n.scale) : rounded(field * n.scale, n.decimals));
  }
  void count(std::string_view key, std::uint32_t& field, const adj::FormNumber&) {
    put(o_, key, json::Value(static_cast<std::uint64_t>(field)));
  }
  void flag(std::string_view key, bool& field, bool) { put(o_, key, json::Value(field)); }
  template <std::size_t N>
  void numbers(std::string_view key, std::array<float, N>& field, float, float) {
    put(o_, key, adjust_params::numbers(field));
  }
  void tinted(std::string_view flag_key, std::string_view color_key, std::optional<adj::Rgb>& field,
              const adj::Rgb& fallback) {
    put(o_, flag_key, json::Value(field.has_value()));
    put(o_, color_key, hex_color(field.value_or(fallback)));
  }
  template <std::size_t N>
  void preset_color(std::string_view, std::string_view color_key, adj::Rgb& field,
                    const std::array<adj::PhotoFilterPreset, N>&) {
    // Writes only the colour, not a preset id. The colour key wins on reading, so this is enough
    // to restore the field.
    put(o_, color_key, hex_color(field));
  }
  void stops(std::string_view key, std::vector<std::pair<float, adj::Rgb>>& field, auto&) {
    json::Array out;
    for (const auto& [at, color] : field) out.push_back(json::Array{plain(at), hex_color(color)});
    put(o_, key, std::move(out));
  }
  template <typename F>
  void settle(F&&) {}

  void levels(Adjustment::Levels& l) {
    // Lab keeps its composite in slot 0, so that record appears twice: at the top level and under
    // "lightness". Both hold the same values, so the order in which they are read makes no
    // difference.
    const LevelsChannel& master = l.space == ToneSpace::Lab ? l.per_channel[0] : l.master;
    json::Value composite = levels_obj(master);
    for (auto& [key, value] : composite.as_object()) o_.insert_or_assign(key, std::move(value));
    // Every channel of the space is written, even an unchanged one. The space itself has no key,
    // and space_of recovers it from these names when the parameters are read back.
    const auto keys = channel_keys(l.space);
    for (std::size_t i = 0; i < 4; ++i)
      if (!keys[i].empty()) put(o_, keys[i], levels_obj(i < 3 ? l.per_channel[i] : l.black));
  }
  void curves(Adjustment::Curves& c) {
    put(o_, kCurves[0], curve_arr(c.space == ToneSpace::Lab ? c.per_channel[0] : c.master));
    const auto keys = channel_keys(c.space);
    for (std::size_t i = 0; i < 4; ++i)
      if (!keys[i].empty()) put(o_, keys[i], curve_arr(i < 3 ? c.per_channel[i] : c.black));
  }
  void hue_saturation(Adjustment::HueSaturation& h) {
    put(o_, kHue, plain(h.hue));
    put(o_, kSaturation, plain(h.saturation));
    put(o_, kLightness, plain(h.lightness));
    put(o_, kColorize, json::Value(h.colorize));
    for (std::size_t i = 0; i < h.ranges.size(); ++i) {
      const adj::HueRange& r = h.ranges[i];
      json::Object range;
      // Hues and shifts are written unrounded here, unlike the Levels and Curves values, so they
      // return without loss.
      put(range, kHue, plain(r.hue));
      put(range, kSaturation, plain(r.saturation));
      put(range, kLightness, plain(r.lightness));
      put(range, kRangeLimits, adjust_params::numbers(r.bounds));
      put(o_, kRangeKeys[i], std::move(range));
    }
  }
  void channel_mixer(Adjustment::ChannelMixer& m) {
    // Relies on the first three entries of kChannelMixer being the rows in matrix order, and on
    // entry 4 below being the monochrome flag.
    for (std::size_t i = 0; i < 3; ++i)
      put(o_, kChannelMixer[i], adjust_params::numbers(m.matrix[i], 100.0f, 1));
    put(o_, kChannelMixer[4], json::Value(m.monochrome));
    // In monochrome row 0 is written under both "red" and "gray". The "gray" key matters: without
    // it, reading the parameters afresh would switch monochrome on and put in the 40/40/20 preset.
    if (m.monochrome) put(o_, kMixerGray, adjust_params::numbers(m.matrix[0], 100.0f, 1));
  }
  void selective_color(Adjustment::SelectiveColor& c) {
    // Index 0 is "relative" and 1 is "absolute", so the order of kMethods carries meaning. The
    // ranges below are likewise matched to kSelectiveKeys by position.
    put(o_, kSelectiveMethod, json::Value(adjust_cmds::kMethods[c.relative ? 0 : 1]));
    for (std::size_t i = 0; i < c.adjustments.size(); ++i)
      put(o_, kSelectiveKeys[i], adjust_params::numbers(c.adjustments[i]));
  }
  void color_lookup(Adjustment::ColorLookup& c) {
    // Only the interpolation and the dither flag are written; the lookup table and where it came
    // from are not part of the result.
    put(o_, adjust_cmds::decls::kLutInterpolation,
        json::Value(adjust_cmds::kInterpolations[c.tetrahedral ? 1 : 0]));
    put(o_, adjust_cmds::decls::kLutDither, json::Value(c.dither));
  }

 private:
  json::Object& o_;
};

// Whether the kind has a command form (the kept kind has none).
template <typename T>
concept HasForm = requires(DeclForm& io, T& v) {
  // Tests whether command_form compiles with DeclForm, and the answer also steers reading and
  // writing. A form that calls something only DeclForm has would pass here and then fail to
  // compile in those walks.
  command_form(io, v);
};

using Kinds = decltype(Adjustment::kind);
constexpr std::size_t kAlternatives = std::variant_size_v<Kinds>;

// Every kind's form, by alternative, written once and kept for the life of the program.
struct Forms {
  // Owned next to the declarations because they refer to these lists; the two must live and die
  // together.
  std::deque<std::vector<std::string_view>> words;
  std::array<std::vector<Decl>, kAlternatives> decls;
  std::array<std::string_view, kAlternatives> notes{};
  std::array<std::string, kAlternatives> grammars;
};

const Forms& forms() {
  // Built on the first call, not at a fixed point of start-up. The command table in
  // adjust_kinds.cpp asks for grammars while it is itself being initialised, and a function-local
  // static is ready whenever that happens. Initialisation runs once, even with several threads.
  static const Forms made = [] {
    Forms out;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            using T = std::variant_alternative_t<I, Kinds>;
            // A kind without a form leaves its slots empty, so the arrays can still be indexed by
            // variant alternative.
            if constexpr (HasForm<T>) {
              DeclForm io(out.words);
              // The walk needs a record to refer to, though only its type matters here; DeclForm
              // ignores the values.
              T v{};
              command_form(io, v);
              auto made = std::move(io).done();
              out.decls[I] = std::move(made.decls);
              out.notes[I] = made.note;
              out.grammars[I] = params::grammar(out.decls[I], out.notes[I]);
            }
          }(),
          ...);
    }
    (std::make_index_sequence<kAlternatives>{});
    return out;
  }();
  return made;
}

// Reads the parameters as alternative I: copies the base, lets the form fill the copy, and returns
// it only if no key was refused. The base itself is never changed.
template <std::size_t I>
R<Adjustment> read_kind(const Reader& r, const Adjustment* base, ColorMode mode) {
  using T = std::variant_alternative_t<I, Kinds>;
  if constexpr (HasForm<T>) {
    // A base of another kind counts as no base, so changing kinds starts from the form's defaults
    // and carries nothing over.
    const T* b = base ? std::get_if<T>(&base->kind) : nullptr;
    T v = b ? *b : T{};
    ReadForm io(r, b != nullptr, mode);
    command_form(io, v);
    CORVANTHEL_TRY(std::move(io).done());
    return Adjustment{std::move(v)};
  } else {
    corvanthel_base::panic("the kept adjustment kind has no command form");
  }
}

using ReadKind = R<Adjustment> (*)(const Reader&, const Adjustment*, ColorMode);
// One reader for each variant alternative, in variant order. Kind::alternative indexes this table,
// so the two numberings must stay the same.
constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<ReadKind, sizeof...(I)>{&read_kind<I>...};
}
(std::make_index_sequence<kAlternatives>{});

}  // namespace

Result<Adjustment> from_params(std::string_view kind, const json::Value& params,
                               const Adjustment* base, ColorMode mode) {
  const std::string name = fmt::format("adjustment `{}`", kind);
  if (!params.is_null() && !params.is_object())
    return std::unexpected(EngineError::invalid_params(name, "params must be an object"));
  // A named object, because the reader holds a reference to it for the whole call. It lets null
  // parameters be read as an empty object, which means all defaults, or the base with its values
  // kept.
  const json::Value empty = json::Object{};
  const json::Value& p = params.is_null() ? empty : params;
  const adjust_kinds::Kind* entry = adjust_kinds::find(kind);
  if (!entry)
    return std::unexpected(EngineError::invalid_params(
        "adjustment", fmt::format("unknown adjustment kind `{}`", kind)));
  // The temporary reader lives until the end of this statement, which covers the whole walk that
  // refers to it.
  return kReaders[entry->alternative](Reader(name, p), base, mode);
}

std::string_view grammar(std::string_view kind) {
  const adjust_kinds::Kind* entry = adjust_kinds::find(kind);
  // The view points into the forms kept for the program's life, so callers may store it, as the
  // command table does. An unknown kind gives an empty view.
  return entry ? std::string_view(forms().grammars[entry->alternative]) : std::string_view{};
}

params::Form declared_form(std::string_view kind) {
  const adjust_kinds::Kind* entry = adjust_kinds::find(kind);
  if (!entry) return {};
  const Forms& f = forms();
  return {f.decls[entry->alternative], f.notes[entry->alternative]};
}

// Copies the parameters without the keys that say where or how a command applies, and without keys
// starting with two underscores. Only the top level is filtered; the same names inside a nested
// object stay. Parameters that are not an object give an empty result.
json::Object user_keys(const json::Value& params) {
  json::Object out;
  if (!params.is_object()) return out;
  for (const auto& [key, value] : params.as_object()) {
    if (key == "layer" || key == "channel" || key == "coalesce" || key == "targetChannel" ||
        key.starts_with("__"))
      continue;
    out.insert_or_assign(key, value);
  }
  return out;
}

// The indices follow the order of kLevels, as the binding in levels_channel does. Levels are
// written on the 0..255 scale to two places and gamma to three, so a record that is written and
// read back can differ slightly from the original.
json::Value levels_obj(const LevelsChannel& c) {
  json::Object o;
  put(o, kLevels[0], rounded(c.in_black * 255.0f, 2));
  put(o, kLevels[1], rounded(c.gamma, 3));
  put(o, kLevels[2], rounded(c.in_white * 255.0f, 2));
  put(o, kLevels[3], rounded(c.out_black * 255.0f, 2));
  put(o, kLevels[4], rounded(c.out_white * 255.0f, 2));
  return o;
}

json::Value curve_arr(std::span<const CurvePoint> curve) {
  json::Array out;
  // A curve with fewer than two points is written as the identity, [[0, 0], [255, 255]], which is
  // what an empty black curve stands for.
  if (curve.size() < 2) {
    for (const float v : {0.0f, 255.0f}) out.push_back(json::Array{json::Value(v), json::Value(v)});
    return out;
  }
  for (const CurvePoint& p : curve)
    out.push_back(json::Array{rounded(p.input * 255.0f, 2), rounded(p.output * 255.0f, 2)});
  return out;
}

json::Value to_params(const Adjustment& adjustment) {
  json::Object o;
  std::visit(
      [&]<typename T>(const T& a) {
        if constexpr (HasForm<T>) {
          // The forms take the record by non-const reference because one form serves reading and
          // writing, so a copy is walked. A kind without a form yields an empty object.
          T v = a;
          WriteForm io(o);
          command_form(io, v);
        }
      },
      adjustment.kind);
  return o;
}

// Reads without a base and drops the error text, so an unknown kind and a refused parameter look
// the same to the caller. RGB is only the last resort for the tone space: channel keys in the
// parameters still decide it.
std::optional<Adjustment> adjustment_of(std::string_view kind, const json::Value& params) {
  auto made = from_params(kind, params, nullptr, corvanthel_color::ColorMode::Rgb);
  if (!made) return std::nullopt;
  return std::move(*made);
}

// Reads an empty object and writes the result back, so the defaults come from the same form as
// real parameters. The mode shows in the keys: Levels in CMYK mode lists "cyan" to "black", in RGB
// mode "red", "green" and "blue".
std::optional<json::Value> default_params(std::string_view kind, corvanthel_color::ColorMode mode) {
  auto made = from_params(kind, json::Value(json::Object{}), nullptr, mode);
  if (!made) return std::nullopt;
  return to_params(*made);
}

}  // namespace corvanthel_engine::adjust_params
