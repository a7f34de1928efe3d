/*
 * Draws the settings panel for a brush in immediate mode: section_body picks one section by index,
 * and that section's function shows its rows and writes edits straight into the brush it was
 * given. The shared rows at the end of the namespace edit a local copy of a value and store it
 * only when the widget reports a change, so showing a brush does not round or clamp what it holds.
 * Rows run top to bottom within a frame, so a choice made in an upper row already governs the rows
 * below it. Tip images and the texture swatch go through brush_preview, while the angle dial keeps
 * one flag in the context's temporary data between frames.
 */
#include "corvanthel_ui/brush_sections.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_paint/procedural.hpp"
#include "corvanthel_ui/brush_preview.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::brush_sections {

namespace uik = corvanthel_uikit;
namespace brush = corvanthel_paint::brush;
using brush::Control;
using brush::GrayTile;
using brush::MaskMode;
using brush::PatternStyle;

namespace {

// The dynamic inputs' labels, by value.
constexpr std::array<std::string_view, 8> kControlLabels = {
    "Off",      "Fade",     "Pen Pressure",      "Pen Tilt",
    "Stylus Wheel", "Rotation", "Initial Direction", "Direction"};

// The mask modes in dropdown order with their labels.
constexpr std::array<std::pair<MaskMode, std::string_view>, 10> kMaskModes = {{
    {MaskMode::Multiply, "Multiply"},
    {MaskMode::Subtract, "Subtract"},
    {MaskMode::Darken, "Darken"},
    {MaskMode::Overlay, "Overlay"},
    {MaskMode::ColorDodge, "Color Dodge"},
    {MaskMode::ColorBurn, "Color Burn"},
    {MaskMode::LinearBurn, "Linear Burn"},
    {MaskMode::HardMix, "Hard Mix"},
    {MaskMode::LinearHeight, "Linear Height"},
    {MaskMode::Height, "Height"},
}};

// The procedural pattern styles in dropdown order with their labels.
constexpr std::array<std::pair<PatternStyle, std::string_view>, 4> kPatternStyles = {{
    {PatternStyle::Paper, "Paper"},
    {PatternStyle::Canvas, "Canvas"},
    {PatternStyle::Noise, "Noise"},
    {PatternStyle::Dots, "Dots"},
}};

// Scale shared by the dial's ellipse, its dots and the roundness arithmetic in dial_edit: a
// distance of 17 stands for roundness 0.5. Changing it in one place only would part the drawing
// from the editing.
constexpr float kDialRadius = 34.0f;
// Distance from a dot's centre within which a press grabs it. The dots are drawn with radius 4, so
// the grab area reaches 3 beyond the visible edge.
constexpr float kHandleReach = 7.0f;

std::array<std::uint8_t, 4> rgba_of(uik::Color32 c) { return {c.r, c.g, c.b, c.a}; }

// Whole-number corner radius with an upper limit of 255: 3.6 gives 4, and 400 gives 255.
uik::Rounding rounding_of(float radius) {
  return uik::Rounding::same(std::min(std::round(radius), 255.0f));
}

// Translates the English text itself, so callers pass the untranslated string. The text wraps at
// the available width, but never at less than 40, and the space claimed is the laid-out size, so
// whatever follows starts below the last line.
void note(uik::Ui& ui, std::string_view english) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto galley = ui.ctx().layout(std::string(i18n::t(english)),
                                      {11.5f, uik::FontFamily::named("medium")}, t.text_muted,
                                      std::max(ui.available_width(), 40.0f));
  const auto [r, resp] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)resp;
  ui.painter().galley(r.min, galley, t.text_muted);
}

// Shorthand for a checkbox whose response nobody needs. Rows that want hover text call
// widgets::checkbox directly, because the response is dropped here.
void check(uik::Ui& ui, bool& value, std::string_view label) {
  (void)widgets::checkbox(ui, value, label);
}

// Adds a label and a dropdown without a layout of its own, so the caller wraps it in a horizontal
// row and may put more beside it, as dual_brush does with Flip. The dropdown writes the choice
// straight into `mode`.
void mask_mode_row(uik::Ui& ui, std::string_view id, MaskMode& mode, float width) {
  dim(ui, i18n::t("Mode:"));
  (void)widgets::dropdown(ui, id, mode, kMaskModes, width);
}

// The label column and value field of one dial row.
bool dial_field(uik::Ui& ui, std::string_view caption, float& shown, float lo, float hi,
                std::string_view suffix) {
  // Carries the field's result out of the row's closure.
  bool changed = false;
  ui.horizontal([&](uik::Ui& row) {
    // The caption gets a fixed cell of 72 by 24 whatever its translated length, so the value
    // fields of the Angle and Roundness rows line up.
    const auto [cell, resp] = row.allocate_exact_size({72.0f, 24.0f}, uik::Sense::hover());
    (void)resp;
    const Tokens t = paint_util::tokens_of(row);
    row.painter().text({cell.min.x, cell.center().y}, uik::Align2::left_center(),
                       std::string(i18n::t(caption)), {13.0f, uik::FontFamily::proportional()},
                       t.text_muted);
    changed = widgets::value_field(row, shown, {lo, hi}, suffix, 70.0f).changed();
  });
  return changed;
}

