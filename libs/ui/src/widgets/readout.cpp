/*
 * Shows two label and value pairs in a small framed panel near a given point. All four texts are
 * laid out first, because the place of each value depends on the widths in both rows. The gap
 * calculation then puts the values against a common right edge, and the same widths give the panel
 * its size.
 */
#include "widgets/readout.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"

namespace corvanthel_ui::canvas {

namespace uik = corvanthel_uikit;

namespace {
constexpr float kFontSize = 11.5f;
// Used both in the gap and in the panel's width; the two must agree for the values to end at the
// right edge.
constexpr float kColumnGap = 12.0f;
}  // namespace

float readout_gap(std::array<float, 2> label_widths, std::array<float, 2> value_widths,
                  std::size_t row) {
  const float max_label = std::max(label_widths[0], label_widths[1]);
  const float max_value = std::max(value_widths[0], value_widths[1]);
  // With labels 20 and 30 wide and values 40 and 25, the gaps are 22 and 27, so both rows end at
  // 82. The row must be 0 or 1, as it indexes the arrays directly.
  const float gap = max_label - label_widths[row] + kColumnGap + max_value - value_widths[row];
  return std::round(gap * 32.0f) / 32.0f;
}

uik::Rect draw_readout(uik::Context& ctx, std::string_view id,
                       std::array<std::string_view, 2> labels, std::array<std::string, 2> values,
                       uik::Vec2 position) {
  const Tokens tokens = Tokens::get(ctx);
  const uik::FontId font{kFontSize, uik::FontFamily::proportional()};
  std::array<std::shared_ptr<const uik::Galley>, 2> label_text, value_text;
  std::array<float, 2> wl{}, wv{};
  for (std::size_t i = 0; i < 2; ++i) {
    label_text[i] = ctx.layout(labels[i], font, tokens.text_muted);
    value_text[i] = ctx.layout(values[i], font, tokens.text);
    wl[i] = label_text[i]->rect.width();
    wv[i] = value_text[i]->rect.width();
  }
  uik::Frame frame;
  frame.fill = tokens.backdrop_raised;
  frame.stroke = uik::Stroke{1.0f, tokens.border};
  frame.inner_margin = uik::Margin{7.0f, 7.0f, 4.0f, 4.0f};
  // The rounded radius is capped at 255; the long literal matches the type of std::lround, which
  // std::min needs.
  frame.rounding = uik::Rounding::same(float(std::min(std::lround(tokens.radius_sm), 255l)));
  const auto shown =
      uik::Area(uik::Id::from(id))
          .with_order(uik::Order::Tooltip)
          .with_fixed_pos({position.x + 16.0f, position.y + 18.0f})
          .with_movable(false)
          .with_interactable(false)
          .show(ctx, [&](uik::Ui& u) {
            frame.show(u, [&](uik::Ui& inner) {
              // Two rows 1 point apart: the label in the muted colour, the gap, the value.
              const float row_h =
                  std::max(label_text[0]->rect.height(), value_text[0]->rect.height());
              // The widest label, the column gap and the widest value: 30 + 12 + 40 = 82 in the
              // example above, the end of both rows.
              const float width = std::max(wl[0], wl[1]) + kColumnGap + std::max(wv[0], wv[1]);
              const uik::Rect r = inner.allocate_space({width, 2.0f * row_h + 1.0f});
              const uik::Painter& painter = inner.painter();
              for (std::size_t i = 0; i < 2; ++i) {
                // The second row starts one row height plus 1 point down, which together with its
                // own height fills the 2 * row_h + 1 reserved.
                const float y = r.min.y + float(i) * (row_h + 1.0f);
                painter.galley({r.min.x, y}, label_text[i], tokens.text_muted);
                painter.galley({r.min.x + wl[i] + readout_gap(wl, wv, i), y}, value_text[i],
                               tokens.text);
              }
            });
          });
  return shown.response.rect;
}

}  // namespace corvanthel_ui::canvas
