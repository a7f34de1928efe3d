// The Black & White editor: the six colour ranges' weights over tracks from black to the range's
// colour, the Tint box with its colour swatch, and Default.
#include <array>
#include <cmath>

#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "dock/adjust_editors/declared.hpp"

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace pd = corvanthel_engine::params;

// A colour range's weight: its key, its label and the colour its track runs to from black; its
// default is the command's.
struct MonoRange {
  std::string_view key;
  std::string_view label;
  uik::Color32 color;
};

const MonoRange kMonoRanges[] = {
    {"reds", "Reds", uik::Color32::from_rgb(230, 50, 50)},
    {"yellows", "Yellows", uik::Color32::from_rgb(235, 215, 40)},
    {"greens", "Greens", uik::Color32::from_rgb(50, 200, 70)},
    {"cyans", "Cyans", uik::Color32::from_rgb(40, 200, 220)},
    {"blues", "Blues", uik::Color32::from_rgb(50, 90, 235)},
    {"magentas", "Magentas", uik::Color32::from_rgb(220, 50, 210)},
};

constexpr Rgb kTintFallback{0.882f, 0.827f, 0.702f};

const pd::Decl& weight_decl(const MonoRange& range) { return declared("blackWhite", range.key); }

}  // namespace

Edit black_white(uik::Ui& ui, json::Object& params) {
  Edit out;
  for (const MonoRange& range : kMonoRanges) {
    // The number as it stands, the command's default without one.
    float v = pd::read_number(json::Value(params), weight_decl(range));
    const std::array<uik::Color32, 2> track{uik::Color32::from_rgb(0, 0, 0), range.color};
    const Edit row = track_row(ui, range.key, range.label, v, -200.0f, 300.0f, "%", track);
    if (row.changed) params.insert_or_assign(std::string(range.key), std::round(double(v)));
    out |= row;
  }
  ui.add_space(2.0f);
  ui.horizontal([&](uik::Ui& row) {
    out |= toggle_box(row, params, declared("blackWhite", "tint"), "Tint");
    const bool on = pd::read_flag(json::Value(params), declared("blackWhite", "tint"));
    Rgb color = rgb_of(params, "tintColor", kTintFallback);
    row.add_enabled_ui(on, [&](uik::Ui& inner) {
      const Edit picked = color_button(inner, color);
      if (picked.changed) params.insert_or_assign("tintColor", hex_of(color));
      out |= picked;
    });
    if (widgets::secondary_button(row, "Default", 0.0f).clicked()) {
      for (const MonoRange& range : kMonoRanges)
        params.insert_or_assign(std::string(range.key), double(weight_decl(range).fallback));
      out |= Edit{true, true};
    }
  });
  return out;
}

}  // namespace corvanthel_ui::adjust_editors