// Handles the pointer first and paints afterwards. dial_edit does the arithmetic; this function
// decides whether the pointer holds a dot or the arrow and stores the result in the brush.
void dial(uik::Ui& ui, brush::BrushSettings& b) {
  const Tokens t = paint_util::tokens_of(ui);
  // The 84 box leaves a margin of 2 around the circle of radius 40 painted below.
  const auto [rect, resp] = ui.allocate_exact_size({84.0f, 84.0f}, uik::Sense::click_and_drag());
  const uik::Vec2 c = rect.center();
  // Derived from the widget's own id, so the flag belongs to this dial alone.
  const uik::Id handle_key = resp.id.with("on-handle");
  // Unit vector for an angle in degrees, counted counter-clockwise from the right. Screen y grows
  // downwards, hence the minus: 90 degrees gives (0, -1), which points up.
  const auto direction = [](float angle) {
    const float a = angle * std::numbers::pi_v<float> / 180.0f;
    return uik::Vec2{std::cos(a), -std::sin(a)};
  };
  const auto near_handle = [&](uik::Vec2 p) {
    const uik::Vec2 d = direction(b.angle);
    const uik::Vec2 n{-d.y, -d.x};
    const float q = std::clamp(b.roundness, 0.0f, 1.0f) * kDialRadius;
    for (float sign : {1.0f, -1.0f}) {
      const uik::Vec2 h{c.x + sign * q * n.x, c.y + sign * q * n.y};
      if (std::hypot(p.x - h.x, p.y - h.y) <= kHandleReach) return true;
    }
    return false;
  };
  // What a drag edits is settled once, at its start, and remembered. Testing again on every frame
  // would let the drag switch between roundness and angle as the pointer leaves or meets a dot on
  // its way.
  if (resp.drag_started())
    if (const auto p = resp.interact_pointer_pos())
      uik::Context(ui.ctx()).data().insert_temp(handle_key, near_handle(*p));
  if (resp.clicked() || resp.dragged()) {
    if (const auto p = resp.interact_pointer_pos()) {
      // A drag uses the flag stored at its start, and counts as an angle drag if none is found. A
      // plain click has no such flag and is tested where it lands.
      const bool on_handle = resp.dragged()
                                 ? uik::Context(ui.ctx()).data().get_temp<bool>(handle_key).value_or(false)
                                 : near_handle(*p);
      // dial_edit takes the pointer's offset from the centre and returns nothing when the values
      // would stay the same, in which case the brush is left untouched.
      if (auto e = dial_edit(b.angle, b.roundness, p->x - c.x, p->y - c.y, on_handle)) {
        b.angle = e->angle;
        b.roundness = e->roundness;
      }
    }
  }
  (void)resp.on_hover_text(
      std::string(i18n::t("Drag the arrow to set the angle, the dots to set the roundness")));

  const uik::Painter& p = ui.painter();
  p.circle(c, 40.0f, t.field_bg, {1.0f, t.border});
  p.line_segment({c.x - 40.0f, c.y}, {c.x + 40.0f, c.y}, {1.0f, t.divider});
  p.line_segment({c.x, c.y - 40.0f}, {c.x, c.y + 40.0f}, {1.0f, t.divider});
  // Taken from the brush after the edit above, so the dial already shows the new angle in the
  // frame that changed it.
  const uik::Vec2 d = direction(b.angle);
  const uik::Vec2 n{-d.y, -d.x};
  // The lower limit of 0.01 keeps the outline's factor above zero, so roundness 0 still leaves 34
  // · 0.01 = 0.34. The dots below clamp to 0 instead.
  const float q = std::clamp(b.roundness, 0.01f, 1.0f);
  std::vector<uik::Vec2> ellipse;
  // 48 points at steps of 7.5 degrees. The path is drawn as closed, so the first point is not
  // repeated at the end.
  for (int k = 0; k < 48; ++k) {
    const float th = 2.0f * std::numbers::pi_v<float> * float(k) / 48.0f;
    const float a = kDialRadius * std::cos(th), bb = kDialRadius * q * std::sin(th);
    ellipse.push_back({c.x + a * d.x + bb * n.x, c.y + a * d.y + bb * n.y});
  }
  p.path(ellipse, true, paint_util::scaled(t.text_strong, 0.18f), {1.5f, t.text_strong});
  // The arrow ends at 39, just inside the circle's edge at 40. Its head reaches 7 back from the
  // tip and 4 to either side.
  const uik::Vec2 tip{c.x + 39.0f * d.x, c.y + 39.0f * d.y};
  p.line_segment(c, tip, {1.5f, t.accent});
  const uik::Vec2 back{tip.x - 7.0f * d.x, tip.y - 7.0f * d.y};
  const uik::Vec2 side{4.0f * -d.y, 4.0f * d.x};  // 4 · (sin a, cos a)
  p.path({tip, {back.x + side.x, back.y + side.y}, {back.x - side.x, back.y - side.y}}, true,
         t.accent, {});
  const float hq = std::clamp(b.roundness, 0.0f, 1.0f) * kDialRadius;
  for (float sign : {1.0f, -1.0f})
    p.circle({c.x + sign * hq * n.x, c.y + sign * hq * n.y}, 4.0f, uik::Color32::white(),
             {1.0f, t.accent});
}

// A preset's tip shape taken into the brush or dual brush `to`: its tip, size, hardness, angle,
// roundness and spacing.
template <class Tip>
void take_tip_shape(Tip& to, const brush::BrushSettings& p) {
  // The template serves BrushSettings and DualBrush alike, as both have these six members under
  // the same names. Nothing else is copied: flips, dynamics, texture and the other settings of the
  // target survive a pick in the grid.
  to.tip = p.tip;
  to.size = p.size;
  to.hardness = p.hardness;
  to.angle = p.angle;
  to.roundness = p.roundness;
  to.spacing = p.spacing;
}

// ---- the sections ----

