/*
 * Turns gradient presets between their forms: parameters given to a command, the JSON shown to
 * callers, the stored form, and the colour stops that painting and fill layers use. A preset keeps
 * colour stops and opacity stops apart, and the foreground and background stay symbolic until
 * resolve or fill_stops is given actual colours. The command handlers near the end share the
 * session's preset_state, which holds the current gradient and the preset groups. Most of them
 * pick a gradient through preset_param, then change that state, the document, or both. Parsing and
 * lookup come before any change, so a refused parameter leaves both as they were.
 */
#include "corvanthel_engine/presets/gradients.hpp"

#include <algorithm>
#include <cmath>
#include <expected>
#include <limits>

#include <fmt/format.h>

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "paint/paint_cmds.hpp"
#include "presets/frame.hpp"
#include "presets/kinds.hpp"

namespace corvanthel_engine::presets::gradients {

namespace {

// The refusal text in read_opacity_stop spells this number out, so the two have to change
// together.
constexpr std::size_t kMaxOpacityStops = 1024;
// Serves as a tolerance in two places: how far an opacity may be from 1 and still count as opaque,
// and how close two positions may be before apply_opacity merges them.
constexpr float kOpaque = 0.000001f;

float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Returns -1 for anything that is not a hex digit; stop_color uses that to refuse text, while hex
// turns it into a zero channel.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strips every leading hash, so "ff0000", "#ff0000" and "##ff0000" all read alike. The result
// views the caller's text and must not outlive it.
std::string_view without_hashes(std::string_view text) {
  while (text.starts_with('#')) text.remove_prefix(1);
  return text;
}

// The colour a stop's text names, or none when it names none.
std::optional<StopColor> stop_color(std::string_view text) {
  if (text == "foreground") return Foreground{};
  if (text == "background") return Background{};
  const std::string_view digits = without_hashes(text);
  // The strict check belongs here because hex accepts anything. Short forms such as "#fff" have
  // three digits and are refused rather than expanded.
  if (digits.size() != 6 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return hex_digit(c) >= 0; }))
    return std::nullopt;
  return hex(digits);
}

// The sort has to be stable: two stops at one position form a hard edge, and their order decides
// which colour lies on which side.
template <typename Stop>
void sort_by_position(std::vector<Stop>& stops) {
  std::stable_sort(stops.begin(), stops.end(),
                   [](const Stop& a, const Stop& b) { return a.position < b.position; });
}

// The value of stops sorted by position at `t`, interpolated linearly between neighbours.
template <typename Stop, typename Value, typename Get>
Value evaluate(const std::vector<Stop>& stops, float t, Value none, const Get& get) {
  // The caller chooses what an empty list means: apply_opacity passes transparent black for
  // colours and 1 for opacity.
  if (stops.empty()) return none;
  // Before the first stop its value is held flat, as the last stop's value is after the end. This
  // also means the loop can start at 1 and look back one stop.
  if (t <= stops.front().position) return get(stops.front());
  for (std::size_t i = 1; i < stops.size(); ++i) {
    // Finds the first stop at or after t. With stops at 0, 0.5, 0.5 and 1, t = 0.5 yields the
    // first of the pair, while t = 0.6 blends from the second. The negated test also skips a NaN
    // position.
    if (!(stops[i].position >= t)) continue;
    const Stop& p = stops[i - 1];
    const Stop& s = stops[i];
    // Stops at 0.2 and 0.6 with t = 0.3 give f = 0.1 / 0.4 = 0.25. The fallback of 1 avoids
    // dividing by zero and takes the later stop's value.
    const float f = s.position > p.position ? (t - p.position) / (s.position - p.position) : 1.0f;
    Value a = get(p), b = get(s);
    if constexpr (std::is_same_v<Value, float>) {
      return a + (b - a) * f;
    } else {
      // All four channels, alpha included, are blended independently, with no premultiplying.
      for (std::size_t k = 0; k < a.size(); ++k) a[k] += (b[k] - a[k]) * f;
      return a;
    }
  }
  return get(stops.back());
}

std::string channel_hex(float v) {
  // Rounds to the nearest step instead of truncating: 0.5 becomes 127.5, then 128, written as
  // "80".
  const double scaled = std::round(double(unit(v)) * 255.0);
  return fmt::format("{:02x}", int(std::min(scaled, 255.0)));
}

// JSON has no number for NaN or infinity, so those are written as an empty Value instead.
json::Value position_json(float p) {
  return std::isfinite(p) ? json::Value(double(p)) : json::Value();
}

}  // namespace

// Never fails: each channel is read on its own, and one with a missing or unreadable digit becomes
// 0. "#ff80" gives 1, 128/255 (about 0.502) and 0. Callers that must refuse bad text check it
// first, as stop_color does.
Rgb hex(std::string_view text) {
  const std::string_view d = without_hashes(text);
  Rgb out{};
  for (std::size_t k = 0; k < 3; ++k) {
    const int hi = 2 * k < d.size() ? hex_digit(d[2 * k]) : -1;
    const int lo = 2 * k + 1 < d.size() ? hex_digit(d[2 * k + 1]) : -1;
    out[k] = hi < 0 || lo < 0 ? 0.0f : float(hi * 16 + lo) / 255.0f;
  }
  return out;
}

