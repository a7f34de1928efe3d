#include "corvanthel_engine/presets/gradients.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "corvanthel_engine/commands.hpp"
#include "presets/frame.hpp"

namespace corvanthel_engine::presets::gradients {

namespace {

constexpr std::size_t kMaxOpacityStops = 1024;
constexpr float kOpaque = 0.000001f;

float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view without_hashes(std::string_view text) {
  while (text.starts_with('#')) text.remove_prefix(1);
  return text;
}

// The colour a stop's text names, or none when it names none.
std::optional<StopColor> stop_color(std::string_view text) {
  if (text == "foreground") return Foreground{};
  if (text == "background") return Background{};
  const std::string_view digits = without_hashes(text);
  if (digits.size() != 6 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return hex_digit(c) >= 0; }))
    return std::nullopt;
  return hex(digits);
}

template <typename Stop>
void sort_by_position(std::vector<Stop>& stops) {
  std::stable_sort(stops.begin(), stops.end(),
                   [](const Stop& a, const Stop& b) { return a.position < b.position; });
}

// The value of stops sorted by position at `t`, interpolated linearly between neighbours.
template <typename Stop, typename Value, typename Get>
Value evaluate(const std::vector<Stop>& stops, float t, Value none, const Get& get) {
  if (stops.empty()) return none;
  if (t <= stops.front().position) return get(stops.front());
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (!(stops[i].position >= t)) continue;
    const Stop& p = stops[i - 1];
    const Stop& s = stops[i];
    const float f = s.position > p.position ? (t - p.position) / (s.position - p.position) : 1.0f;
    Value a = get(p), b = get(s);
    if constexpr (std::is_same_v<Value, float>) {
      return a + (b - a) * f;
    } else {
      for (std::size_t k = 0; k < a.size(); ++k) a[k] += (b[k] - a[k]) * f;
      return a;
    }
  }
  return get(stops.back());
}

std::string channel_hex(float v) {
  const double scaled = std::round(double(unit(v)) * 255.0);
  return fmt::format("{:02x}", int(std::min(scaled, 255.0)));
}

json::Value position_json(float p) {
  return std::isfinite(p) ? json::Value(double(p)) : json::Value();
}

}  // namespace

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

GradientPreset GradientPreset::from_colors(std::string name,
                                           const std::vector<std::string_view>& colors) {
  GradientPreset p{std::move(name), {}, {}};
  const float last = float(std::max<std::size_t>(colors.size(), 2) - 1);
  for (std::size_t i = 0; i < colors.size(); ++i)
    p.stops.push_back({float(i) / last, hex(colors[i])});
  return p;
}