void tip_shape(uik::Ui& ui, brush::BrushSettings& b, std::span<const BrushPreset> presets) {
  // The index returned refers to the same `presets` span, so it can be used without a range check.
  // The grid comes first so that the rows below already show the picked tip in this frame.
  if (auto picked = tip_grid(ui, "brush-tip-grid", presets, b.tip, b.size, b.hardness))
    take_tip_shape(b, presets[*picked].brush);
  // Fetched only after the pick above, because take_tip_shape assigns a new value to the variant
  // and a pointer taken earlier could be left dangling. Null means the tip is not a sampled tile.
  const GrayTile* sampled = std::get_if<GrayTile>(&b.tip);
  // The native size of a sampled tip is its longer side, so a 300 by 120 tile restores to 300. The
  // 0 passed for other tips is never read, since has_native is false for them.
  size_row(ui, "Size", b.size, sampled != nullptr, 5000.0f,
           sampled ? float(std::max(sampled->width, sampled->height)) : 0.0f);
  ui.horizontal([&](uik::Ui& row) {
    check(row, b.flip_x, "Flip X");
    row.add_space(8.0f);
    check(row, b.flip_y, "Flip Y");
  });
  ui.add_space(4.0f);
  ui.horizontal([&](uik::Ui& row) {
    dial(row, b);
    row.add_space(8.0f);
    row.vertical([&](uik::Ui& col) {
      col.add_space(10.0f);
      // The field edits a copy, and the brush takes it back in whole degrees. The range matches
      // what dial_edit gives, so both editors can show each other's results.
      float angle = b.angle;
      if (dial_field(col, "Angle:", angle, -180.0f, 180.0f, "\u00b0"))
        b.angle = std::clamp(std::round(angle), -180.0f, 180.0f);
      col.add_space(6.0f);
      // Roundness is stored as a fraction and shown as a whole percentage: 0.456 reads 46 and
      // stays 0.456 until the field is edited. The 1 percent floor keeps an edit from storing
      // zero.
      float round_pct = std::round(b.roundness * 100.0f);
      if (dial_field(col, "Roundness:", round_pct, 1.0f, 100.0f, "%"))
        b.roundness = std::clamp(std::round(round_pct) / 100.0f, 0.01f, 1.0f);
    });
  });
  ui.add_space(6.0f);
  // Hardness can be edited only for tips that are not sampled tiles. The stored value is kept
  // while the row is disabled and is there again once such a tip returns.
  enabled_if(ui, sampled == nullptr, [&](uik::Ui& inner) {
    (void)percent(inner, "Hardness", b.hardness, 0.0f, 100.0f, 0.0f, 1.0f);
  });
  (void)widgets::checkbox(ui, b.spacing_enabled, "Spacing")
      .on_hover_text(std::string(i18n::t("Off: the speed of the pointer sets the spacing")));
  ui.add_space(2.0f);
  // Switching spacing off disables the slider but keeps its value. The slider's 1 to 1000 percent
  // correspond to 0.01 to 10 as stored.
  enabled_if(ui, b.spacing_enabled, [&](uik::Ui& inner) {
    (void)percent(inner, "Spacing", b.spacing, 1.0f, 1000.0f, 0.01f, 10.0f);
  });
}

// The rows for size are written out in the order dynamic() would give them, so that Tilt Scale can
// come before the closing gap.
void shape_dynamics(uik::Ui& ui, brush::ShapeDynamics& s) {
  (void)percent(ui, "Size Jitter", s.size.jitter, 0.0f, 100.0f, 0.0f, 1.0f);
  control_row(ui, "brush-size-ctl", s.size, false);
  (void)percent(ui, "Minimum Diameter", s.size.minimum, 0.0f, 100.0f, 0.0f, 1.0f);
  // Tilt Scale applies only while Pen Tilt drives the size. The control row above has already
  // stored this frame's choice, so the slider wakes up or greys out at once.
  enabled_if(ui, s.size.control == Control::PenTilt, [&](uik::Ui& inner) {
    (void)percent(inner, "Tilt Scale", s.tilt_scale, 0.0f, 200.0f, 0.0f, 2.0f);
  });
  ui.add_space(6.0f);
  // Angle is the one input in these sections that offers the two direction controls, which is what
  // the final `true` asks for. It has no minimum row.
  dynamic(ui, "brush-angle-ctl", "Angle Jitter", s.angle, std::nullopt, true);
  dynamic(ui, "brush-round-ctl", "Roundness Jitter", s.roundness, "Minimum Roundness", false);
  ui.horizontal([&](uik::Ui& row) {
    check(row, s.flip_x_jitter, "Flip X Jitter");
    row.add_space(8.0f);
    check(row, s.flip_y_jitter, "Flip Y Jitter");
  });
  ui.add_space(2.0f);
  (void)widgets::checkbox(ui, s.brush_projection, "Brush Projection")
      .on_hover_text(std::string(i18n::t("Apply the pen's tilt and rotation to the tip shape")));
}

// Edits an integer through the float slider. num() rounds and clamps to 1 to 16 before returning
// true, so the conversion back is exact and cannot go negative. A stored count outside that range
// stays as it is until the slider moves.
bool count_row(uik::Ui& ui, std::uint32_t& count) {
  float v = float(count);
  if (!num(ui, "Count", v, 1.0f, 16.0f, "")) return false;
  count = std::uint32_t(v);
  return true;
}

// Scatter runs to 1000 percent, stored as 10, unlike the jitters that dynamic() shows, which end
// at 100 percent. Its rows are written out so that Both Axes can stand between the amount and its
// control.
void scattering(uik::Ui& ui, brush::Scattering& s) {
  (void)percent(ui, "Scatter", s.scatter.jitter, 0.0f, 1000.0f, 0.0f, 10.0f);
  check(ui, s.both_axes, "Both Axes");
  ui.add_space(2.0f);
  control_row(ui, "brush-scatter-ctl", s.scatter, false);
  ui.add_space(6.0f);
  (void)count_row(ui, s.count);
  dynamic(ui, "brush-count-ctl", "Count Jitter", s.count_jitter, std::nullopt, false);
}