// Spaces the colours evenly from 0 to 1 and leaves the opacity list empty, which means fully
// opaque. The texts go through the lenient hex, so a mistyped colour turns into zeros without an
// error.
GradientPreset GradientPreset::from_colors(std::string name,
                                           const std::vector<std::string_view>& colors) {
  GradientPreset p{std::move(name), {}, {}};
  // Treating the size as at least 2 keeps the divisor at 1 or more. Three colours land at 0, 0.5
  // and 1; a single colour lands at 0.
  const float last = float(std::max<std::size_t>(colors.size(), 2) - 1);
  for (std::size_t i = 0; i < colors.size(); ++i)
    p.stops.push_back({float(i) / last, hex(colors[i])});
  return p;
}

namespace {

// A colour stop: "#rrggbb", "foreground" or "background" (placed evenly by its index among the
// stops), or [location, colour].
std::expected<ColorStop, std::string> read_color_stop(const json::Value& e, std::size_t i,
                                                      std::size_t n) {
  float position = 0.0f;
  std::string_view text;
  if (e.is_string()) {
    // A bare colour is placed by its index in the whole list, counting entries that carry their
    // own location: the second of five lands at 0.25. A lone entry goes to 0, as n - 1 would be
    // zero.
    position = n >= 2 ? float(i) / float(n - 1) : 0.0f;
    text = e.as_string();
  } else if (e.is_array() && e.as_array().size() == 2 && e.as_array()[0].is_number() &&
             e.as_array()[1].is_string()) {
    position = float(commands::number_of(e.as_array()[0]));
    text = e.as_array()[1].as_string();
  } else {
    return std::unexpected(R"(stops are [location, "#rrggbb"|"foreground"|"background"])");
  }
  const std::optional<StopColor> color = stop_color(text);
  if (!color) return std::unexpected(fmt::format("bad stop colour `{}`", text));
  // Locations outside the range are pulled in, not refused: 1.5 becomes 1.
  return ColorStop{unit(position), *color};
}

// An opacity stop [location 0..1, opacity 0..100] of a list of at most `kMaxOpacityStops`.
std::expected<OpacityStop, std::string> read_opacity_stop(const json::Value& e, std::size_t,
                                                          std::size_t n) {
  // The length is checked on each element, so an overlong list is refused at its first entry.
  if (n > kMaxOpacityStops) return std::unexpected("too many opacity stops (max 1024)");
  if (!e.is_array() || e.as_array().size() != 2)
    return std::unexpected("an opacity stop is [location 0..1, opacity 0..100]");
  const json::Value& at = e.as_array()[0];
  const json::Value& percent = e.as_array()[1];
  const auto finite = [](const json::Value& v) {
    // Tested after narrowing to float, so a number that is finite as a double but too large for a
    // float is refused too.
    return v.is_number() && std::isfinite(float(commands::number_of(v)));
  };
  if (!finite(at) || !finite(percent)) return std::unexpected("opacity stops are numbers");
  // The percentage becomes a fraction here, and every later step works in 0..1: 50 is kept as 0.5,
  // and 150 is limited to 1.
  return OpacityStop{unit(float(commands::number_of(at))),
                     unit(float(commands::number_of(percent)) / 100.0f)};
}

// A gradient's colour stops: a list, required.
struct ColorStops {
  // Optional so that an absent list can be told from an empty one; from_params gives each its own
  // message.
  std::optional<std::vector<ColorStop>> stops;
};
constexpr params::Decl kStopList = decls::kStops.wrong_is_refused().refused_as("missing `stops`");
const params::Field<ColorStops> kColorStopFields[] = {
    params::list<&ColorStops::stops, &read_color_stop>(kStopList)};

// A gradient's opacity stops: a list when given.
struct OpacityStops {
  std::optional<std::vector<OpacityStop>> transparency;
};
constexpr params::Decl kTransparencyList = decls::kTransparency.wrong_is_refused().refused_as(
    "`transparency` is [[location, opacity %], …]");
const params::Field<OpacityStops> kOpacityStopFields[] = {
    params::list<&OpacityStops::transparency, &read_opacity_stop>(kTransparencyList)};

}  // namespace

// Reads the colour stops, demands at least two, sorts them, then lets with_transparency add the
// opacity list from the same params. The command name is used to word the errors.
Result<GradientPreset> GradientPreset::from_params(std::string name, const json::Value& params,
                                                   std::string_view command) {
  CORVANTHEL_TRY_ASSIGN(ColorStops given,
                        params::read<ColorStops>(command, params, kColorStopFields));
  if (!given.stops) return std::unexpected(bad(command, "missing `stops`"));
  std::vector<ColorStop> stops = std::move(*given.stops);
  if (stops.size() < 2)
    return std::unexpected(bad(command, "a gradient needs at least 2 colour stops"));
  // Callers may list stops in any order. Even placement was already settled by the original index,
  // so sorting now cannot move a bare colour.
  sort_by_position(stops);
  return with_transparency(GradientPreset{std::move(name), std::move(stops), {}}, params, command);
}

// Takes the preset by value, so callers can pass one straight from the session's groups and get
// back an altered copy while the stored preset stays as it was.
Result<GradientPreset> GradientPreset::with_transparency(GradientPreset preset,
                                                         const json::Value& params,
                                                         std::string_view command) {
  auto opacity = transparency_param(params, command);
  if (!opacity) return std::unexpected(std::move(opacity.error()));
  // There are two layers to unwrap: the outer one holds an error, the inner one says whether a
  // list was given. A given list replaces the preset's opacity completely; without one the preset
  // keeps its own.
  if (*opacity) preset.opacity = std::move(**opacity);
  return preset;
}

Result<std::optional<std::vector<OpacityStop>>> transparency_param(const json::Value& params,
                                                                   std::string_view command) {
  CORVANTHEL_TRY_ASSIGN(OpacityStops given,
                        params::read<OpacityStops>(command, params, kOpacityStopFields));
  // Sorted here so that both callers of the parsed list and to_json see it in order.
  if (given.transparency) sort_by_position(*given.transparency);
  return std::move(given.transparency);
}

// Folds opacity stops into the alpha of the colour stops, for consumers that take a single list.
// The colour stops must already be sorted by position, since evaluate relies on it; resolve does
// that before calling. The opacity list is clamped and sorted here.
std::vector<Resolved> apply_opacity(std::vector<Resolved> stops, std::vector<OpacityStop> opacity) {
  // No opacity stops means opaque, so the colour stops come back untouched rather than resampled.
  if (opacity.empty()) return stops;
  for (OpacityStop& o : opacity) o = {unit(o.position), unit(o.opacity)};
  sort_by_position(opacity);
  // A list that is opaque throughout is treated like an empty one, which keeps the original few
  // stops instead of many equivalent samples.
  if (std::all_of(opacity.begin(), opacity.end(),
                  [](const OpacityStop& o) { return std::fabs(o.opacity - 1.0f) <= kOpaque; }))
    return stops;
  std::vector<float> marks;
  for (const Resolved& s : stops) marks.push_back(s.position);
  for (const OpacityStop& o : opacity) marks.push_back(o.position);
  // The ends are always marked, so the samples cover 0 to 1 even when all stops lie well inside
  // that range.
  marks.push_back(0.0f);
  marks.push_back(1.0f);
  // std::strong_order gives a total order over all floats, NaN included, which std::sort needs; a
  // plain less-than does not order NaN.
  std::sort(marks.begin(), marks.end(),
            [](float a, float b) { return std::strong_order(a, b) < 0; });
  std::vector<float> kept;
  // Each mark is compared with the last one kept, so stops shared by both lists yield one mark and
  // no zero-length interval.
  for (const float m : marks)
    if (kept.empty() || !(std::fabs(m - kept.back()) < kOpaque)) kept.push_back(m);
  std::vector<float> samples;
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    const float a = kept[i], b = kept[i + 1];
    // The product of two linear ramps is a curve, so quarter points are added between marks to
    // follow it. Marks 0, 0.5 and 1 give 2 * 4 + 1 = 9 samples; the closing 1 is added after the
    // loop because each interval leaves out its own end.
    for (const float f : {0.0f, 0.25f, 0.5f, 0.75f}) samples.push_back(a + (b - a) * f);
  }
  samples.push_back(1.0f);
  std::vector<Resolved> out;
  out.reserve(samples.size());
  for (const float t : samples) {
    std::array<float, 4> c = evaluate(stops, t, std::array<float, 4>{0, 0, 0, 0},
                                      [](const Resolved& s) { return s.rgba; });
    // Multiplies rather than replaces, so any alpha already in the colour stops is kept. With a
    // black to white ramp and opacity falling from 1 to 0, the sample at 0.5 is mid grey with
    // alpha 0.5.
    c[3] *= evaluate(opacity, t, 1.0f, [](const OpacityStop& o) { return o.opacity; });
    out.push_back({t, c});
  }
  return out;
}

