// The Gradient Map editor: the stops as a bar and as rows (colour, position, removal), five
// preset gradients, Add Stop in the middle of the widest gap, and the Reverse and Dither flags.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "dock/adjust_editors/declared.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace pd = corvanthel_engine::params;

// At this many stops Add Stop is no longer drawn. read_stops does not cap the list, so a longer
// one is still shown and kept.
constexpr std::size_t kMaxStops = 64;

// Returns a sorted copy and leaves the caller's order alone, which the rows of gradient_map rely
// on for their indices. The sort is stable, so stops at one position keep their list order.
// strong_order is a total order over floats, so the comparison stays valid for NaN too.
std::vector<Stop> sorted_stops(std::span<const Stop> stops) {
  std::vector<Stop> out(stops.begin(), stops.end());
  std::ranges::stable_sort(out, [](const Stop& a, const Stop& b) {
    return std::strong_order(a.position, b.position) < 0;
  });
  return out;
}

// A position to thousandths: the nearest number to the whole count of thousandths.
double thousandths(float position) { return std::round(double(position) / 0.001) / 1000.0; }

struct GradientPreset {
  std::string_view label;
  std::vector<Stop> stops;
};

// Built anew on each call because the second preset takes its colours from the context. The order
// matters: gradient_map finds a preset by its place in this list.
std::vector<GradientPreset> gradient_presets(const EditorContext& context) {
  return {
      {"Black, White", {{0.0f, {0, 0, 0}}, {1.0f, {1, 1, 1}}}},
      {"Foreground to Background", {{0.0f, context.foreground}, {1.0f, context.background}}},
      {"Violet, Orange", {{0.0f, {0.161f, 0.039f, 0.349f}}, {1.0f, {1.0f, 0.486f, 0.0f}}}},
      {"Blue, Red, Yellow",
       {{0.0f, {0.039f, 0.0f, 0.698f}}, {0.5f, {1.0f, 0.0f, 0.0f}}, {1.0f, {1.0f, 0.988f, 0.0f}}}},
      {"Copper",
       {{0.0f, {0.592f, 0.275f, 0.102f}},
        {0.4f, {0.984f, 0.847f, 0.773f}},
        {0.7f, {0.424f, 0.18f, 0.086f}},
        {1.0f, {0.937f, 0.859f, 0.804f}}}},
  };
}

// A flag of the parameters, read as the Gradient Map command reads it.
bool flag_of(const json::Object& params, std::string_view key) {
  return pd::read_flag(json::Value(params), declared("gradientMap", key));
}

}  // namespace

// Reads leniently: a missing or non-array value gives an empty list, and an element that is not an
// array of at least two, or has no number first, is skipped. The list's own order is kept.
std::vector<Stop> read_stops(const json::Object& params) {
  std::vector<Stop> out;
  // Held in a named local because v may point into it and is used down to the end of the loop.
  const json::Value given(params);
  const json::Value* v = pd::value_of(given, declared("gradientMap", "stops"));
  if (v == nullptr || !v->is_array()) return out;
  for (const json::Value& element : v->as_array()) {
    if (!element.is_array() || element.as_array().size() < 2) continue;
    const json::Value& first = element.as_array()[0];
    if (!first.is_number()) continue;
    const double at = first.kind() == json::Kind::Float ? first.as_float()
                      : first.kind() == json::Kind::Int ? double(first.as_int())
                                                        : double(first.as_uint());
    // Finiteness is tested first because clamp lets NaN through. 1.5 becomes 1, while NaN and both
    // infinities become 0.
    const float position = std::isfinite(at) ? float(std::clamp(at, 0.0, 1.0)) : 0.0f;
    out.push_back({position, rgb_of(element.as_array()[1], Rgb{0.0f, 0.0f, 0.0f})});
  }
  return out;
}

// Stores the stops by position and rounded, so 0.33333 is written as 0.333. The caller's list
// stays as it is, and the other parameters are not touched.
void write_stops(json::Object& params, std::span<const Stop> stops) {
  json::Array list;
  for (const Stop& s : sorted_stops(stops))
    list.emplace_back(
        json::Array{json::Value(thousandths(s.position)), json::Value(hex_of(s.color))});
  params.insert_or_assign("stops", std::move(list));
}

// Blends linearly per component between the two stops around t, and holds the end colours outside
// them. Black at 0 and {1, 0, 0} at 1 give {0.25, 0, 0} at t = 0.25. Without stops the result is
// the plain grey ramp.
Rgb sample_stops(std::span<const Stop> stops, float t) {
  if (stops.empty()) return {t, t, t};
  const std::vector<Stop> s = sorted_stops(stops);
  if (t <= s.front().position) return s.front().color;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const Stop& a = s[i - 1];
    const Stop& b = s[i];
    // Stops at the first stop at or past t. Where two stops share a position, t exactly there
    // gives the earlier one's colour and a greater t blends on from the later one.
    if (t > b.position) continue;
    const float f = b.position > a.position ? (t - a.position) / (b.position - a.position) : 0.0f;
    Rgb out{};
    for (std::size_t c = 0; c < 3; ++c) out[c] = a.color[c] + (b.color[c] - a.color[c]) * f;
    return out;
  }
  return s.back().color;
}