// Offers the procedural styles. A sampled tile matches none of them, so it gets an extra last
// entry that exists only while the tile is in use; picking a real style replaces the tile for
// good.
void pattern_dropdown(uik::Ui& ui, brush::Pattern& pattern) {
  const auto* proc = std::get_if<brush::Procedural>(&pattern);
  std::vector<widgets::DropdownEntry> entries;
  for (const auto& [style, label] : kPatternStyles)
    entries.push_back({label, {}, proc && proc->style == style});
  if (!proc) entries.push_back({"Custom", {}, true});
  const auto picked = widgets::dropdown_entries(ui, "brush-texture-pattern", entries, 110.0f);
  if (!picked || *picked >= kPatternStyles.size()) return;  // "Custom" keeps the tile
  // Read before the assignment below, which overwrites the variant that `proc` points into. A new
  // style keeps the old pattern size, and a tile, which has none to pass on, starts at 128.
  const std::uint32_t size = proc ? proc->size : 128;
  pattern = brush::Procedural{kPatternStyles[*picked].first, size, 1};
}

// The grey swatch of the pattern with brightness, contrast and inversion applied.
void texture_swatch(uik::Ui& ui, const brush::Texture& tex) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [rect, resp] = ui.allocate_exact_size({56.0f, 56.0f}, uik::Sense::hover());
  (void)resp;
  namespace json = corvanthel_base::json;
  // Builds the identity of the picture, four numbers for the pattern followed by the adjustments,
  // and hashes it to find an earlier rendering.
  json::Array head;
  if (const auto* tile = std::get_if<GrayTile>(&tex.pattern)) {
    std::uint32_t sum = 0;
    const std::size_t count = tile->samples.size();
    // Reads a spread of samples instead of the whole tile, as this runs on every frame: 65536
    // samples give a step of 128 and 512 reads. There are never more than 1023 reads, so with
    // samples up to 65535 the sum stays far below the 32-bit limit.
    const std::size_t step = std::max<std::size_t>(count / 512, 1);
    for (std::size_t i = 0; i < count; i += step) sum += tile->samples[i];
    head = {json::Value(std::uint64_t(tile->width)), json::Value(std::uint64_t(tile->height)),
            json::Value(std::uint64_t(count)), json::Value(std::uint64_t(sum))};
  } else {
    const auto& p = std::get<brush::Procedural>(tex.pattern);
    // The last slot is filled with 0 so that both kinds of pattern give a head of four numbers.
    head = {json::Value(std::uint64_t(p.style)), json::Value(std::uint64_t(p.size)),
            json::Value(std::uint64_t(p.seed)), json::Value(std::uint64_t(0))};
  }
  // Whatever changes the pixels below has to be part of this key, or an old swatch would be shown
  // after an edit. Scale and depth are absent because the swatch does not use them.
  const json::Value key(json::Array{json::Value(std::move(head)), json::Value(tex.invert),
                                    json::Value(double(tex.brightness)),
                                    json::Value(double(tex.contrast))});
  brush_preview::SigHasher h;
  h.bytes(json::write_compact(key));
  const std::uint64_t sig = h.finish();
  uik::Context ctx = ui.ctx();
  const uik::TextureHandle* cached = brush_preview::lookup(ctx, "texture-swatch", sig);
  // Declared outside the branch because `cached` may point to it until the image is drawn.
  uik::TextureHandle made;
  if (!cached) {
    std::size_t gw = 1, gh = 1;
    // A single mid-grey sample stands in when the tile is invalid or the generator returns
    // nothing. It also keeps gw and gh at 1 or more, which the modulo in the pixel loop relies on.
    std::vector<float> grid{0.5f};
    if (const auto* tile = std::get_if<GrayTile>(&tex.pattern)) {
      if (tile->valid()) {
        gw = tile->width;
        gh = tile->height;
        grid.resize(tile->samples.size());
        for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = float(tile->samples[i]) / 65535.0f;
      }
    } else {
      const auto& p = std::get<brush::Procedural>(tex.pattern);
      // The size is clamped to 4 to 1024 for this rendering only; the texture's own value is left
      // alone.
      auto field = corvanthel_paint::procedural::pattern(std::uint8_t(p.style),
                                                         std::clamp<std::uint32_t>(p.size, 4, 1024),
                                                         p.seed);
      if (field.width && field.height && !field.values.empty()) {
        gw = field.width;
        gh = field.height;
        grid = std::move(field.values);
      }
    }
    // Contrast becomes a gain of 0 to 2 around mid-grey, so -1 flattens the pattern to one tone
    // and 0 leaves it as it is. With contrast 0.5 and brightness 0.1, a sample of 0.75 becomes
    // 0.25 · 1.5 + 0.5 + 0.1 = 0.975.
    const float contrast = std::clamp(tex.contrast, -1.0f, 1.0f) + 1.0f;
    const float bright = std::clamp(tex.brightness, -1.0f, 1.0f);
    std::vector<std::uint8_t> rgba(56 * 56 * 4);
    for (std::size_t y = 0; y < 56; ++y)
      for (std::size_t x = 0; x < 56; ++x) {
        // Samples are taken one to one from the top left corner. A pattern smaller than 56
        // repeats, and a larger one is cropped.
        const float p = grid[(y % gh) * gw + (x % gw)];
        float v = std::clamp((p - 0.5f) * contrast + 0.5f + bright, 0.0f, 1.0f);
        // Inversion comes last, after the clamp, so it mirrors the adjusted tone: 0.975 turns into
        // 0.025, which is stored as byte 6.
        if (tex.invert) v = 1.0f - v;
        const auto g = std::uint8_t(std::min(255.0f, std::round(v * 255.0f)));
        std::uint8_t* px = rgba.data() + (y * 56 + x) * 4;
        px[0] = px[1] = px[2] = g;
        px[3] = 255;
      }
    made = brush_preview::store(ctx, "texture-swatch", sig, 56, 56, rgba);
    cached = &made;
  }
  ui.painter().image(cached->id(), rect, {{0.0f, 0.0f}, {1.0f, 1.0f}}, uik::Color32::white());
  ui.painter().rect_stroke(rect, {}, {1.0f, t.border});
}