// Replaces the symbolic colours with the given ones and bakes in the opacity, yielding one sorted
// RGBA list. The result is a snapshot: later changes to the foreground or background do not reach
// it.
std::vector<Resolved> GradientPreset::resolve(const std::array<float, 4>& foreground,
                                              const std::array<float, 4>& background) const {
  // The alpha of the passed colours is dropped; transparency comes from the opacity stops alone.
  const auto opaque = [](const std::array<float, 4>& c) {
    return std::array<float, 4>{c[0], c[1], c[2], 1.0f};
  };
  std::vector<Resolved> out;
  if (stops.empty()) {
    // A preset without colour stops still draws, as a ramp from foreground to background.
    out = {{0.0f, opaque(foreground)}, {1.0f, opaque(background)}};
  } else {
    for (const ColorStop& s : stops) {
      std::array<float, 4> c{};
      if (std::holds_alternative<Foreground>(s.color)) {
        c = opaque(foreground);
      } else if (std::holds_alternative<Background>(s.color)) {
        c = opaque(background);
      } else {
        const Rgb& rgb = std::get<Rgb>(s.color);
        c = {rgb[0], rgb[1], rgb[2], 1.0f};
      }
      out.push_back({unit(s.position), c});
    }
    // Presets read from the stored form are neither clamped nor sorted on the way in, so it is
    // done here. Clamping comes first: stops at -0.5 and -0.2 both become 0 and then keep their
    // listed order.
    sort_by_position(out);
  }
  return apply_opacity(std::move(out), opacity);
}