Result<GradientPreset> GradientPreset::from_params(std::string name, const json::Value& params,
                                                   std::string_view command) {
  const json::Value* given = params.is_object() ? params.find("stops") : nullptr;
  if (!given || !given->is_array()) return std::unexpected(bad(command, "missing `stops`"));
  const json::Array& entries = given->as_array();
  const std::size_t n = entries.size();
  std::vector<ColorStop> stops;
  for (std::size_t i = 0; i < n; ++i) {
    const json::Value& e = entries[i];
    float position = 0.0f;
    std::string_view text;
    if (e.is_string()) {
      position = n >= 2 ? float(i) / float(n - 1) : 0.0f;
      text = e.as_string();
    } else if (e.is_array() && e.as_array().size() == 2 && e.as_array()[0].is_number() &&
               e.as_array()[1].is_string()) {
      position = float(commands::number_of(e.as_array()[0]));
      text = e.as_array()[1].as_string();
    } else {
      return std::unexpected(
          bad(command, R"(stops are [location, "#rrggbb"|"foreground"|"background"])"));
    }
    const std::optional<StopColor> color = stop_color(text);
    if (!color) return std::unexpected(bad(command, fmt::format("bad stop colour `{}`", text)));
    stops.push_back({unit(position), *color});
  }
  if (stops.size() < 2)
    return std::unexpected(bad(command, "a gradient needs at least 2 colour stops"));
  sort_by_position(stops);
  return with_transparency(GradientPreset{std::move(name), std::move(stops), {}}, params, command);
}

Result<GradientPreset> GradientPreset::with_transparency(GradientPreset preset,
                                                         const json::Value& params,
                                                         std::string_view command) {
  auto opacity = transparency_param(params, command);
  if (!opacity) return std::unexpected(std::move(opacity.error()));
  if (*opacity) preset.opacity = std::move(**opacity);
  return preset;
}

Result<std::optional<std::vector<OpacityStop>>> transparency_param(const json::Value& params,
                                                                   std::string_view command) {
  const json::Value* given = params.is_object() ? params.find("transparency") : nullptr;
  if (!given) return std::optional<std::vector<OpacityStop>>{};
  if (!given->is_array())
    return std::unexpected(bad(command, "`transparency` is [[location, opacity %], …]"));
  const json::Array& entries = given->as_array();
  if (entries.size() > kMaxOpacityStops)
    return std::unexpected(bad(command, "too many opacity stops (max 1024)"));
  std::vector<OpacityStop> out;
  out.reserve(entries.size());
  for (const json::Value& e : entries) {
    if (!e.is_array() || e.as_array().size() != 2)
      return std::unexpected(bad(command, "an opacity stop is [location 0..1, opacity 0..100]"));
    const json::Value& at = e.as_array()[0];
    const json::Value& percent = e.as_array()[1];
    const auto finite = [](const json::Value& v) {
      return v.is_number() && std::isfinite(float(commands::number_of(v)));
    };
    if (!finite(at) || !finite(percent))
      return std::unexpected(bad(command, "opacity stops are numbers"));
    out.push_back(
        {unit(float(commands::number_of(at))), unit(float(commands::number_of(percent)) / 100.0f)});
  }
  sort_by_position(out);
  return std::optional(std::move(out));
}

std::vector<Resolved> apply_opacity(std::vector<Resolved> stops, std::vector<OpacityStop> opacity) {
  if (opacity.empty()) return stops;
  for (OpacityStop& o : opacity) o = {unit(o.position), unit(o.opacity)};
  sort_by_position(opacity);
  if (std::all_of(opacity.begin(), opacity.end(),
                  [](const OpacityStop& o) { return std::fabs(o.opacity - 1.0f) <= kOpaque; }))
    return stops;
  std::vector<float> marks;
  for (const Resolved& s : stops) marks.push_back(s.position);
  for (const OpacityStop& o : opacity) marks.push_back(o.position);
  marks.push_back(0.0f);
  marks.push_back(1.0f);
  std::sort(marks.begin(), marks.end(),
            [](float a, float b) { return std::strong_order(a, b) < 0; });
  std::vector<float> kept;
  for (const float m : marks)
    if (kept.empty() || !(std::fabs(m - kept.back()) < kOpaque)) kept.push_back(m);
  std::vector<float> samples;
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    const float a = kept[i], b = kept[i + 1];
    for (const float f : {0.0f, 0.25f, 0.5f, 0.75f}) samples.push_back(a + (b - a) * f);
  }
  samples.push_back(1.0f);
  std::vector<Resolved> out;
  out.reserve(samples.size());
  for (const float t : samples) {
    std::array<float, 4> c = evaluate(stops, t, std::array<float, 4>{0, 0, 0, 0},
                                      [](const Resolved& s) { return s.rgba; });
    c[3] *= evaluate(opacity, t, 1.0f, [](const OpacityStop& o) { return o.opacity; });
    out.push_back({t, c});
  }
  return out;
}

std::vector<Resolved> GradientPreset::resolve(const std::array<float, 4>& foreground,
                                              const std::array<float, 4>& background) const {
  const auto opaque = [](const std::array<float, 4>& c) {
    return std::array<float, 4>{c[0], c[1], c[2], 1.0f};
  };
  std::vector<Resolved> out;
  if (stops.empty()) {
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
    sort_by_position(out);
  }
  return apply_opacity(std::move(out), opacity);
}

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

}  // namespace corvanthel_engine::presets::gradients