void texture(uik::Ui& ui, brush::Texture& tex) {
  ui.horizontal([&](uik::Ui& row) {
    // Drawn before the dropdown and the Invert box beside it, so a change made there reaches the
    // swatch on the next frame.
    texture_swatch(row, tex);
    row.add_space(8.0f);
    row.vertical([&](uik::Ui& col) {
      pattern_dropdown(col, tex.pattern);
      col.add_space(4.0f);
      check(col, tex.invert, "Invert");
    });
  });
  ui.add_space(6.0f);
  // Looked up after the dropdown has run, since a pick there may have replaced the pattern. A
  // sampled tile has no pattern size and so gets no such row.
  if (auto* proc = std::get_if<brush::Procedural>(&tex.pattern)) {
    float size = float(proc->size);
    if (num(ui, "Pattern Size", size, 16.0f, 1024.0f, "px")) proc->size = std::uint32_t(size);
  }
  (void)percent(ui, "Scale", tex.scale, 0.0f, 1000.0f, 0.0f, 10.0f);
  // Shown as -150 to 150 for a stored -1 to 1, so 75 stands for 0.5. The rounding affects only the
  // number shown until the slider is moved.
  float brightness = std::round(tex.brightness * 150.0f);
  if (num(ui, "Brightness", brightness, -150.0f, 150.0f, "")) tex.brightness = brightness / 150.0f;
  // The two halves have different scales, -50 to 0 and 0 to 100, for a stored -1 to 1: -25 stands
  // for -0.5 and 50 for 0.5. Reading and writing must branch on the sign in the same way, and the
  // halves meet at 0.
  float contrast = std::round(tex.contrast < 0.0f ? tex.contrast * 50.0f : tex.contrast * 100.0f);
  if (num(ui, "Contrast", contrast, -50.0f, 100.0f, ""))
    tex.contrast = contrast < 0.0f ? contrast / 50.0f : contrast / 100.0f;
  check(ui, tex.each_tip, "Texture Each Tip");
  ui.add_space(4.0f);
  ui.horizontal([&](uik::Ui& row) { mask_mode_row(row, "brush-texture-mode", tex.mode, 130.0f); });
  ui.add_space(4.0f);
  (void)percent(ui, "Depth", tex.depth, 0.0f, 100.0f, 0.0f, 1.0f);
  // The depth variation belongs to texturing each tip, so these rows are disabled without it,
  // though their values are kept.
  enabled_if(ui, tex.each_tip, [&](uik::Ui& inner) {
    (void)percent(inner, "Minimum Depth", tex.depth_jitter.minimum, 0.0f, 100.0f, 0.0f, 1.0f);
    (void)percent(inner, "Depth Jitter", tex.depth_jitter.jitter, 0.0f, 100.0f, 0.0f, 1.0f);
    control_row(inner, "brush-depth-ctl", tex.depth_jitter, false);
  });
}

// Works like tip_shape on a smaller set of settings. Spacing has no on/off switch here, and the
// size ends at 2500 instead of 5000. The grid and dropdown ids differ from those of the main
// brush.
void dual_brush(uik::Ui& ui, brush::DualBrush& d, std::span<const BrushPreset> presets) {
  ui.horizontal([&](uik::Ui& row) {
    mask_mode_row(row, "brush-dual-mode", d.mode, 120.0f);
    row.add_space(8.0f);
    check(row, d.flip, "Flip");
  });
  ui.add_space(4.0f);
  if (auto picked = tip_grid(ui, "brush-dual-grid", presets, d.tip, d.size, d.hardness))
    take_tip_shape(d, presets[*picked].brush);
  const GrayTile* sampled = std::get_if<GrayTile>(&d.tip);
  size_row(ui, "Size", d.size, sampled != nullptr, 2500.0f,
           sampled ? float(std::max(sampled->width, sampled->height)) : 0.0f);
  (void)percent(ui, "Spacing", d.spacing, 1.0f, 1000.0f, 0.01f, 10.0f);
  (void)percent(ui, "Scatter", d.scatter, 0.0f, 1000.0f, 0.0f, 10.0f);
  check(ui, d.both_axes, "Both Axes");
  ui.add_space(4.0f);
  (void)count_row(ui, d.count);
}

// Purity is the one signed amount in this section, running from -1 to 1 with 0 in the middle; the
// jitters run from 0 to 1.
void color_dynamics(uik::Ui& ui, brush::ColorDynamics& c) {
  check(ui, c.per_tip, "Apply Per Tip");
  ui.add_space(6.0f);
  dynamic(ui, "brush-fgbg-ctl", "Foreground/Background Jitter", c.fg_bg, std::nullopt, false);
  {
    // Does by hand what percent() does, because percent() has no parameter for the colour stops
    // along the track.
    float shown = std::round(c.hue_jitter * 100.0f);
    // Built on the first call and then kept for the rest of the run, so the stops are not computed
    // again on each frame.
    static const std::vector<uik::Color32> kHue = widgets::hue_stops();
    if (widgets::slider_row(ui, "Hue Jitter", shown, {0.0f, 100.0f}, "%", kHue).changed())
      c.hue_jitter = std::clamp(std::round(shown) / 100.0f, 0.0f, 1.0f);
  }
  (void)percent(ui, "Saturation Jitter", c.saturation_jitter, 0.0f, 100.0f, 0.0f, 1.0f);
  (void)percent(ui, "Brightness Jitter", c.brightness_jitter, 0.0f, 100.0f, 0.0f, 1.0f);
  (void)percent(ui, "Purity", c.purity, -100.0f, 100.0f, -1.0f, 1.0f);
}