// Unlike resolve, keeps colour and opacity as two separate lists and adds no samples, so a fill
// layer receives the same stops the preset has. The clamping, sorting and empty-list rules match
// resolve and should stay in step with it.
std::pair<std::vector<corvanthel_vector::ColorStop>, std::vector<corvanthel_vector::OpacityStop>>
GradientPreset::fill_stops(const std::array<float, 4>& foreground,
                           const std::array<float, 4>& background) const {
  const auto rgb = [](float r, float g, float b) {
    // Alpha is fixed at 1 because the opacity travels in the second list.
    return corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f};
  };
  std::vector<corvanthel_vector::ColorStop> colors;
  if (stops.empty()) {
    colors = {{0.0f, rgb(foreground[0], foreground[1], foreground[2])},
              {1.0f, rgb(background[0], background[1], background[2])}};
  } else {
    for (const ColorStop& s : stops) {
      const Rgb c = std::holds_alternative<Foreground>(s.color)
                        ? Rgb{foreground[0], foreground[1], foreground[2]}
                    : std::holds_alternative<Background>(s.color)
                        ? Rgb{background[0], background[1], background[2]}
                        : std::get<Rgb>(s.color);
      colors.push_back({unit(s.position), rgb(c[0], c[1], c[2])});
    }
    std::stable_sort(colors.begin(), colors.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::vector<corvanthel_vector::OpacityStop> alphas;
  for (const OpacityStop& o : opacity) alphas.push_back({unit(o.position), unit(o.opacity)});
  std::stable_sort(alphas.begin(), alphas.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // An all-opaque list is reduced to an empty one, using the same tolerance as apply_opacity.
  if (std::all_of(alphas.begin(), alphas.end(),
                  [](const auto& o) { return std::fabs(o.second - 1.0f) <= kOpaque; }))
    alphas.clear();
  return {std::move(colors), std::move(alphas)};
}

// Single-list counterpart of fill_stops: opacity is carried in each colour's alpha, so a preset
// with transparency comes out with the extra samples of apply_opacity.
std::vector<corvanthel_vector::ColorStop> GradientPreset::doc_stops(
    const std::array<float, 4>& foreground, const std::array<float, 4>& background) const {
  std::vector<corvanthel_vector::ColorStop> out;
  for (const Resolved& r : resolve(foreground, background))
    out.push_back({r.position, corvanthel_color::Color{corvanthel_color::ColorMode::Rgb,
                                                       {r.rgba[0], r.rgba[1], r.rgba[2], 0.0f},
                                                       r.rgba[3]}});
  return out;
}

// Writes the form that from_params reads: hex colours and opacity in percent. It rounds to 8-bit
// channels and whole percents, so 0.336 shows as 34; persisted is the form that keeps the full
// values.
json::Value GradientPreset::to_json() const {
  json::Array color_stops;
  for (const ColorStop& s : stops) {
    json::Value color;
    if (std::holds_alternative<Foreground>(s.color)) {
      color = "foreground";
    } else if (std::holds_alternative<Background>(s.color)) {
      color = "background";
    } else {
      const Rgb& rgb = std::get<Rgb>(s.color);
      color = "#" + channel_hex(rgb[0]) + channel_hex(rgb[1]) + channel_hex(rgb[2]);
    }
    color_stops.emplace_back(json::Array{position_json(s.position), std::move(color)});
  }
  json::Array transparency;
  for (const OpacityStop& o : opacity)
    transparency.emplace_back(
        json::Array{position_json(o.position), std::round(double(o.opacity) * 100.0)});
  return json::Object{
      {"name", name}, {"stops", std::move(color_stops)}, {"transparency", std::move(transparency)}};
}

// ---- the stored form ----

namespace {

// [position, colour] pairs: "foreground", "background", {"rgb": [r, g, b]}, or a named colour as
// a single-key object holding null.
struct StopsCodec {
  static json::Status position(const json::Value& v, float& out) {
    if (!v.is_number()) return std::unexpected(json::invalid_type(v, "f32"));
    out = float(commands::number_of(v));
    return {};
  }
  static json::Status color(const json::Value& v, StopColor& out) {
    std::string_view named;
    if (v.is_string()) named = v.as_string();
    // The loose object form is limited to one key so that there is no doubt about which colour is
    // meant; {"foreground": null} reads the same as "foreground".
    if (v.is_object() && v.as_object().size() == 1) {
      const auto& [key, value] = *v.as_object().begin();
      if (key == "rgb") {
        if (!value.is_array() || value.as_array().size() != 3)
          return std::unexpected(json::invalid_type(value, "an array of 3 numbers"));
        Rgb rgb{};
        for (std::size_t k = 0; k < 3; ++k) CORVANTHEL_TRY(position(value.as_array()[k], rgb[k]));
        // Assigned only once all three channels have been read, so a bad channel leaves the output
        // as it was.
        out = rgb;
        return {};
      }
      // A named key with any other value is not accepted: the name stays empty and falls through
      // to the error below.
      if (value.is_null()) named = key;
    }
    if (named == "foreground") {
      out = Foreground{};
    } else if (named == "background") {
      out = Background{};
    } else {
      return std::unexpected(json::invalid_type(v, "enum StopColor"));
    }
    return {};
  }
  // Shared by colour and opacity stops, which differ only in how the second element is read. The
  // list is built locally and handed over at the end, so a failure halfway leaves the caller's
  // vector unchanged.
  template <typename Stop, typename ReadSecond>
  static json::Status pairs(const json::Value& v, std::vector<Stop>& out, ReadSecond second) {
    if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
    std::vector<Stop> stops;
    for (const json::Value& e : v.as_array()) {
      if (!e.is_array() || e.as_array().size() != 2)
        return std::unexpected(json::invalid_type(e, "a tuple of size 2"));
      Stop stop{};
      CORVANTHEL_TRY(position(e.as_array()[0], stop.position));
      CORVANTHEL_TRY(second(e.as_array()[1], stop));
      stops.push_back(std::move(stop));
    }
    out = std::move(stops);
    return {};
  }
  json::Status read(const json::Value& v, json::Source, std::vector<ColorStop>& out) const {
    return pairs(v, out, [](const json::Value& c, ColorStop& s) { return color(c, s.color); });
  }
  json::Value tree(const std::vector<ColorStop>& stops) const {
    json::Array a;
    for (const ColorStop& s : stops) {
      json::Value c;
      if (std::holds_alternative<Foreground>(s.color)) {
        c = "foreground";
      } else if (std::holds_alternative<Background>(s.color)) {
        c = "background";
      } else {
        const Rgb& rgb = std::get<Rgb>(s.color);
        // Channels are stored as floats, not hex, so saving does not round a colour to 8 bits.
        c = json::Object{{"rgb", json::Array{position_json(rgb[0]), position_json(rgb[1]),
                                             position_json(rgb[2])}}};
      }
      a.emplace_back(json::Array{position_json(s.position), std::move(c)});
    }
    return a;
  }
};

// Stores opacity as the fraction 0..1, unlike the percentages in to_json and in command
// parameters.
struct OpacityCodec {
  json::Status read(const json::Value& v, json::Source, std::vector<OpacityStop>& out) const {
    return StopsCodec::pairs(v, out, [](const json::Value& o, OpacityStop& s) {
      return StopsCodec::position(o, s.opacity);
    });
  }
  json::Value tree(const std::vector<OpacityStop>& stops) const {
    json::Array a;
    for (const OpacityStop& s : stops)
      a.emplace_back(json::Array{position_json(s.position), position_json(s.opacity)});
    return a;
  }
};

// One field list serves both reading and writing, so the two cannot drift apart. The keys are part
// of the stored data: renaming one stops existing data from being read. Note that the key here is
// "opacity", while commands and to_json say "transparency".
template <typename IO>
void mapping(IO& io, GradientPreset& v) {
  io.field("name", v.name);
  io.field_with("stops", v.stops, StopsCodec{});
  io.defaulted_with("opacity", v.opacity, OpacityCodec{});
}
// Wraps the template in a generic lambda, because a function template cannot be passed as a value
// without first fixing its type.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

struct PresetsCodec {
  json::Status read(const json::Value& v, json::Source s, std::vector<GradientPreset>& out) const {
    if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
    std::vector<GradientPreset> presets;
    for (const json::Value& e : v.as_array()) {
      GradientPreset p;
      // One unreadable preset fails the whole list; nothing is skipped.
      CORVANTHEL_TRY(json::read_record(e, s, "struct GradientPreset", p, kMapping));
      presets.push_back(std::move(p));
    }
    out = std::move(presets);
    return {};
  }
  json::Value tree(const std::vector<GradientPreset>& presets) const {
    json::Array a;
    for (const GradientPreset& p : presets) a.emplace_back(json::tree_record(p, kMapping));
    return a;
  }
};

template <typename IO>
void group_mapping(IO& io, Group<GradientPreset>& v) {
  io.field("name", v.name);
  io.field_with("items", v.items, PresetsCodec{});
}

}  // namespace

json::Value persisted(const GradientPreset& preset) { return json::tree_record(preset, kMapping); }

// All or nothing: the first bad group ends the read with its error. An empty array is valid and
// gives no groups.
json::Result<std::vector<Group<GradientPreset>>> read_gradient_groups(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<Group<GradientPreset>> groups;
  for (const json::Value& e : v.as_array()) {
    Group<GradientPreset> g;
    CORVANTHEL_TRY(json::read_record(e, json::Source::Tree, "struct Group", g,
                                     [](auto& io, auto& r) { group_mapping(io, r); }));
    groups.push_back(std::move(g));
  }
  return groups;
}

// ---- the built-in library ----

namespace {

struct ColorGroup {
  std::string_view name;
  std::string_view prefix;
  // The size is fixed at six per group, so adding a preset to one group means changing the array
  // size and filling the others. The views point at string literals, which live as long as the
  // program.
  std::array<std::vector<std::string_view>, 6> presets;
};

const std::array<ColorGroup, 8>& color_groups() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::array<ColorGroup, 8> kGroups = {{
      {"Blues",
       "Blue",
       {{{"#0b3d91", "#4fa3e0"},
         {"#1c2a5a", "#3f6fd8", "#a8d4ff"},
         {"#00b4d8", "#03045e"},
         {"#5ec8f2", "#e6f6ff"},
         {"#253b80", "#20b2aa"},
         {"#89c2ff", "#1d4ed8", "#0a1a40"}}}},
      {"Purples",
       "Purple",
       {{{"#3c096c", "#c77dff"},
         {"#5a189a", "#e0aaff"},
         {"#240046", "#7b2cbf", "#f3d9ff"},
         {"#9d4edd", "#4361ee"},
         {"#6a0572", "#ab83a1"},
         {"#2d0b59", "#ff6fd8"}}}},
      {"Pinks",
       "Pink",
       {{{"#ff4d8d", "#ffd1e1"},
         {"#c9184a", "#ff8fab"},
         {"#ff70a6", "#ffd670"},
         {"#8e2c5a", "#f7a1c4", "#fff0f5"},
         {"#ff5fa2", "#a855f7"},
         {"#ffc2d6", "#ff2e63"}}}},
      {"Reds",
       "Red",
       {{{"#7f0000", "#ff3b30"},
         {"#d00000", "#ffba08"},
         {"#370617", "#9d0208", "#f48c06"},
         {"#e5383b", "#f5f3f4"},
         {"#a4161a", "#0b090a"},
         {"#ff595e", "#ffca3a"}}}},
      {"Oranges",
       "Orange",
       {{{"#ff6d00", "#ffd60a"},
         {"#e85d04", "#ffba08"},
         {"#9c3d0b", "#ff9e40", "#fff1d6"},
         {"#ff7b00", "#ff0054"},
         {"#fb8500", "#023047"},
         {"#ffb703", "#fb5607"}}}},
      {"Greens",
       "Green",
       {{{"#004b23", "#70e000"},
         {"#2d6a4f", "#b7e4c7"},
         {"#1b4332", "#40916c", "#d8f3dc"},
         {"#38b000", "#ccff33"},
         {"#0b6e4f", "#08a0a8"},
         {"#606c38", "#dda15e"}}}},
      {"Browns",
       "Brown",
       {{{"#3e2412", "#a47148"},
         {"#6f4518", "#e6ccb2"},
         {"#2b1708", "#7f5539", "#ddb892"},
         {"#8b5e34", "#ffd8a8"},
         {"#582f0e", "#b6ad90"},
         {"#4a3728", "#c08552", "#f3e9dc"}}}},
      {"Grays",
       "Gray",
       {{{"#212529", "#f8f9fa"},
         {"#495057", "#dee2e6"},
         {"#000000", "#6c757d", "#ffffff"},
         {"#343a40", "#adb5bd", "#343a40"},
         {"#8d99ae", "#2b2d42"},
         {"#e9ecef", "#ced4da", "#868e96"}}}},
  }};
  return kGroups;
}

}  // namespace

// Makes fresh copies on each call, so callers may edit the result freely. It holds Basics with
// three presets, then eight colour groups of six: 51 presets in 9 groups.
std::vector<Group<GradientPreset>> builtin() {
  std::vector<Group<GradientPreset>> out;
  out.push_back({"Basics",
                 {PresetState{}.gradient,
                  {"Foreground to Transparent",
                   {{0.0f, Foreground{}}, {1.0f, Foreground{}}},
                   {{0.0f, 1.0f}, {1.0f, 0.0f}}},
                  GradientPreset::from_colors("Black, White", {"#000000", "#ffffff"})}});
  for (const ColorGroup& g : color_groups()) {
    Group<GradientPreset> group{std::string(g.name), {}};
    for (std::size_t i = 0; i < g.presets.size(); ++i)
      group.items.push_back(
          GradientPreset::from_colors(fmt::format("{} {:02}", g.prefix, i + 1), g.presets[i]));
    out.push_back(std::move(group));
  }
  return out;
}

// ---- the commands ----

namespace {

// These ids are both the registered command names and the prefix handed to the error helpers, so
// sharing one constant keeps messages and registration in agreement.
constexpr std::string_view kList = "gradient.presets.list";
constexpr std::string_view kSelect = "gradient.presets.select";
constexpr std::string_view kApply = "gradient.presets.apply";
constexpr std::string_view kNew = "gradient.presets.new";
constexpr std::string_view kEdit = "gradient.presets.edit";
constexpr std::string_view kReset = "gradient.presets.reset";

PresetState& state_of(Session& s) { return *s.preset_state; }

// What New Gradient reads besides its stops, which the gradient's own reader reads when given.
struct NewArgs {
  std::optional<std::string> name;
  std::optional<std::string> group;
  // Only tested for presence; from_params reads the list itself from the same params.
  const json::Value* stops = nullptr;
};
const params::Field<NewArgs> kNewFields[] = {
    params::trimmed<&NewArgs::name>(params::find(decls::kNewGradient, "name")),
    params::trimmed<&NewArgs::group>(params::find(decls::kNewGradient, "group")),
    params::field<&NewArgs::stops>(decls::kStops),
};

const params::Field<detail::ApplyToLayer> kSelectFields[] = {
    params::field<&detail::ApplyToLayer::apply_to_layer>(decls::kApplyToLayer)};

Result<json::Value> list(Session& s, const json::Value&, const RunCtx&) {
  const PresetState& state = state_of(s);
  json::Array groups;
  for (const auto& g : state.gradients) {
    json::Array presets;
    for (const GradientPreset& p : g.items) presets.push_back(p.to_json());
    groups.emplace_back(json::Object{{"name", g.name}, {"presets", std::move(presets)}});
  }
  return json::Object{{"current", state.gradient.to_json()}, {"groups", std::move(groups)}};
}

// Serves as the filter for selected_fill in select, and so is what lets the edit there call
// std::get on the layer without checking again.
bool is_gradient_fill(const corvanthel_doc::Layer& layer) {
  const auto* fill = std::get_if<corvanthel_doc::Fill>(&layer.content.kind);
  return fill && std::holds_alternative<corvanthel_doc::Fill::Gradient>(fill->kind);
}

Result<json::Value> select(Session& s, const json::Value& params, const RunCtx& run) {
  auto preset = preset_param(s, params, kSelect);
  if (!preset) return std::unexpected(std::move(preset.error()));
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<detail::ApplyToLayer>(kSelect, params, kSelectFields));
  // The gradient fill recoloured along, refused when locked before the current gradient changes.
  std::optional<corvanthel_doc::LayerId> target;
  if (args.apply_to_layer) {
    CORVANTHEL_TRY_ASSIGN(target, detail::selected_fill(s, is_gradient_fill));
  }
  // From here on the session is changed, which is why every parameter and the target layer were
  // settled above.
  state_of(s).gradient = *preset;
  changed(s);
  json::Object out{{"current", preset->to_json()}};
  if (!target) return out;
  const corvanthel_doc::LayerId id = *target;
  // The symbolic colours are fixed to the tool's present foreground and background; the layer does
  // not follow later changes to them.
  auto [colors, alphas] = preset->fill_stops(s.tool.foreground, s.tool.background);
  auto edited = s.edit(run, "Change Gradient Fill",
                       [&](corvanthel_doc::Document& doc,
                           std::optional<corvanthel_doc::LayerId>&) -> Result<json::Value> {
                         corvanthel_doc::Layer* l = doc.layer_mut(id);
                         auto& g = std::get<corvanthel_doc::Fill::Gradient>(
                             std::get<corvanthel_doc::Fill>(l->content.kind).kind);
                         // The lists are moved out of the enclosing scope, so this edit can run
                         // only once per call.
                         g.stops = std::move(colors);
                         g.opacity_stops = std::move(alphas);
                         // Cleared because the stops they went with have just been replaced.
                         g.midpoints.clear();
                         return json::Value{};
                       });
  if (!edited) return std::unexpected(std::move(edited.error()));
  out.insert_or_assign("layer", id.value);
  return out;
}

// Makes a new gradient fill layer from a preset without changing the current gradient. The stops
// come from doc_stops, so transparency sits in the colours' alpha and g.opacity_stops is not set,
// whereas select fills both lists.
Result<json::Value> apply(Session& s, const json::Value& params, const RunCtx& run) {
  auto preset = preset_param(s, params, kApply);
  if (!preset) return std::unexpected(std::move(preset.error()));
  corvanthel_doc::Fill::Gradient g;
  g.stops = preset->doc_stops(s.tool.foreground, s.tool.background);
  using namespace decls;
  g.angle = params::read_clamped(params, params::find(kApplyGradient, "angle"));
  // Given in percent and stored as a factor: 150 becomes 1.5.
  g.scale = params::read_clamped(params, params::find(kApplyGradient, "scale")) / 100.0f;
  if (const auto style = params::read_text(params, params::find(kApplyGradient, "style"))) {
    std::string lower(*style);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const auto at = std::find(std::begin(kStyles), std::end(kStyles), lower);
    // The index into kStyles is cast straight to the enum, so the names must stay in the same
    // order as the GradientStyle values. A name that is not found falls back to Linear.
    g.style = at == std::end(kStyles) ? corvanthel_vector::GradientStyle::Linear
                                      : corvanthel_vector::GradientStyle(at - std::begin(kStyles));
  }
  g.reverse = params::read_flag(params, params::find(kApplyGradient, "reverse"));
  g.dither = false;
  g.align = true;
  // Comes after the parameters are read, so a wrong preset name is reported ahead of a missing
  // document.
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  corvanthel_doc::LayerId made{};
  auto edited = s.edit(run, "New Gradient Fill Layer",
                       [&](corvanthel_doc::Document& doc,
                           std::optional<corvanthel_doc::LayerId>& active) -> Result<json::Value> {
                         corvanthel_doc::Layer layer(
                             doc.next_layer_name("Gradient Fill"),
                             corvanthel_doc::LayerContent{corvanthel_doc::Fill{std::move(g)}});
                         made = doc.insert_above(active, std::move(layer));
                         // Makes the new layer the active one; made carries its id out of the
                         // lambda for the reply.
                         active = made;
                         return json::Value{};
                       });
  if (!edited) return std::unexpected(std::move(edited.error()));
  return json::Object{{"layer", made.value}, {"preset", preset->name}};
}

Result<json::Value> new_preset(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<NewArgs>(kNew, params, kNewFields));
  // Starts from a copy of the current gradient, so without stops the command saves what is in use
  // under a new name.
  GradientPreset p = state_of(s).gradient;
  if (args.stops) {
    // The empty name is a placeholder, overwritten once a free one is found.
    auto read = GradientPreset::from_params("", params, kNew);
    if (!read) return std::unexpected(std::move(read.error()));
    p = std::move(*read);
  }
  auto& groups = state_of(s).gradients;
  const std::string base = args.name.value_or("Custom");
  std::string name = base;
  // Searches all groups, even when one was asked for, so that a later lookup by name alone finds
  // this preset. If "Custom" and "Custom 2" are taken, the result is "Custom 3".
  for (std::size_t n = 2; find(groups, name, std::nullopt); ++n)
    name = fmt::format("{} {}", base, n);
  p.name = name;
  const auto& group = args.group;
  const std::size_t at =
      group_index(groups, group ? std::optional<std::string_view>(*group) : std::nullopt);
  groups[at].items.push_back(std::move(p));
  changed(s);
  return json::Object{{"group", groups[at].name}, {"name", std::move(name)}};
}

