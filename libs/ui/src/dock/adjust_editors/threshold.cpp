// The Threshold editor: the image's histogram with the level marked, and the level's slider.
#include <algorithm>

#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/tone.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "dock/adjust_editors/declared.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace pd = corvanthel_engine::params;

}  // namespace

// Draws a histogram box with a vertical line at the current level, then adds the slider that
// changes it. The line is placed from the params before the slider runs, so a level changed in
// this call moves the line on the next one. The first channel's counts are drawn when histograms
// exist; without them the box stays empty but keeps its size. The returned flags are the slider's
// own.
Edit threshold(uik::Ui& ui, json::Object& params, const EditorContext& context) {
  const Tokens t = paint_util::tokens_of(ui);
  const float width = std::min(ui.available_width(), 300.0f);
  const auto [area, response] = ui.allocate_exact_size({width, 90.0f}, uik::Sense::hover());
  (void)response;
  // The box is inset by 6 points on each side, so a 300 point area gives 288 points for the scale.
  // Level 51 then lands at 51 / 255 * 288 = 57.6 points from the box's left edge.
  const uik::Rect box =
      uik::Rect::from_min_max({area.min.x + 6.0f, area.min.y}, {area.max.x - 6.0f, area.max.y});
  const uik::Painter& painter = ui.painter();
  painter.rect_filled(box, uik::Rounding{}, t.field_bg);
  if (context.histograms) {
    const tone::Counts empty{};
    const auto& channels = context.histograms->channels;
    const bool dark = ui.visuals().dark_mode;
    tone::draw_histogram(
        painter, box, channels.empty() ? empty : channels.front(),
        dark ? uik::Color32::from_rgb(150, 150, 150) : uik::Color32::from_rgb(110, 110, 110));
  }
  // The number as it stands, the command's default without one.
  const float level = pd::read_number(json::Value(params), declared("threshold", "level"));
  const float x = box.min.x + level / 255.0f * box.width();
  painter.vline(x, box.min.y, box.max.y, uik::Stroke{1.0f, t.accent});
  painter.rect_stroke(box, uik::Rounding{}, uik::Stroke{1.0f, t.border});
  ui.add_space(4.0f);
  static constexpr SliderSpec kRows[] = {{"level", "Threshold Level", 1.0f, 255.0f, ""}};
  return sliders(ui, params, "threshold", kRows);
}

}  // namespace corvanthel_ui::adjust_editors