// Takes the whole brush because its rows edit two members, `transfer` above the line and `mixer`
// below it.
void transfer(uik::Ui& ui, brush::BrushSettings& b) {
  dynamic(ui, "brush-opacity-ctl", "Opacity Jitter", b.transfer.opacity, "Minimum", false);
  dynamic(ui, "brush-flow-ctl", "Flow Jitter", b.transfer.flow, "Minimum", false);
  dynamic(ui, "brush-wet-ctl", "Wetness Jitter", b.transfer.wetness, "Minimum", false);
  dynamic(ui, "brush-mix-ctl", "Mix Jitter", b.transfer.mix, "Minimum", false);
  ui.add_space(4.0f);
  widgets::hairline(ui);
  ui.add_space(4.0f);
  const Tokens t = paint_util::tokens_of(ui);
  // The heading is laid out first, so that exactly its size can be reserved before it is painted
  // there.
  const auto galley = ui.painter().layout_no_wrap(
      std::string(i18n::t("Mixer Brush")), {11.5f, uik::FontFamily::named("semibold")}, t.text);
  const auto [r, resp] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)resp;
  ui.painter().galley(r.min, galley, t.text);
  ui.add_space(2.0f);
  (void)percent(ui, "Wet", b.mixer.wet, 0.0f, 100.0f, 0.0f, 1.0f);
  (void)percent(ui, "Load", b.mixer.load, 0.0f, 100.0f, 0.0f, 1.0f);
  (void)percent(ui, "Mix", b.mixer.mix, 0.0f, 100.0f, 0.0f, 1.0f);
  (void)percent(ui, "Flow", b.mixer.flow, 0.0f, 100.0f, 0.0f, 1.0f);
  check(ui, b.mixer.sample_all_layers, "Sample All Layers");
}

// Shows -90 to 90 degrees as -100 to 100 percent: 45 degrees reads 50. One percent is 0.9 degrees,
// so moving the slider to 34 stores 30.6. A stored tilt beyond 90 reads 100 and is corrected only
// by an edit.
void tilt_row(uik::Ui& ui, std::string_view label, float& degrees) {
  float shown = std::round(std::clamp(degrees / 90.0f, -1.0f, 1.0f) * 100.0f);
  if (widgets::slider_row(ui, label, shown, {-100.0f, 100.0f}, "%").changed())
    degrees = std::clamp(std::round(shown) / 100.0f, -1.0f, 1.0f) * 90.0f;
}

// Each value is paired with its own override switch and can be edited whether or not that switch
// is on. Tilt and rotation are stored in degrees, pressure as a fraction.
void pose(uik::Ui& ui, brush::Pose& p) {
  tilt_row(ui, "Tilt X", p.tilt_x);
  tilt_row(ui, "Tilt Y", p.tilt_y);
  check(ui, p.override_tilt, "Override Tilt");
  ui.add_space(8.0f);
  (void)num(ui, "Rotation", p.rotation, 0.0f, 360.0f, "\u00b0");
  check(ui, p.override_rotation, "Override Rotation");
  ui.add_space(8.0f);
  (void)percent(ui, "Pressure", p.pressure, 0.0f, 100.0f, 0.0f, 1.0f);
  check(ui, p.override_pressure, "Override Pressure");
}

// The switches are independent here: none is disabled by another or by an amount of zero.
void smoothing(uik::Ui& ui, brush::Smoothing& s) {
  (void)percent(ui, "Smoothing", s.amount, 0.0f, 100.0f, 0.0f, 1.0f);
  check(ui, s.pulled_string, "Pulled String Mode");
  check(ui, s.catch_up, "Stroke Catch-up");
  check(ui, s.catch_up_on_end, "Catch-up on Stroke End");
  check(ui, s.adjust_for_zoom, "Adjust for Zoom");
}

}  // namespace

// ---- shared rows ----

void enabled_if(uik::Ui& ui, bool enabled, uik::FnRef<void(uik::Ui&)> add_contents) {
  // The contents are laid out in both states, so the panel does not jump when a setting turns rows
  // on or off.
  ui.add_enabled_ui(enabled, [&](uik::Ui& inner) {
    // Set before the contents are added, so that what they paint through this Ui is faded too.
    if (!enabled) inner.painter_mut().set_opacity(0.45f);
    add_contents(inner);
  });
}

// Shows the text as given. Unlike note(), it does not translate, so callers pass the result of
// i18n::t.
void dim(uik::Ui& ui, std::string_view text) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.add(uik::Label(std::string(text)).text_color(t.text_muted));
}

// For values kept in whole units. An edit stores the rounded, clamped number, while an untouched
// value keeps its fraction: 12.4 stays 12.4 until the slider moves.
bool num(uik::Ui& ui, std::string_view label, float& value, float lo, float hi,
         std::string_view suffix) {
  float shown = value;
  if (!widgets::slider_row(ui, label, shown, {lo, hi}, suffix).changed()) return false;
  value = std::clamp(std::round(shown), lo, hi);
  return true;
}