Result<json::Value> edit(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<detail::EditAction>(kEdit, params, detail::kEditActionFields));
  CORVANTHEL_TRY_ASSIGN(const std::string action,
                        detail::required(args.action, decls::kEditAction, kEdit));
  auto done = edit_groups(state_of(s).gradients, kEdit, action, params);
  // Notifies only when the edit succeeded; the error otherwise passes through unchanged.
  if (done) changed(s);
  return done;
}

Result<json::Value> reset(Session& s, const json::Value& params, const RunCtx&) {
  auto& groups = state_of(s).gradients;
  // Only the boolean true appends; any other value replaces.
  reset_groups(groups, builtin(), params::given_flag(params, decls::kAppend[0]).value_or(false));
  changed(s);
  // Counted after the reset, so with append it includes the groups that were there before.
  return json::Object{{"groups", std::uint64_t(groups.size())}};
}

// Availability checks return nothing when the command may run, and otherwise the reason it may
// not.
std::optional<std::string> always(const Session&) { return std::nullopt; }
std::optional<std::string> has_doc(const Session& s) {
  if (s.active_doc()) return std::nullopt;
  return "no document open";
}

constexpr std::span<const std::string_view> kNoMenu{};

}  // namespace

// Order of choice: a preset by name, then stops in the params, then the current gradient. The
// result is a copy, so callers can change it without touching the session.
Result<GradientPreset> preset_param(const Session& session, const json::Value& params,
                                    std::string_view command) {
  // The keys every command that takes a gradient reads: a preset by name, else stops of its own.
  struct PresetArgs {
    std::optional<std::string> preset;
    std::optional<std::string> group;
    const json::Value* stops = nullptr;
    std::optional<std::string> name;
  };
  static const params::Field<PresetArgs> kPresetFields[] = {
      params::trimmed<&PresetArgs::preset>(decls::kPreset),
      params::trimmed<&PresetArgs::group>(decls::kGroup),
      params::field<&PresetArgs::stops>(decls::kStops),
      params::trimmed<&PresetArgs::name>(params::find(decls::kNewGradient, "name")),
  };
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<PresetArgs>(command, params, kPresetFields));
  const PresetState& state = *session.preset_state;
  if (const auto& name = args.preset) {
    // The group only narrows the search for a named preset; without it every group is searched.
    const auto& group = args.group;
    const auto at = find(state.gradients, *name,
                         group ? std::optional<std::string_view>(*group) : std::nullopt);
    if (!at)
      return std::unexpected(bad(
          command, fmt::format(R"(no gradient preset "{}" (see gradient.presets.list))", *name)));
    return state.gradients[at->group].items[at->item];
  }
  // The name counts only for a gradient built from its own stops, with "Custom" as the default.
  if (args.stops) return GradientPreset::from_params(args.name.value_or("Custom"), params, command);
  return state.gradient;
}