// Works on a local list of stops and writes it back only after an edit. The bar is drawn before
// the rows, so it shows a preset picked in this call but a row's edit only in the next.
Edit gradient_map(uik::Ui& ui, json::Object& params, const EditorContext& context) {
  const Tokens t = paint_util::tokens_of(ui);
  std::vector<Stop> stops = read_stops(params);
  // Two stops are the least the bar and rows work with. This substitute reaches the parameters
  // only if something is then edited.
  if (stops.size() < 2) stops = {{0.0f, {0, 0, 0}}, {1.0f, {1, 1, 1}}};
  bool dirty = false;
  Edit out;

  const std::vector<GradientPreset> presets = gradient_presets(context);
  ui.horizontal([&](uik::Ui& row) {
    retouch_ui::opt(row, "Preset:");
    // Custom is marked as the current entry whatever the stops are, and picking it does nothing.
    // It shifts the presets by one, so entry 5, Copper, is presets[4].
    std::vector<widgets::DropdownEntry> entries{{"Custom", {}, true}};
    for (const GradientPreset& p : presets) entries.push_back({p.label, {}, false});
    const auto picked = widgets::dropdown_entries(
        row, fmt::format("gradient-map-preset-{}", context.id.value()), entries, 190.0f);
    if (picked && *picked > 0) {
      stops = presets[*picked - 1].stops;
      write_stops(params, stops);
      out |= Edit{true, true};
    }
  });

  const bool reverse = flag_of(params, "reverse");
  {
    const float width = std::min(ui.available_width(), 300.0f);
    const auto [bar, r] = ui.allocate_exact_size({width, 22.0f}, uik::Sense::hover());
    (void)r;
    // 49 samples bound 48 pieces, each blended between its two ends. At the full width of 300 a
    // piece is 6.25 wide, so closer stops are only approximated.
    std::array<uik::Color32, 49> colors{};
    for (std::size_t i = 0; i <= 48; ++i) {
      const float at = float(i) / 48.0f;
      // Reverse mirrors the sampling, not the stops: the point at 0.25 shows the colour from 0.75,
      // while the rows keep their order.
      colors[i] = color32_of(sample_stops(stops, reverse ? 1.0f - at : at));
    }
    const uik::Painter& painter = ui.painter();
    for (std::size_t k = 1; k <= 48; ++k)
      gradient_bar(painter,
                   uik::Rect::from_min_max({bar.min.x + width * float(k - 1) / 48.0f, bar.min.y},
                                           {bar.min.x + width * float(k) / 48.0f, bar.max.y}),
                   colors[k - 1], colors[k], false);
    painter.rect_stroke(bar, uik::Rounding{}, uik::Stroke{1.0f, t.border});
    ui.add_space(4.0f);
  }

  // The removal waits until the loop is over, since erasing inside it would shift the rows still
  // to be drawn.
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    ui.push_id(i, [&](uik::Ui& inner) {
      inner.horizontal([&](uik::Ui& row) {
        const Edit swatch = color_button(row, stops[i].color);
        if (swatch.changed) dirty = true;
        out |= swatch;
        float percent = stops[i].position * 100.0f;
        const float before = percent;
        const uik::Response r = widgets::value_field(row, percent, {0.0f, 100.0f}, "%", 70.0f);
        // Comparing with the value before keeps an untouched stop from being rewritten, and so
        // rounded.
        const bool changed = r.changed() && percent != before;
        if (changed) {
          stops[i].position = std::clamp(percent / 100.0f, 0.0f, 1.0f);
          dirty = true;
        }
        out |= flags_of(changed, r.dragged(), r.drag_stopped());
        if (icons::button(row, "x", false, i18n::t("Remove stop"), 20.0f).clicked()) remove = i;
      });
    });
  }
  // Two stops must remain. With one left, the next call would replace it by black and white.
  if (remove && stops.size() >= 3) {
    stops.erase(stops.begin() + std::ptrdiff_t(*remove));
    dirty = true;
    out |= Edit{true, true};
  }
  if (stops.size() < kMaxStops && widgets::secondary_button(ui, "Add Stop", 0.0f).clicked()) {
    float p = 0.5f;
    if (stops.size() >= 2) {
      const std::vector<Stop> s = sorted_stops(stops);
      std::size_t widest = 1;
      // With >= the last of equally wide gaps wins: stops at 0, 0.5 and 1 get the new one at 0.75.
      for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i].position - s[i - 1].position >= s[widest].position - s[widest - 1].position)
          widest = i;
      p = (s[widest - 1].position + s[widest].position) / 2.0f;
    }
    // The colour is sampled at the new position, so adding a stop leaves the gradient looking the
    // same. It goes to the end of the list here and write_stops puts it in its place.
    stops.push_back({p, sample_stops(stops, p)});
    dirty = true;
    out |= Edit{true, true};
  }
  // Row edits, removal and adding share this one write. Without an edit the parameters stay
  // exactly as given, so a caller can compare them for equality.
  if (dirty) {
    write_stops(params, stops);
    out.changed = true;
  }
  ui.horizontal([&](uik::Ui& row) {
    out |= toggle_box(row, params, declared("gradientMap", "reverse"), "Reverse");
    out |= toggle_box(row, params, declared("gradientMap", "dither"), "Dither");
  });
  return out;
}

}  // namespace corvanthel_ui::adjust_editors
