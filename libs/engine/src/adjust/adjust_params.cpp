// The adjustment parameter form: one reader per kind over the command grammar's keys.
#include "adjust/adjust_params.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "adjust/adjust_cmds.hpp"
#include "adjust/adjust_kinds.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/try.hpp"
#include "core/param_decl.hpp"
#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine::adjust_params {

namespace {

namespace adj = corvanthel_doc::adjust;
using adj::CurvePoint;
using adj::LevelsChannel;
using adj::ToneSpace;
using corvanthel_color::ColorMode;

template <typename T>
using R = Result<T>;

using commands::number_of;

// Reads the keys of one parameter object; every error names the reader.
class Reader {
 public:
  Reader(std::string name, const json::Value& value) : name_(std::move(name)), value_(value) {}

  [[nodiscard]] EngineError bad(std::string message) const {
    return EngineError::invalid_params(name_, std::move(message));
  }

  // The value under `key`, or null when absent or null.
  [[nodiscard]] const json::Value* get(std::string_view key) const {
    const json::Value* v = value_.find(key);
    return v && !v->is_null() ? v : nullptr;
  }
  [[nodiscard]] bool has(std::string_view key) const { return get(key) != nullptr; }

  [[nodiscard]] R<float> num(std::string_view key, float lo, float hi, float fallback) const {
    const json::Value* v = get(key);
    if (!v) return std::clamp(std::isfinite(fallback) ? fallback : lo, lo, hi);
    if (!v->is_number()) return std::unexpected(bad(fmt::format("`{}` must be a number", key)));
    const float f = static_cast<float>(number_of(*v));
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
    return std::optional<Reader>(Reader(name_, *v));
  }
  // Exactly N numbers, each clamped to ±1e6 and then to lo..hi; none when absent.
  template <std::size_t N>
  [[nodiscard]] R<std::optional<std::array<float, N>>> numbers(std::string_view key, float lo,
                                                               float hi) const {
    const json::Value* v = get(key);
    if (!v) return std::optional<std::array<float, N>>{};
    if (!v->is_array() || v->as_array().size() != N)
      return std::unexpected(bad(fmt::format("`{}` must be an array of {} numbers", key, N)));
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      const json::Value& e = v->as_array()[i];
      if (!e.is_number()) return std::unexpected(bad(fmt::format("`{}` must be a number", key)));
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
          byte = byte * 16 + d;
        }
        out[i] = static_cast<float>(byte) / 255.0f;
      }
      return std::optional<adj::Rgb>(out);
    }
    if (v.is_array() && v.as_array().size() >= 3) {
      adj::Rgb out{};
      for (std::size_t i = 0; i < 3; ++i) {
        const json::Value& e = v.as_array()[i];
        if (!e.is_number()) return fail();
        const float f = static_cast<float>(number_of(e));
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

struct Preset {
  std::string_view id;
  std::array<int, 3> rgb;
};
constexpr Preset kPresets[] = {
    {"warming85", {236, 138, 0}},  {"warmingLBA", {250, 150, 0}}, {"warming81", {235, 177, 19}},
    {"cooling80", {0, 109, 255}},  {"coolingLBB", {0, 93, 255}},  {"cooling82", {0, 181, 255}},
    {"red", {234, 26, 26}},        {"orange", {243, 132, 23}},    {"yellow", {249, 227, 28}},
    {"green", {25, 201, 25}},      {"cyan", {29, 203, 234}},      {"blue", {29, 53, 234}},
    {"violet", {155, 29, 234}},    {"magenta", {227, 24, 227}},   {"sepia", {172, 122, 51}},
    {"deepRed", {255, 0, 0}},      {"deepBlue", {0, 34, 205}},    {"deepEmerald", {0, 140, 0}},
    {"deepYellow", {255, 213, 0}}, {"underwater", {0, 194, 177}},
};

constexpr std::array<std::array<float, 4>, 6> kRangeBounds = {{{-45, -15, 15, 45},
                                                               {15, 45, 75, 105},
                                                               {75, 105, 135, 165},
                                                               {135, 165, 195, 225},
                                                               {195, 225, 255, 285},
                                                               {255, 285, 315, 345}}};
constexpr std::string_view kRangeKeys[] = {"reds",  "yellows", "greens",
                                           "cyans", "blues",   "magentas"};

constexpr auto kPresetNames = [] {
  std::array<std::string_view, std::size(kPresets)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = kPresets[i].id;
  return out;
}();

using params::choice;
using params::Decl;
using params::flag;
using params::number;

// The parameters of each kind, in the order the grammar lists them.
constexpr Decl kBrightnessContrast[] = {number("brightness", -150, 150, 0), number("contrast", -50, 100, 0),
                                        flag("legacy", false)};
constexpr Decl kLevels[] = {number("inBlack", 0, 253, 0),    number("gamma", 0.01f, 9.99f, 1),
                            number("inWhite", 2, 255, 255),  number("outBlack", 0, 255, 0),
                            number("outWhite", 0, 255, 255), params::json("red"),
                            params::json("green"),           params::json("blue")};
constexpr Decl kCurves[] = {params::json("points"), params::json("red"), params::json("green"), params::json("blue")};
constexpr Decl kExposure[] = {number("exposure", -20, 20, 0), number("offset", -0.5f, 0.5f, 0),
                              number("gamma", 0.01f, 9.99f, 1)};
constexpr Decl kVibrance[] = {number("vibrance", -100, 100, 0), number("saturation", -100, 100, 0)};
constexpr Decl kHueSaturation[] = {number("hue", -180, 180, 0),
                                   number("saturation", -100, 100, 0),
                                   number("lightness", -100, 100, 0),
                                   flag("colorize", false),
                                   params::json(kRangeKeys[0]),
                                   params::json(kRangeKeys[1]),
                                   params::json(kRangeKeys[2]),
                                   params::json(kRangeKeys[3]),
                                   params::json(kRangeKeys[4]),
                                   params::json(kRangeKeys[5])};
constexpr Decl kColorBalance[] = {params::json("shadows"), params::json("midtones"), params::json("highlights"),
                                  flag("preserveLuminosity", true)};
constexpr Decl kBlackWhite[] = {number(kRangeKeys[0], -200, 300, 40), number(kRangeKeys[1], -200, 300, 60),
                                number(kRangeKeys[2], -200, 300, 40), number(kRangeKeys[3], -200, 300, 60),
                                number(kRangeKeys[4], -200, 300, 20), number(kRangeKeys[5], -200, 300, 80),
                                flag("tint", false),                  params::color("tintColor")};
constexpr Decl kPhotoFilter[] = {choice("filter", kPresetNames), params::color("color"), number("density", 0, 100, 25),
                                 flag("preserveLuminosity", true)};
constexpr Decl kChannelMixer[] = {params::json("red"), params::json("green"), params::json("blue"),
                                  params::json("gray"), flag("monochrome", false)};
constexpr Decl kPosterize[] = {number("levels", 2, 255, 4)};
constexpr Decl kThreshold[] = {number("level", 1, 255, 128)};
constexpr Decl kGradientMap[] = {params::json("stops"), flag("reverse", false), flag("dither", false)};
using adjust_cmds::kSelectiveKeys;
using adjust_cmds::decls::kColorLookup;
using adjust_cmds::decls::kSelectiveColor;
using adjust_cmds::decls::kSelectiveMethod;

// Each kind's parameters with the note that follows them in its grammar.
// Each form names its kind by the alternative of `Adjustment::kind` that holds it.
struct Form {
  std::size_t alternative;
  std::span<const Decl> decls;
  std::string_view note;
};
using adjust_kinds::alternative;
constexpr Form kForms[] = {
    {alternative<Adjustment::BrightnessContrast>(), kBrightnessContrast, {}},
    {alternative<Adjustment::Levels>(), kLevels,
     R"((top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))"},
    {alternative<Adjustment::Curves>(), kCurves,
     "(curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, "
     "cyan/magenta/yellow/black or lightness/a/b per channel)"},
    {alternative<Adjustment::Exposure>(), kExposure, {}},
    {alternative<Adjustment::Vibrance>(), kVibrance, {}},
    {alternative<Adjustment::HueSaturation>(), kHueSaturation,
     R"((per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))"},
    {alternative<Adjustment::ColorBalance>(), kColorBalance,
     "(each tone [cyan-red, magenta-green, yellow-blue] in -100..100)"},
    {alternative<Adjustment::BlackWhite>(), kBlackWhite, {}},
    {alternative<Adjustment::PhotoFilter>(), kPhotoFilter, {}},
    {alternative<Adjustment::ChannelMixer>(), kChannelMixer,
     "(per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome "
     "mix)"},
    {alternative<Adjustment::Invert>(), {}, {}},
    {alternative<Adjustment::Posterize>(), kPosterize, {}},
    {alternative<Adjustment::Threshold>(), kThreshold, {}},
    {alternative<Adjustment::GradientMap>(), kGradientMap,
     R"((stops [[location 0..1, "#rrggbb"], …], 2..64))"},
    {alternative<Adjustment::SelectiveColor>(), kSelectiveColor,
     "(per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals "
     "blacks)"},
    {alternative<Adjustment::ColorLookup>(), kColorLookup,
     R"((file: .cube/.3dl/.look path; data: file text + "fileName"))"},
};

std::array<std::string_view, 4> channel_keys(ToneSpace space) {
  switch (space) {
    case ToneSpace::Cmyk: return {"cyan", "magenta", "yellow", "black"};
    case ToneSpace::Lab: return {"lightness", "a", "b", ""};
    default: return {"red", "green", "blue", ""};
  }
}

ToneSpace space_of(const Reader& r, std::optional<ToneSpace> base, ColorMode mode) {
  if (r.has("cyan") || r.has("magenta") || r.has("yellow") || r.has("black"))
    return ToneSpace::Cmyk;
  if (r.has("a") || r.has("b")) return ToneSpace::Lab;
  const bool rgb = r.has("red") || r.has("green") || r.has("blue");
  if (r.has("lightness")) return rgb ? ToneSpace::Rgb : ToneSpace::Lab;
  if (rgb) return ToneSpace::Rgb;
  if (base) return *base;
  if (mode == ColorMode::Cmyk) return ToneSpace::Cmyk;
  if (mode == ColorMode::Lab) return ToneSpace::Lab;
  return ToneSpace::Rgb;
}

R<LevelsChannel> levels_channel(const Reader& r, const LevelsChannel& cur) {
  const auto& [in_black_d, gamma_d, in_white_d, out_black_d, out_white_d, red_d, green_d, blue_d] = kLevels;
  CORVANTHEL_TRY_ASSIGN(auto in_black, r.num(in_black_d, cur.in_black * 255.0f));
  CORVANTHEL_TRY_ASSIGN(auto in_white, r.num(in_white_d, cur.in_white * 255.0f));
  CORVANTHEL_TRY_ASSIGN(auto gamma, r.num(gamma_d, cur.gamma));
  CORVANTHEL_TRY_ASSIGN(auto out_black, r.num(out_black_d, cur.out_black * 255.0f));
  CORVANTHEL_TRY_ASSIGN(auto out_white, r.num(out_white_d, cur.out_white * 255.0f));
  in_white = std::max(in_white, in_black + 2.0f);
  return LevelsChannel{in_black / 255.0f, in_white / 255.0f, gamma, out_black / 255.0f,
                       out_white / 255.0f};
}

R<Adjustment> levels(const Reader& r, const Adjustment::Levels* base, ColorMode mode) {
  Adjustment::Levels out = base ? *base : Adjustment::Levels{};
  const ToneSpace space =
      space_of(r, base ? std::optional<ToneSpace>(base->space) : std::nullopt, mode);
  if (base && base->space != space) {
    out.per_channel = {};
    out.black = {};
  }
  out.space = space;
  if (space == ToneSpace::Lab) {
    CORVANTHEL_TRY_ASSIGN(auto l, levels_channel(r, out.per_channel[0]));
    out.per_channel[0] = l;
  } else {
    CORVANTHEL_TRY_ASSIGN(auto m, levels_channel(r, out.master));
    out.master = m;
    CORVANTHEL_TRY_ASSIGN(auto gray, r.object("gray"));
    if (gray) {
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
    CORVANTHEL_TRY_ASSIGN(auto c, levels_channel(*sub, slot));
    slot = c;
  }
  if (space != ToneSpace::Cmyk) out.black = {};
  return Adjustment{out};
}

R<std::vector<CurvePoint>> parse_curve(const Reader& r, std::string_view key,
                                       const json::Value& v) {
  const auto fail = [&] {
    return std::unexpected(r.bad(
        fmt::format("`{}` must be an array of 2..={} [input, output] pairs in 0..255", key, 19)));
  };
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
  std::stable_sort(pts.begin(), pts.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.input < b.input; });
  std::vector<CurvePoint> kept;
  for (const CurvePoint& p : pts)
    if (kept.empty() || std::abs(p.input - kept.back().input) > 0.5f / 255.0f) kept.push_back(p);
  if (kept.size() < 2 || kept.size() > 19) return fail();
  return kept;
}

std::vector<CurvePoint> identity_curve() { return {{0.0f, 0.0f}, {1.0f, 1.0f}}; }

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
  if (base && base->space != space) {
    for (auto& c : out.per_channel) c = identity_curve();
    out.black = identity_curve();
  }
  out.space = space;
  const json::Value* points = r.get("points");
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
  if (space != ToneSpace::Cmyk || out.black.size() < 2 || out.black == identity_curve())
    out.black.clear();
  return Adjustment{std::move(out)};
}

R<Adjustment> hue_saturation(const Reader& r, const Adjustment::HueSaturation* base) {
  Adjustment::HueSaturation out;
  if (base) {
    out = *base;
  } else {
    for (std::size_t i = 0; i < 6; ++i) out.ranges[i].bounds = kRangeBounds[i];
  }
  CORVANTHEL_TRY_ASSIGN(auto colorize, r.boolean("colorize", out.colorize));
  out.colorize = colorize;
  if (colorize) {
    float h = std::fmod(out.hue, 360.0f);
    if (h < 0) h += 360.0f;
    CORVANTHEL_TRY_ASSIGN(auto hue, r.num("hue", 0, 360, h));
    CORVANTHEL_TRY_ASSIGN(auto sat, r.num("saturation", 0, 100, out.saturation));
    out.hue = hue;
    out.saturation = sat;
  } else {
    CORVANTHEL_TRY_ASSIGN(auto hue, r.num("hue", -180, 180, out.hue));
    CORVANTHEL_TRY_ASSIGN(auto sat, r.num("saturation", -100, 100, out.saturation));
    out.hue = hue;
    out.saturation = sat;
  }
  CORVANTHEL_TRY_ASSIGN(auto light, r.num("lightness", -100, 100, out.lightness));
  out.lightness = light;
  for (std::size_t i = 0; i < 6; ++i) {
    CORVANTHEL_TRY_ASSIGN(auto sub, r.object(kRangeKeys[i]));
    if (!sub) continue;
    adj::HueRange& range = out.ranges[i];
    CORVANTHEL_TRY_ASSIGN(auto h, sub->num("hue", -180, 180, range.hue));
    CORVANTHEL_TRY_ASSIGN(auto s, sub->num("saturation", -100, 100, range.saturation));
    CORVANTHEL_TRY_ASSIGN(auto l, sub->num("lightness", -100, 100, range.lightness));
    CORVANTHEL_TRY_ASSIGN(auto bounds, sub->numbers<4>("range", -1e6f, 1e6f));
    range.hue = h;
    range.saturation = s;
    range.lightness = l;
    if (bounds) {
      range.bounds = *bounds;
      range.bounds = range.canonical_bounds();
    }
  }
  return Adjustment{out};
}

R<Adjustment> photo_filter(const Reader& r, const Adjustment::PhotoFilter* base) {
  adj::Rgb color = base ? base->color : adj::Rgb{236.0f / 255.0f, 138.0f / 255.0f, 0.0f};
  if (const json::Value* f = r.get("filter")) {
    if (!f->is_string()) return std::unexpected(r.bad("`filter` must be a preset id"));
    const auto it = std::find_if(std::begin(kPresets), std::end(kPresets),
                                 [&](const Preset& p) { return p.id == f->as_string(); });
    if (it == std::end(kPresets))
      return std::unexpected(r.bad(fmt::format("unknown filter `{}`", f->as_string())));
    color = {it->rgb[0] / 255.0f, it->rgb[1] / 255.0f, it->rgb[2] / 255.0f};
  }
  CORVANTHEL_TRY_ASSIGN(auto given, r.color("color"));
  if (given) color = *given;
  const Decl& density_d = params::find(kPhotoFilter, "density");
  CORVANTHEL_TRY_ASSIGN(auto density, r.num(density_d, base ? base->density * 100.0f : density_d.fallback));
  CORVANTHEL_TRY_ASSIGN(auto preserve,
                        r.boolean("preserveLuminosity", base ? base->preserve_luminosity : true));
  return Adjustment{Adjustment::PhotoFilter{color, density / 100.0f, preserve}};
}

R<Adjustment> channel_mixer(const Reader& r, const Adjustment::ChannelMixer* base) {
  Adjustment::ChannelMixer out;
  if (base) {
    out = *base;
  } else {
    out.matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  }
  const bool was = out.monochrome;
  CORVANTHEL_TRY_ASSIGN(auto mono, r.boolean("monochrome", out.monochrome));
  out.monochrome = mono;
  if (!was && mono && !r.value().find("gray")) out.matrix[0] = {0.4f, 0.4f, 0.2f, 0.0f};
  constexpr std::string_view kRows[] = {"red", "green", "blue"};
  for (std::size_t i = 0; i < 3; ++i) {
    CORVANTHEL_TRY_ASSIGN(auto row, r.numbers<4>(kRows[i], -200, 200));
    if (row)
      for (std::size_t k = 0; k < 4; ++k) out.matrix[i][k] = (*row)[k] / 100.0f;
  }
  CORVANTHEL_TRY_ASSIGN(auto gray, r.numbers<4>("gray", -200, 200));
  if (gray)
    for (std::size_t k = 0; k < 4; ++k) out.matrix[0][k] = (*gray)[k] / 100.0f;
  if (!base || out.matrix != base->matrix || out.monochrome != base->monochrome) out.cmyk.reset();
  return Adjustment{out};
}

R<Adjustment> gradient_map(const Reader& r, const Adjustment::GradientMap* base) {
  Adjustment::GradientMap out;
  out.stops = base ? base->stops
                   : std::vector<std::pair<float, adj::Rgb>>{{0.0f, {0, 0, 0}}, {1.0f, {1, 1, 1}}};
  if (const json::Value* v = r.get("stops")) {
    const auto fail = [&] {
      return std::unexpected(
          r.bad("`stops` must be an array of 2..=64 [location 0..1, colour] pairs"));
    };
    if (!v->is_array() || v->as_array().size() < 2 || v->as_array().size() > 64) return fail();
    std::vector<std::pair<float, adj::Rgb>> stops;
    for (const json::Value& e : v->as_array()) {
      const json::Value* loc = nullptr;
      const json::Value* col = nullptr;
      if (e.is_array() && e.as_array().size() == 2) {
        loc = &e.as_array()[0];
        col = &e.as_array()[1];
      } else if (e.is_object()) {
        loc = e.find("location");
        col = e.find("color");
      }
      if (!loc || !col || !loc->is_number()) return fail();
      CORVANTHEL_TRY_ASSIGN(auto c, r.color_of("stops", *col));
      const float f = static_cast<float>(number_of(*loc));
      stops.emplace_back(std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : (f > 0 ? 1.0f : 0.0f), *c);
    }
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out.stops = std::move(stops);
  }
  if (base && out.stops == base->stops) out.ink_stops = base->ink_stops;
  CORVANTHEL_TRY_ASSIGN(auto reverse, r.boolean("reverse", base ? base->reverse : false));
  CORVANTHEL_TRY_ASSIGN(auto dither, r.boolean("dither", base ? base->dither : false));
  out.reverse = reverse;
  out.dither = dither;
  return Adjustment{std::move(out)};
}

}  // namespace

Result<Adjustment> from_params(std::string_view kind, const json::Value& params,
                               const Adjustment* base, ColorMode mode) {
  const std::string name = fmt::format("adjustment `{}`", kind);
  if (!params.is_null() && !params.is_object())
    return std::unexpected(EngineError::invalid_params(name, "params must be an object"));
  const json::Value empty = json::Object{};
  const json::Value& p = params.is_null() ? empty : params;
  const adjust_kinds::Kind* entry = adjust_kinds::find(kind);
  if (!entry)
    return std::unexpected(EngineError::invalid_params(
        "adjustment", fmt::format("unknown adjustment kind `{}`", kind)));
  // The base only counts when it is of this kind.
  const auto base_of = [&]<typename T>() -> const T* {
    return base ? std::get_if<T>(&base->kind) : nullptr;
  };
  const Reader r(name, p);
  using adjust_kinds::alternative;
  switch (entry->alternative) {
    case alternative<Adjustment::BrightnessContrast>(): {
      const auto* b = base_of.template operator()<Adjustment::BrightnessContrast>();
      const auto& [brightness_d, contrast_d, legacy_d] = kBrightnessContrast;
      CORVANTHEL_TRY_ASSIGN(auto legacy, r.boolean(legacy_d.key, b ? b->legacy : legacy_d.flag));
      CORVANTHEL_TRY_ASSIGN(auto brightness, r.num(brightness_d, b ? b->brightness : brightness_d.fallback));
      // Legacy contrast reaches down to -100.
      CORVANTHEL_TRY_ASSIGN(auto contrast, r.num(contrast_d.key, legacy ? -100.0f : contrast_d.lo, contrast_d.hi,
                                                 b ? b->contrast : contrast_d.fallback));
      return Adjustment{Adjustment::BrightnessContrast{brightness, contrast, legacy}};
    }
    case alternative<Adjustment::Levels>(): return levels(r, base_of.template operator()<Adjustment::Levels>(), mode);
    case alternative<Adjustment::Curves>(): return curves(r, base_of.template operator()<Adjustment::Curves>(), mode);
    case alternative<Adjustment::Exposure>(): {
      const auto* b = base_of.template operator()<Adjustment::Exposure>();
      const auto& [exposure_d, offset_d, gamma_d] = kExposure;
      CORVANTHEL_TRY_ASSIGN(auto exposure, r.num(exposure_d, b ? b->exposure : exposure_d.fallback));
      CORVANTHEL_TRY_ASSIGN(auto offset, r.num(offset_d, b ? b->offset : offset_d.fallback));
      CORVANTHEL_TRY_ASSIGN(auto gamma, r.num(gamma_d, b ? b->gamma : gamma_d.fallback));
      return Adjustment{Adjustment::Exposure{exposure, offset, gamma}};
    }
    case alternative<Adjustment::Vibrance>(): {
      const auto* b = base_of.template operator()<Adjustment::Vibrance>();
      const auto& [vibrance_d, saturation_d] = kVibrance;
      CORVANTHEL_TRY_ASSIGN(auto vibrance, r.num(vibrance_d, b ? b->vibrance : vibrance_d.fallback));
      CORVANTHEL_TRY_ASSIGN(auto saturation, r.num(saturation_d, b ? b->saturation : saturation_d.fallback));
      return Adjustment{Adjustment::Vibrance{vibrance, saturation}};
    }
    case alternative<Adjustment::HueSaturation>(): return hue_saturation(r, base_of.template operator()<Adjustment::HueSaturation>());
    case alternative<Adjustment::ColorBalance>(): {
      const auto* b = base_of.template operator()<Adjustment::ColorBalance>();
      Adjustment::ColorBalance out = b ? *b : Adjustment::ColorBalance{};
      for (auto* tone : {&out.shadows, &out.midtones, &out.highlights})
        for (float& v : *tone) v = std::isfinite(v) ? std::clamp(v, -100.0f, 100.0f) : 0.0f;
      CORVANTHEL_TRY_ASSIGN(auto shadows, r.numbers<3>("shadows", -100, 100));
      CORVANTHEL_TRY_ASSIGN(auto midtones, r.numbers<3>("midtones", -100, 100));
      CORVANTHEL_TRY_ASSIGN(auto highlights, r.numbers<3>("highlights", -100, 100));
      CORVANTHEL_TRY_ASSIGN(auto preserve,
                            r.boolean("preserveLuminosity", b ? b->preserve_luminosity : true));
      if (shadows) out.shadows = *shadows;
      if (midtones) out.midtones = *midtones;
      if (highlights) out.highlights = *highlights;
      out.preserve_luminosity = preserve;
      return Adjustment{out};
    }
    case alternative<Adjustment::BlackWhite>(): {
      const auto* b = base_of.template operator()<Adjustment::BlackWhite>();
      Adjustment::BlackWhite out;
      for (std::size_t i = 0; i < 6; ++i) {
        const Decl& weight = kBlackWhite[i];
        CORVANTHEL_TRY_ASSIGN(auto w, r.num(weight, b ? b->weights[i] : weight.fallback));
        out.weights[i] = w;
      }
      adj::Rgb tint_color = b && b->tint ? *b->tint : adj::Rgb{0.882f, 0.827f, 0.702f};
      CORVANTHEL_TRY_ASSIGN(auto given, r.color("tintColor"));
      if (given) tint_color = *given;
      CORVANTHEL_TRY_ASSIGN(auto tint, r.boolean("tint", b ? b->tint.has_value() : false));
      if (tint) out.tint = tint_color;
      return Adjustment{out};
    }
    case alternative<Adjustment::PhotoFilter>(): return photo_filter(r, base_of.template operator()<Adjustment::PhotoFilter>());
    case alternative<Adjustment::ChannelMixer>(): return channel_mixer(r, base_of.template operator()<Adjustment::ChannelMixer>());
    case alternative<Adjustment::ColorLookup>(): return adjust_cmds::lookup_from_params(p, base_of.template operator()<Adjustment::ColorLookup>());
    case alternative<Adjustment::Invert>(): return Adjustment{Adjustment::Invert{}};
    case alternative<Adjustment::Posterize>(): {
      const auto* b = base_of.template operator()<Adjustment::Posterize>();
      const Decl& levels_d = kPosterize[0];
      CORVANTHEL_TRY_ASSIGN(auto levels, r.num(levels_d, b ? static_cast<float>(b->levels) : levels_d.fallback));
      return Adjustment{Adjustment::Posterize{static_cast<std::uint32_t>(std::round(levels))}};
    }
    case alternative<Adjustment::Threshold>(): {
      const auto* b = base_of.template operator()<Adjustment::Threshold>();
      const Decl& level_d = kThreshold[0];
      CORVANTHEL_TRY_ASSIGN(auto level, r.num(level_d, b ? b->level * 255.0f : level_d.fallback));
      return Adjustment{Adjustment::Threshold{std::round(level) / 255.0f}};
    }
    case alternative<Adjustment::GradientMap>(): return gradient_map(r, base_of.template operator()<Adjustment::GradientMap>());
    case alternative<Adjustment::SelectiveColor>(): return adjust_cmds::selective_from_params(p, base_of.template operator()<Adjustment::SelectiveColor>());
  }
  corvanthel_base::panic(fmt::format("adjustment kind `{}` has no reader", kind));
}

std::string_view grammar(std::string_view kind) {
  // Written once from the declarations and kept for the life of the program.
  static const auto texts = [] {
    std::array<std::string, std::size(kForms)> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = params::grammar(kForms[i].decls, kForms[i].note);
    return out;
  }();
  const adjust_kinds::Kind* entry = adjust_kinds::find(kind);
  for (std::size_t i = 0; entry && i < std::size(kForms); ++i)
    if (kForms[i].alternative == entry->alternative) return texts[i];
  return {};
}

params::Form declared_form(std::string_view kind) {
  const adjust_kinds::Kind* entry = adjust_kinds::find(kind);
  for (std::size_t i = 0; entry && i < std::size(kForms); ++i)
    if (kForms[i].alternative == entry->alternative) return {kForms[i].decls, kForms[i].note};
  return {};
}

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

namespace {

// A single-precision value rounded half away from zero to `decimals` places; null when it is not
// finite.
json::Value rounded(float v, int decimals) {
  if (!std::isfinite(v)) return json::Value();
  const float scale = decimals == 3 ? 1000.0f : decimals == 2 ? 100.0f : decimals == 1 ? 10.0f : 1.0f;
  return json::Value(std::round(v * scale) / scale);
}

json::Value plain(float v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

json::Value numbers(std::span<const float> values, float times = 1.0f, int decimals = -1) {
  json::Array out;
  for (const float v : values) out.push_back(decimals < 0 ? plain(v * times) : rounded(v * times, decimals));
  return json::Value(std::move(out));
}

// "#rrggbb", each channel clamped to 0..1.
json::Value hex_color(const adj::Rgb& c) {
  const auto byte = [](float v) {
    const float x = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return std::min(255, static_cast<int>(std::round(x * 255.0f)));
  };
  return json::Value(fmt::format("#{:02x}{:02x}{:02x}", byte(c[0]), byte(c[1]), byte(c[2])));
}

template <std::size_t N>
void put(json::Object& o, const Decl (&decls)[N], std::size_t i, json::Value v) {
  o.insert_or_assign(std::string(decls[i].key), std::move(v));
}

}  // namespace

json::Value levels_obj(const LevelsChannel& c) {
  json::Object o;
  put(o, kLevels, 0, rounded(c.in_black * 255.0f, 2));
  put(o, kLevels, 1, rounded(c.gamma, 3));
  put(o, kLevels, 2, rounded(c.in_white * 255.0f, 2));
  put(o, kLevels, 3, rounded(c.out_black * 255.0f, 2));
  put(o, kLevels, 4, rounded(c.out_white * 255.0f, 2));
  return o;
}

json::Value curve_arr(std::span<const CurvePoint> curve) {
  json::Array out;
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
      corvanthel_base::overloaded{
          [&](const Adjustment::BrightnessContrast& b) {
            put(o, kBrightnessContrast, 0, plain(b.brightness));
            put(o, kBrightnessContrast, 1, plain(b.contrast));
            put(o, kBrightnessContrast, 2, json::Value(b.legacy));
          },
          [&](const Adjustment::Levels& l) {
            const LevelsChannel& master = l.space == ToneSpace::Lab ? l.per_channel[0] : l.master;
            o = levels_obj(master).as_object();
            const auto keys = channel_keys(l.space);
            for (std::size_t i = 0; i < 4; ++i)
              if (!keys[i].empty())
                o.insert_or_assign(std::string(keys[i]), levels_obj(i < 3 ? l.per_channel[i] : l.black));
          },
          [&](const Adjustment::Curves& c) {
            put(o, kCurves, 0, curve_arr(c.space == ToneSpace::Lab ? c.per_channel[0] : c.master));
            const auto keys = channel_keys(c.space);
            for (std::size_t i = 0; i < 4; ++i)
              if (!keys[i].empty())
                o.insert_or_assign(std::string(keys[i]), curve_arr(i < 3 ? c.per_channel[i] : c.black));
          },
          [&](const Adjustment::Exposure& e) {
            put(o, kExposure, 0, plain(e.exposure));
            put(o, kExposure, 1, plain(e.offset));
            put(o, kExposure, 2, plain(e.gamma));
          },
          [&](const Adjustment::Vibrance& v) {
            put(o, kVibrance, 0, plain(v.vibrance));
            put(o, kVibrance, 1, plain(v.saturation));
          },
          [&](const Adjustment::HueSaturation& h) {
            put(o, kHueSaturation, 0, plain(h.hue));
            put(o, kHueSaturation, 1, plain(h.saturation));
            put(o, kHueSaturation, 2, plain(h.lightness));
            put(o, kHueSaturation, 3, json::Value(h.colorize));
            for (std::size_t i = 0; i < h.ranges.size(); ++i) {
              const adj::HueRange& r = h.ranges[i];
              json::Object range;
              range.insert_or_assign("hue", plain(r.hue));
              range.insert_or_assign("saturation", plain(r.saturation));
              range.insert_or_assign("lightness", plain(r.lightness));
              range.insert_or_assign("range", numbers(r.bounds));
              o.insert_or_assign(std::string(kRangeKeys[i]), std::move(range));
            }
          },
          [&](const Adjustment::ColorBalance& c) {
            put(o, kColorBalance, 0, numbers(c.shadows));
            put(o, kColorBalance, 1, numbers(c.midtones));
            put(o, kColorBalance, 2, numbers(c.highlights));
            put(o, kColorBalance, 3, json::Value(c.preserve_luminosity));
          },
          [&](const Adjustment::BlackWhite& b) {
            for (std::size_t i = 0; i < b.weights.size(); ++i) put(o, kBlackWhite, i, plain(b.weights[i]));
            put(o, kBlackWhite, 6, json::Value(b.tint.has_value()));
            put(o, kBlackWhite, 7, hex_color(b.tint.value_or(adj::Rgb{0.882f, 0.827f, 0.702f})));
          },
          [&](const Adjustment::PhotoFilter& f) {
            put(o, kPhotoFilter, 1, hex_color(f.color));
            put(o, kPhotoFilter, 2, rounded(f.density * 100.0f, 1));
            put(o, kPhotoFilter, 3, json::Value(f.preserve_luminosity));
          },
          [&](const Adjustment::ChannelMixer& m) {
            for (std::size_t i = 0; i < 3; ++i) put(o, kChannelMixer, i, numbers(m.matrix[i], 100.0f, 1));
            put(o, kChannelMixer, 4, json::Value(m.monochrome));
            if (m.monochrome) put(o, kChannelMixer, 3, numbers(m.matrix[0], 100.0f, 1));
          },
          [&](const Adjustment::ColorLookup& c) {
            o.insert_or_assign("interpolation", json::Value(c.tetrahedral ? "tetrahedral" : "trilinear"));
            o.insert_or_assign("dither", json::Value(c.dither));
          },
          [&](const Adjustment::Invert&) {},
          [&](const Adjustment::Posterize& p) {
            put(o, kPosterize, 0, json::Value(static_cast<std::uint64_t>(p.levels)));
          },
          [&](const Adjustment::Threshold& t) { put(o, kThreshold, 0, rounded(t.level * 255.0f, 0)); },
          [&](const Adjustment::GradientMap& g) {
            json::Array stops;
            for (const auto& [at, color] : g.stops) stops.push_back(json::Array{plain(at), hex_color(color)});
            put(o, kGradientMap, 0, std::move(stops));
            put(o, kGradientMap, 1, json::Value(g.reverse));
            put(o, kGradientMap, 2, json::Value(g.dither));
          },
          [&](const Adjustment::SelectiveColor& c) {
            o.insert_or_assign(std::string(kSelectiveMethod.key),
                               json::Value(c.relative ? "relative" : "absolute"));
            for (std::size_t i = 0; i < c.adjustments.size(); ++i)
              o.insert_or_assign(std::string(kSelectiveKeys[i]), numbers(c.adjustments[i]));
          },
          [&](const Adjustment::Unsupported&) {},
      },
      adjustment.kind);
  return o;
}

std::optional<Adjustment> adjustment_of(std::string_view kind, const json::Value& params) {
  auto made = from_params(kind, params, nullptr, corvanthel_color::ColorMode::Rgb);
  if (!made) return std::nullopt;
  return std::move(*made);
}

std::optional<json::Value> default_params(std::string_view kind, corvanthel_color::ColorMode mode) {
  auto made = from_params(kind, json::Value(json::Object{}), nullptr, mode);
  if (!made) return std::nullopt;
  return to_params(*made);
}

}  // namespace corvanthel_engine::adjust_params