// The slider's bounds are in percent and lo and hi in stored units, so callers must keep the pairs
// in step, as in 1 to 1000 with 0.01 to 10. A stored 0.254 shows as 25 and stays 0.254 unless the
// slider moves; moving it to 30 stores 0.3.
bool percent(uik::Ui& ui, std::string_view label, float& value, float slider_lo, float slider_hi,
             float lo, float hi) {
  float shown = std::round(value * 100.0f);
  if (!widgets::slider_row(ui, label, shown, {slider_lo, slider_hi}, "%").changed()) return false;
  value = std::clamp(std::round(shown) / 100.0f, lo, hi);
  return true;
}

// Accepts any byte, so a value beyond the eight known inputs yields a dash instead of reading past
// the table.
std::string_view control_label(std::uint8_t control) {
  return control < kControlLabels.size() ? kControlLabels[control] : std::string_view("\u2014");
}

// Six choices, or all eight where directions are offered. A brush already set to input 6 or 7 gets
// the full list anywhere; otherwise its current input would be missing from the dropdown.
std::size_t control_choices(std::uint8_t current, bool directions) {
  return directions || current == 6 || current == 7 ? 8 : 6;
}

// The position picked is cast straight to Control, so kControlLabels must stay in the numeric
// order of that enum.
void control_row(uik::Ui& ui, std::string_view id, Dynamic& d, bool directions) {
  ui.horizontal([&](uik::Ui& row) {
    dim(row, i18n::t("Control:"));
    const auto current = std::uint8_t(d.control);
    std::vector<widgets::DropdownEntry> entries;
    for (std::size_t i = 0; i < control_choices(current, directions); ++i)
      entries.push_back({kControlLabels[i], {}, i == current});
    if (const auto picked = widgets::dropdown_entries(row, id, entries, 130.0f))
      d.control = Control(*picked);
    // Tested after the dropdown has stored its choice, so the steps field appears in the same
    // frame in which Fade is picked.
    if (d.control == Control::Fade) {
      float steps = float(d.fade_steps);
      if (widgets::value_field(row, steps, {1.0f, 9999.0f}, "", 56.0f)
              .on_hover_text(std::string(i18n::t("Fade steps")))
              .changed())
        d.fade_steps = std::uint32_t(std::clamp(std::round(steps), 1.0f, 9999.0f));
    }
  });
  ui.add_space(2.0f);
}

// Combines the rows most dynamics share: jitter, control and, where a label is given for it, the
// minimum. `id` names only the control's dropdown and should differ between the rows of a section.
void dynamic(uik::Ui& ui, std::string_view id, std::string_view jitter_label, Dynamic& d,
             std::optional<std::string_view> minimum_label, bool directions) {
  (void)percent(ui, jitter_label, d.jitter, 0.0f, 100.0f, 0.0f, 1.0f);
  control_row(ui, id, d, directions);
  if (minimum_label) (void)percent(ui, *minimum_label, d.minimum, 0.0f, 100.0f, 0.0f, 1.0f);
  ui.add_space(6.0f);
}

// Offers two editors for one size, a number field and a logarithmic slider, plus a button that
// returns a sampled tip to its native size. `max` must be above 1, as it bounds both the field and
// the slider.
void size_row(uik::Ui& ui, std::string_view label, float& size, bool has_native, float max,
              float native) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    row.add(uik::Label(std::string(i18n::t(label))).text_color(t.text));
    // Laid out from the right, so the field added first sits at the edge and the button to its
    // left.
    row.with_layout(uik::Layout::right_to_left(uik::Align::Center), [&](uik::Ui& right) {
      float shown = size;
      if (widgets::value_field(right, shown, {1.0f, max}, "px", 74.0f).changed())
        size = std::clamp(std::round(shown), 1.0f, max);
      if (has_native &&
          icons::button(right, "undo-2", false, "Restore original size", 22.0f).clicked())
        size = std::clamp(native, 1.0f, max);
    });
  });
  // The slider works on the logarithm, which gives small sizes more travel: with a maximum of 5000
  // its midpoint is the square root, about 71 px. The inner max keeps a size of 0 away from log.
  // Computed after the field and the button, so the slider follows them at once.
  float v = std::log(std::max(size, 1.0f));
  if (widgets::slider(ui, v, {0.0f, std::log(max)}).changed())
    size = std::clamp(std::round(std::exp(v)), 1.0f, max);
  ui.add_space(4.0f);
}