// Returns an empty optional when the params bring their own colours, telling the caller that no
// preset applies; otherwise the resolved stops. Unlike preset_param, it lets a transparency list
// in the params override the opacity of a named or current gradient as well.
Result<std::optional<std::vector<Resolved>>> tool_stops(const Session& session,
                                                        const json::Value& params) {
  constexpr std::string_view kPaint = "paint.gradient";
  // The gradient tool's own colours win, then a preset by name, then stops of its own.
  struct ToolArgs {
    const json::Value* colors = nullptr;
    std::optional<std::string> gradient;
    bool stops = false;
  };
  static const params::Field<ToolArgs> kToolFields[] = {
      params::field<&ToolArgs::colors>(paint_cmds::decls::kColors),
      params::trimmed<&ToolArgs::gradient>(paint_cmds::decls::kGradient),
      params::present<&ToolArgs::stops>(decls::kStops),
  };
  const ToolArgs args = *params::read_record<ToolArgs>(params, kToolFields);
  const PresetState& state = *session.preset_state;
  // The default that stands when params is not an object, in which case no transparency is read
  // either.
  Result<GradientPreset> preset = state.gradient;
  if (params.is_object()) {
    // An empty colours array does not count as colours of its own, so the choice moves on to the
    // preset.
    if (args.colors && args.colors->is_array() && !args.colors->as_array().empty())
      return std::optional<std::vector<Resolved>>{};
    if (const auto& name = args.gradient) {
      const auto at = find(state.gradients, *name, std::nullopt);
      if (!at)
        return std::unexpected(bad(kPaint, fmt::format(R"(no gradient preset "{}")", *name)));
      preset = GradientPreset::with_transparency(state.gradients[at->group].items[at->item], params,
                                                 kPaint);
    } else if (args.stops) {
      preset = GradientPreset::from_params("Custom", params, kPaint);
    } else {
      preset = GradientPreset::with_transparency(state.gradient, params, kPaint);
    }
  }
  if (!preset) return std::unexpected(std::move(preset.error()));
  // Resolved against the tool's colours at the time of the call, so a symbolic gradient paints
  // with the current foreground and background.
  return std::optional(preset->resolve(session.tool.foreground, session.tool.background));
}

// Ties each id to its availability check, handler and declared parameters. Only the list command
// has its flag set to false; it is also the only one that changes neither session state nor the
// document. Its result is described by hand in the text, which has to follow any change to what
// list returns.
std::vector<CommandSpec> specs() {
  using namespace decls;
  return {
      {kList, "Gradient Presets", kNoMenu,
       "{} → {groups:[{name,presets:[{name,stops,transparency}]}],current}", always, list,
       std::nullopt, false},
      {kSelect, "Select Gradient", kNoMenu, kDeclared, always, select, std::nullopt, true,
       kSelectGradient, kSelectNote},
      {kApply, "New Gradient Fill Layer from Preset", kNoMenu, kDeclared, has_doc, apply,
       std::nullopt, true, kApplyGradient, "→ {layer}"},
      {kNew, "New Gradient Preset", kNoMenu, kDeclared, always, new_preset, std::nullopt, true,
       kNewGradient},
      {kEdit, "Edit Gradient Presets", kNoMenu, kDeclared, always, edit, std::nullopt, true,
       kEditGroups},
      {kReset, "Restore Default Gradients", kNoMenu, kDeclared, always, reset, std::nullopt, true,
       kAppend},
  };
}

}  // namespace corvanthel_engine::presets::gradients