// Returns the index of the cell clicked in this frame and applies nothing itself. The highlight
// comes from comparing the current tip with each preset, not from a remembered click, so several
// equal presets light up together and an edit to the size can clear it.
std::optional<std::size_t> tip_grid(uik::Ui& ui, std::string_view grid_id,
                                    std::span<const BrushPreset> presets, const TipShape& tip,
                                    float size, float hardness) {
  const Tokens t = paint_util::tokens_of(ui);
  std::optional<std::size_t> picked;
  uik::Frame frame;
  frame.fill = t.field_bg;
  frame.stroke = {1.0f, t.border};
  frame.rounding = rounding_of(t.radius_sm);
  frame.inner_margin = uik::Margin::same(3.0f);
  (void)frame.show(ui, [&](uik::Ui& framed) {
    // The id includes grid_id, so the main and dual grids have scroll areas of their own. Two rows
    // of 50 with a gap of 2 take 102, which just fits the height of 104.
    uik::ScrollArea(framed.id().with(grid_id))
        .with_max_height(104.0f)
        .show(framed, [&](uik::Ui& area) {
          area.horizontal_wrapped([&](uik::Ui& flow) {
            flow.spacing_mut().item_spacing = {2.0f, 2.0f};
            for (std::size_t i = 0; i < presets.size(); ++i) {
              const BrushPreset& preset = presets[i];
              const auto [cell, resp] =
                  flow.allocate_exact_size({44.0f, 50.0f}, uik::Sense::click_());
              if (resp.clicked()) picked = i;
              // Cells scrolled out of sight still take their space above, which keeps the wrapping
              // and scroll height right, but skip the comparison, the texture and the painting.
              if (!flow.clip_rect().intersects(cell)) continue;
              const brush::BrushSettings& pb = preset.brush;
              // The cheap size test runs first, so tile samples are compared only for presets of
              // about the same size.
              bool selected = std::abs(size - pb.size) < 0.5f;
              if (selected) {
                const auto* a = std::get_if<GrayTile>(&tip);
                const auto* b = std::get_if<GrayTile>(&pb.tip);
                // Two computed tips match by hardness, two sampled tips by dimensions and samples,
                // and one of each kind never match. Angle, roundness and spacing play no part.
                selected = (!a && !b) ? std::abs(hardness - pb.hardness) < 0.01f
                                      : (a && b && a->width == b->width &&
                                         a->height == b->height && a->samples == b->samples);
              }
              const uik::Painter& p = flow.painter();
              const auto r3 = uik::Rounding::same(3.0f);
              if (selected)
                p.rect(cell, r3, t.accent_soft, {1.0f, t.accent});
              else if (resp.hovered())
                p.rect_filled(cell, r3, t.control_hover);
              uik::Context ctx = flow.ctx();
              // The name given to the preview joins the grid id and the preset name, so the same
              // preset has separate entries in the two grids.
              const uik::TextureHandle tex = brush_preview::tip_texture(
                  ctx, std::string(grid_id) + ":" + preset.name, pb.tip, pb.hardness, pb.angle,
                  pb.roundness, 34, rgba_of(t.text_strong));
              // The picture hints at the brush size: 40 px and more fill the 34 points, 20 px
              // gives 17, and 12 px or less stays at 10.2 so that it can still be seen.
              const float side = 34.0f * std::clamp(pb.size / 40.0f, 0.3f, 1.0f);
              p.image(tex.id(),
                      uik::Rect::from_center_size({cell.center().x, cell.min.y + 20.0f},
                                                  {side, side}),
                      {{0.0f, 0.0f}, {1.0f, 1.0f}}, uik::Color32::white());
              p.text({cell.center().x, cell.max.y - 6.0f}, uik::Align2{uik::Align::Center, uik::Align::Max},
                     std::to_string(std::llround(double(pb.size))),
                     {9.5f, uik::FontFamily::proportional()}, t.text);
              (void)resp.on_hover_text(preset.name);
            }
          });
        });
  });
  ui.add_space(6.0f);
  return picked;
}

// The dial's arithmetic, free of any Ui. dx and dy are the pointer's offset from the centre with y
// growing downwards. An empty result means nothing changed, and each edit alters either the angle
// or the roundness, never both.
std::optional<DialEdit> dial_edit(float angle, float roundness, float dx, float dy,
                                  bool on_handle) {
  if (on_handle) {
    const float a = angle * std::numbers::pi_v<float> / 180.0f;
    // Measures how far the pointer lies from the line along the arrow and divides by the dial's
    // radius. At angle 0 this is |dy| / 34, so a pointer 17 above or below the centre gives 0.5;
    // abs makes the two sides equal.
    const float r = std::clamp(std::abs(std::cos(a) * dy + std::sin(a) * dx) / kDialRadius,
                               0.01f, 1.0f);
    // Differences this small are treated as float noise and not reported as an edit.
    if (std::abs(r - roundness) <= 0.0001f) return std::nullopt;
    return DialEdit{angle, r};
  }
  // This close to the centre the pointer gives no usable direction, so a click there leaves the
  // angle alone.
  if (std::hypot(dx, dy) <= 1.0f) return std::nullopt;
  // Negating dy turns screen coordinates into the usual upward y: a pointer straight above the
  // centre gives atan2(20, 0), or 90 degrees. The result is a whole number from -180 to 180.
  const float next = std::round(std::atan2(-dy, dx) * 180.0f / std::numbers::pi_v<float>);
  if (next == angle) return std::nullopt;
  return DialEdit{next, roundness};
}

// The index is a contract with the caller's list of sections, so inserting one means renumbering
// both. Sections 8 and 9 have no settings and show only a note.
void section_body(uik::Ui& ui, BrushSettings& b, std::size_t section,
                  std::span<const BrushPreset> presets) {
  switch (section) {
    case 0: tip_shape(ui, b, presets); break;
    case 1: shape_dynamics(ui, b.shape_dynamics); break;
    case 2: scattering(ui, b.scattering); break;
    case 3: texture(ui, b.texture); break;
    case 4: dual_brush(ui, b.dual_brush, presets); break;
    case 5: color_dynamics(ui, b.color_dynamics); break;
    case 6: transfer(ui, b); break;
    case 7: pose(ui, b.pose); break;
    case 8:
      note(ui,
           "Adds extra randomness to the soft edges of the brush tip. No options: turn it on in "
           "the list.");
      break;
    case 9:
      note(ui,
           "Builds up paint along the edges of the stroke for a watercolour look. No options: "
           "turn it on in the list.");
      break;
    case 10:
      note(ui, "Airbrush: keeps depositing paint while the pointer rests.");
      ui.add_space(6.0f);
      (void)num(ui, "Rate", b.build_up_rate, 1.0f, 200.0f, "/s");
      break;
    case 11: smoothing(ui, b.smoothing); break;
    // Catches every index above 11, so a new section needs a case of its own before this one.
    default:
      note(ui, "Keeps the current pattern and scale when you switch to another textured brush "
               "preset.");
      break;
  }
}

}  // namespace corvanthel_ui::brush_sections
