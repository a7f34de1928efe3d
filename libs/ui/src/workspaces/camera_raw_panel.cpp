// The Camera Raw side panel: the histogram block, the slider rows with reset, the colour-grading
// wheels, the tone-curve editor and the nine collapsible develop sections.
#include <algorithm>
#include <cmath>

#include "corvanthel_ui/camera_raw_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::camera_raw_ui {

namespace {

namespace uik = corvanthel_uikit;
namespace cr = corvanthel_algo::camera_raw;
using uik::Color32;
using Points = std::vector<std::array<float, 2>>;

// One id serves twice: it names the editor's interaction and, as a key in the context's temporary
// data, holds the index of the point being dragged from one frame to the next.
const uik::Id kCurveEditor = uik::Id::from("cr-curve-editor");

// With alpha 255 the premultiplied and the straight form of a colour are the same, so plain RGB
// values can be passed unscaled.
Color32 crp_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Color32::from_rgba_premultiplied(r, g, b, 255);
}

// The neutral start of the bands whose other end is a hue, in the colour mixer and in the
// calibration's saturation rows.
const Color32 kCrGrey = crp_rgb(128, 128, 128);

std::array<Color32, 3> crp_temperature_band() {
  return {crp_rgb(70, 120, 230), crp_rgb(200, 200, 200), crp_rgb(235, 200, 60)};
}
std::array<Color32, 3> crp_tint_band() {
  return {crp_rgb(70, 190, 80), crp_rgb(200, 200, 200), crp_rgb(210, 80, 200)};
}

// The first point whose screen position lies less than 8 points from `at`.
std::optional<std::size_t> crp_hit(const Points& points, std::array<float, 2> at,
                                   float points_per_level) {
  // The search stops at the lowest index in reach, so where two points overlap the earlier one
  // wins even if the later one is nearer. On a 260-point square a level is about 1.02 points, so
  // the reach is about 7.8 levels.
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double dx = (double(points[i][0]) - at[0]) * points_per_level;
    const double dy = (double(points[i][1]) - at[1]) * points_per_level;
    if (std::hypot(dx, dy) < 8.0) return i;
  }
  return std::nullopt;
}

}  // namespace

// ---- histogram ----

std::array<float, 256> smooth_bins(std::span<const float, 256> bins) {
  // The weights add up to 9, so the division below keeps the level of a flat stretch.
  static constexpr float kWeights[5] = {1.0f, 2.0f, 3.0f, 2.0f, 1.0f};
  std::array<float, 256> out{};
  for (int i = 0; i < 256; ++i) {
    float sum = 0.0f;
    for (int k = -2; k <= 2; ++k) {
      const int j = i + k;
      // Neighbours beyond either end count as zero while the divisor stays 9, so the outer bins
      // sink: with 9 in every bin, bin 0 gives (3 + 2 + 1) * 9 / 9 = 6, bin 1 gives 8 and bin 2
      // gives the full 9.
      if (j >= 0 && j < 256) sum += kWeights[k + 2] * bins[static_cast<std::size_t>(j)];
    }
    out[static_cast<std::size_t>(i)] = sum / 9.0f;
  }
  return out;
}

// Turns an angle in degrees into a fully saturated colour whose strongest channel is 220. For 30
// the sector is 0.5 and x is 0.5, which gives (220, 110, 0).
Color32 band_hue(float hue) {
  double h = std::fmod(double(hue), 360.0);
  // fmod keeps the sign of its input, and the calibration bands do pass a negative angle: -30
  // becomes 330, whose colour is (220, 0, 110).
  if (h < 0.0) h += 360.0;
  const double sector = h / 60.0;
  // A tiny negative angle plus 360 can round to exactly 360, which would be sector 6. The limit
  // sends it to the last case, where x is 0 and the result is the red of angle 0.
  const int i = std::min(static_cast<int>(sector), 5);
  // x rises from 0 to 1 over an even sector and falls back over an odd one, so that the colours
  // meet without a jump at each sector's edge.
  const double x = 1.0 - std::abs(std::fmod(sector, 2.0) - 1.0);
  double rgb[3] = {0, 0, 0};
  switch (i) {
    case 0: rgb[0] = 1; rgb[1] = x; break;
    case 1: rgb[0] = x; rgb[1] = 1; break;
    case 2: rgb[1] = 1; rgb[2] = x; break;
    case 3: rgb[1] = x; rgb[2] = 1; break;
    case 4: rgb[0] = x; rgb[2] = 1; break;
    default: rgb[0] = 1; rgb[2] = x; break;
  }
  const auto byte = [](double v) {
    return static_cast<std::uint8_t>(std::min(static_cast<int>(v * 220.0), 255));
  };
  return crp_rgb(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
}

// Draws the values as a filled area of 255 quads, one between each pair of neighbouring bins,
// collected in a single mesh.
void draw_band(const uik::Painter& painter, uik::Rect rect, std::span<const float, 256> values,
               Color32 color, float scale) {
  auto mesh = std::make_shared<uik::Mesh>();
  // Premultiplied colour with alpha 0 adds its light without covering what is below. Overlapping
  // red and green areas therefore show as yellow, and the order in which bands are drawn does not
  // matter.
  const Color32 additive = Color32::from_rgba_premultiplied(color.r, color.g, color.b, 0);
  const float w = rect.width();
  const float h = rect.height();
  // The clamp cuts a bin off at the top edge of the rectangle when it is taller than the scale
  // allows for.
  const auto height = [&](float v) { return std::clamp(scale * v, 0.0f, 1.0f) * h; };
  for (std::size_t i = 1; i < 256; ++i) {
    const float lx = rect.min.x + w * float(i - 1) / 255.0f;
    const float rx = rect.min.x + w * float(i) / 255.0f;
    // The index of this quad's first vertex. Quads share no vertices, so each adds four, in the
    // order bottom left, top left, top right, bottom right, and the two triangles meet along the
    // diagonal from base to base + 2.
    const auto base = static_cast<std::uint32_t>(mesh->vertices.size());
    mesh->vertices.push_back({{lx, rect.max.y}, {}, additive});
    mesh->vertices.push_back({{lx, rect.max.y - height(values[i - 1])}, {}, additive});
    mesh->vertices.push_back({{rx, rect.max.y - height(values[i])}, {}, additive});
    mesh->vertices.push_back({{rx, rect.max.y}, {}, additive});
    mesh->add_triangle(base, base + 1, base + 2);
    mesh->add_triangle(base, base + 2, base + 3);
  }
  painter.mesh(std::move(mesh));
}

void histogram(uik::Ui& ui, CameraRawDialog& d) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    (void)row.label(std::string(i18n::t("Channel:")));
    // The numbers are what histogram_channel stores and what the branches below test: 0 draws the
    // sum, 1 to 3 one channel, and 4 the three channels over each other.
    static constexpr std::array<std::pair<std::uint64_t, std::string_view>, 5> kChannels = {
        {{0, "RGB"}, {1, "Red"}, {2, "Green"}, {3, "Blue"}, {4, "Colours"}}};
    (void)widgets::dropdown(row, "camera-raw-hist-channel", d.histogram_channel, kChannels,
                            std::min(row.available_width(), 220.0f));
  });
  ui.add_space(4.0f);
  const auto [plot, response] =
      ui.allocate_exact_size({ui.available_width(), 100.0f}, uik::Sense::hover());
  (void)response;
  ui.painter().rect_filled(plot, uik::Rounding::same(std::round(t.radius_sm)),
                           crp_rgb(18, 18, 18));
  const uik::Rect inner =
      uik::Rect::from_min_max({plot.min.x + 2.0f, plot.min.y + 1.0f},
                              {plot.max.x - 2.0f, plot.max.y - 1.0f});
  // A bin reaches full height when it holds a sixtieth of the proxy's pixels at full alpha. For a
  // proxy of 600 by 400 that is 240000 / 60 = 4000 counts. The lower limit of 1 avoids a division
  // by zero for an empty proxy.
  const float s = 1.0f / (float(std::max<std::uint64_t>(d.proxy_width * d.proxy_height, 1)) *
                          0.016666668f);
  // Smoothing runs on each call and on copies, so the dialog keeps the raw counts that its last
  // render left.
  std::array<std::array<float, 256>, 3> smoothed;
  for (std::size_t c = 0; c < 3; ++c) smoothed[c] = smooth_bins(d.histogram[c]);
  const uik::Painter painter = ui.painter().with_clip_rect(plot);
  const Color32 grey = crp_rgb(205, 205, 205);
  if (d.histogram_channel == 0) {
    std::array<float, 256> sum{};
    for (std::size_t i = 0; i < 256; ++i) sum[i] = smoothed[0][i] + smoothed[1][i] + smoothed[2][i];
    // The sum of three channels needs a third of the scale, so that three equal channels stand as
    // high as one of them drawn alone.
    draw_band(painter, inner, sum, grey, s / 3.0f);
  } else if (d.histogram_channel <= 3) {
    draw_band(painter, inner, smoothed[d.histogram_channel - 1], grey, s);
  } else {
    draw_band(painter, inner, smoothed[0], crp_rgb(255, 0, 0), s);
    draw_band(painter, inner, smoothed[1], crp_rgb(0, 255, 0), s);
    draw_band(painter, inner, smoothed[2], crp_rgb(0, 0, 255), s);
  }
}

// ---- rows ----

void row_reset(uik::Ui& ui, bool& changed, std::string_view label, float& value,
               std::pair<float, float> range, std::optional<std::span<const Color32>> band,
               float reset) {
  // The label is translated here, so callers pass the untranslated text and can use the same text
  // as a widget id.
  const uik::Response r = widgets::slider_row(ui, i18n::t(label), value,
                                              {range.first, range.second}, "", band);
  // The flag is set but not cleared here, so one flag can gather the edits of any number of rows.
  if (r.changed()) changed = true;
  // A double click counts as a change even when the value already equals its reset value.
  if (r.double_clicked()) {
    value = reset;
    changed = true;
  }
}

void wheel(uik::Ui& ui, bool& changed, std::string_view title, Wheel& value) {
  widgets::section_label(ui, i18n::t(title));
  const std::vector<Color32> hues = widgets::hue_stops();
  // The title scopes the widget ids, because the rows Hue, Saturation and Luminance come back
  // under the title of every wheel.
  ui.push_id(title, [&](uik::Ui& rows) {
    row_reset(rows, changed, "Hue", value.hue, {0.0f, 360.0f}, hues, 0.0f);
    row_reset(rows, changed, "Saturation", value.sat, {0.0f, 100.0f}, std::nullopt, 0.0f);
    row_reset(rows, changed, "Luminance", value.lum, {-100.0f, 100.0f}, std::nullopt, 0.0f);
  });
}

// ---- the tone curve ----

std::optional<std::size_t> curve_press(Points& points, std::array<float, 2> at,
                                       float points_per_level, bool& changed) {
  // Pressing an existing point returns its index without touching the points or the changed flag.
  // Elsewhere a new point is added and its index returned, so the caller can start dragging it at
  // once.
  if (const auto hit = crp_hit(points, at, points_per_level)) return hit;
  const std::array<float, 2> added{std::clamp(at[0], 0.0f, 255.0f),
                                   std::clamp(at[1], 0.0f, 255.0f)};
  points.push_back(added);
  // The points must stay ordered by x, since dragging takes its limits from the neighbours in the
  // list. strong_order also ranks NaN, which a plain less-than would not, and the sort needs a
  // consistent order.
  std::ranges::stable_sort(points, [](const auto& a, const auto& b) {
    return std::strong_order(a[0], b[0]) < 0;
  });
  changed = true;
  // Sorting has moved the new point away from the end, so its index is looked up by value.
  // Pressing (128, 128) on the plain diagonal gives index 1.
  for (std::size_t i = 0; i < points.size(); ++i)
    if (points[i][0] == added[0] && points[i][1] == added[1]) return i;
  // Reached when a coordinate is NaN, which does not compare equal even to itself.
  return std::nullopt;
}

// Moves one point while keeping the order by x: it stays at least one level from its neighbours,
// so between points at 100 and 140 it can go from 101 to 139. The y value is stored as given, and
// curve_editor limits it beforehand.
void curve_drag(Points& points, std::size_t index, std::array<float, 2> to, bool& changed) {
  // The index was remembered from an earlier frame, and the list may have been replaced by a
  // shorter one since then.
  if (index >= points.size()) return;
  const float lower = index == 0 ? 0.0f : points[index - 1][0] + 1.0f;
  float upper = index + 1 == points.size() ? 255.0f : points[index + 1][0] - 1.0f;
  // Neighbours less than two levels apart would put the upper limit below the lower one, which
  // std::clamp does not permit. With neighbours at 100 and 101 both limits become 101.
  upper = std::max(upper, lower);
  points[index] = {std::clamp(to[0], lower, upper), to[1]};
  changed = true;
}

void curve_remove(Points& points, std::array<float, 2> at, float points_per_level,
                  bool& changed) {
  const auto hit = crp_hit(points, at, points_per_level);
  // The first and the last point cannot be removed, so a removal leaves at least two points for
  // the curve.
  if (!hit || *hit == 0 || *hit + 1 >= points.size()) return;
  points.erase(points.begin() + static_cast<std::ptrdiff_t>(*hit));
  changed = true;
}

// Works in three steps: it reads the pointer and edits the points, stores which point is held, and
// then draws the curve from the edited points, so that a drag shows in the same frame.
void curve_editor(uik::Ui& ui, CameraRaw& settings, bool& changed) {
  const Tokens t = paint_util::tokens_of(ui);
  const float s = std::min(ui.available_width(), 260.0f);
  const auto [rect, placed] = ui.allocate_exact_size({s, s}, uik::Sense::hover());
  (void)placed;
  // The space was reserved above with plain hover sensing. The real interaction is registered
  // under the fixed id, which does not depend on where the widget stands in the panel.
  const uik::Response resp = ui.interact(rect, kCurveEditor, uik::Sense::click_and_drag());
  const uik::Painter painter = ui.painter();
  painter.rect_filled(rect, uik::Rounding::same(2.0f), t.field_bg);
  for (const float f : {0.25f, 0.5f, 0.75f}) {
    painter.vline(rect.min.x + s * f, rect.min.y, rect.max.y, uik::Stroke{1.0f, t.hairline});
    painter.hline(rect.min.x, rect.max.x, rect.min.y + s * f, uik::Stroke{1.0f, t.hairline});
  }
  Points& points = settings.point_curve;
  // A curve with fewer than two points is replaced by the straight diagonal. This leaves the
  // changed flag alone, so opening the section does not by itself ask for a new render.
  if (points.size() < 2) points = {{0.0f, 0.0f}, {255.0f, 255.0f}};
  uik::Context ctx = ui.ctx();
  std::optional<std::size_t> dragging = ctx.data().get_temp<std::size_t>(kCurveEditor);
  const float ppl = s / 255.0f;
  // Turns a screen position into curve levels. Screen y grows downwards, so it is measured from
  // the bottom edge, and positions outside the square are held at its border. In a square of 260,
  // a point 130 from the left is level 127.5.
  const auto level = [&](uik::Vec2 p) {
    return std::array<float, 2>{std::clamp((p.x - rect.min.x) / s * 255.0f, 0.0f, 255.0f),
                                std::clamp((rect.max.y - p.y) / s * 255.0f, 0.0f, 255.0f)};
  };
  if (const auto at = resp.interact_pointer_pos()) {
    const bool press = resp.drag_started() || resp.clicked();
    const bool removal = resp.secondary_clicked() || resp.long_touched();
    if (press || removal) {
      // When a drag is recognised the pointer may already have moved, so the hit test uses the
      // place where the button went down. If that is unknown or outside the square, the current
      // position serves instead.
      const auto origin = ctx.input().pointer.press_origin;
      const uik::Vec2 q = origin && rect.contains(*origin) ? *origin : *at;
      if (removal) {
        const std::size_t before = points.size();
        curve_remove(points, level(q), ppl, changed);
        // After a removal the remembered index would name a different point or none, so the drag
        // ends. If nothing was removed, it is left as it was.
        if (points.size() != before) dragging.reset();
      } else {
        dragging = curve_press(points, level(q), ppl, changed);
      }
    }
    // The drag follows the current pointer position, not the press origin used for the hit test.
    if (!removal && resp.dragged() && dragging)
      curve_drag(points, *dragging, level(*at), changed);
  }
  // The held index lives in the context's data between frames and is dropped when the drag ends or
  // no point is held, so a later frame cannot go on moving an old point.
  if (resp.drag_stopped() || !dragging) {
    ctx.data().remove<std::size_t>(kCurveEditor);
  } else {
    ctx.data().insert_temp(kCurveEditor, *dragging);
  }
  const std::vector<float> lut = cr::curve_lut(points, 256);
  std::vector<uik::Vec2> line;
  line.reserve(lut.size());
  // The table holds the curve's height as a fraction at 256 evenly spaced levels, so entry 0 lies
  // on the left edge and entry 255 on the right.
  for (std::size_t i = 0; i < lut.size(); ++i)
    line.push_back({rect.min.x + s * float(i) / 255.0f, rect.max.y - s * lut[i]});
  painter.path(std::move(line), false, Color32::transparent(), uik::Stroke{1.5f, t.accent});
  for (const auto& p : points)
    painter.circle_stroke({rect.min.x + s * p[0] / 255.0f, rect.max.y - s * p[1] / 255.0f}, 4.0f,
                          uik::Stroke{1.5f, t.text_strong});
  // These four sliders are settings beside the point curve. The line drawn above comes from the
  // points and does not show them.
  row_reset(ui, changed, "Highlights", settings.curve_highlights, {-100, 100}, std::nullopt, 0);
  row_reset(ui, changed, "Lights", settings.curve_lights, {-100, 100}, std::nullopt, 0);
  row_reset(ui, changed, "Darks", settings.curve_darks, {-100, 100}, std::nullopt, 0);
  row_reset(ui, changed, "Shadows", settings.curve_shadows, {-100, 100}, std::nullopt, 0);
}

// ---- the sections ----

namespace {

// One slider row of a section table. The label is both translation key and widget id, and the
// member pointer names the setting it edits, so a constant table can serve any CameraRaw object.
struct CrRow {
  std::string_view label;
  float CameraRaw::* field;
  float min;
  float max;
  float reset;
};

void crp_rows(uik::Ui& ui, bool& changed, CameraRaw& s, std::span<const CrRow> rows) {
  // Ids come from the untranslated labels. Labels must therefore differ within one call, and
  // tables that share a label need an outer id scope around each.
  for (const CrRow& r : rows)
    ui.push_id(r.label, [&](uik::Ui& row) {
      row_reset(row, changed, r.label, s.*(r.field), {r.min, r.max}, std::nullopt, r.reset);
    });
}

void crp_basic(uik::Ui& ui, CameraRawDialog& d, bool& changed, bool& auto_wb) {
  CameraRaw& s = d.settings;
  ui.horizontal([&](uik::Ui& row) {
    widgets::section_label(row, i18n::t("White Balance: As Shot"));
    // Laid out from the right, so the eyedropper button, added first, takes the outer edge and
    // Auto stands to its left.
    row.with_layout(uik::Layout::right_to_left(uik::Align::Center), [&](uik::Ui& right) {
      if (icons::button(right, "tools-eyedropper", d.eyedropper, i18n::t("Eyedropper Tool"), 22.0f)
              .clicked())
        d.eyedropper = !d.eyedropper;
      // The request is merely noted here. cr_body does the white balance after the whole panel has
      // run, so that no slider drawn later in the frame works on a half-updated setting.
      if (right.small_button(std::string(i18n::t("Auto"))).clicked()) auto_wb = true;
    });
  });
  const auto temperature = crp_temperature_band();
  const auto tint = crp_tint_band();
  // Temperature and Tint are drawn outside the tables because they carry colour bands, for which a
  // table row has no place.
  row_reset(ui, changed, "Temperature", s.temperature, {-100, 100}, temperature, 0);
  row_reset(ui, changed, "Tint", s.tint, {-100, 100}, tint, 0);
  static constexpr CrRow kTone[] = {{"Exposure", &CameraRaw::exposure, -5, 5, 0},
                                    {"Contrast", &CameraRaw::contrast, -100, 100, 0},
                                    {"Highlights", &CameraRaw::highlights, -100, 100, 0},
                                    {"Shadows", &CameraRaw::shadows, -100, 100, 0},
                                    {"Whites", &CameraRaw::whites, -100, 100, 0},
                                    {"Blacks", &CameraRaw::blacks, -100, 100, 0}};
  crp_rows(ui, changed, s, kTone);
  widgets::hairline(ui);
  static constexpr CrRow kPresence[] = {{"Texture", &CameraRaw::texture, -100, 100, 0},
                                        {"Clarity", &CameraRaw::clarity, -100, 100, 0},
                                        {"Dehaze", &CameraRaw::dehaze, -100, 100, 0}};
  crp_rows(ui, changed, s, kPresence);
  widgets::hairline(ui);
  static constexpr CrRow kColour[] = {{"Vibrance", &CameraRaw::vibrance, -100, 100, 0},
                                      {"Saturation", &CameraRaw::saturation, -100, 100, 0}};
  crp_rows(ui, changed, s, kColour);
}

void crp_detail(uik::Ui& ui, CameraRaw& s, bool& changed) {
  widgets::section_label(ui, i18n::t("Sharpening"));
  // Radius is the exception in this table: its range starts at 0.5, so it cannot be reset to 0 and
  // goes back to 1.
  static constexpr CrRow kSharpen[] = {{"Amount", &CameraRaw::sharpen_amount, 0, 150, 0},
                                       {"Radius", &CameraRaw::sharpen_radius, 0.5f, 3, 1},
                                       {"Detail", &CameraRaw::sharpen_detail, 0, 100, 0},
                                       {"Masking", &CameraRaw::sharpen_masking, 0, 100, 0}};
  ui.push_id("sharpen", [&](uik::Ui& u) { crp_rows(u, changed, s, kSharpen); });
  widgets::section_label(ui, i18n::t("Noise Reduction"));
  static constexpr CrRow kNoise[] = {
      {"Luminance", &CameraRaw::noise_luminance, 0, 100, 0},
      {"Luminance Detail", &CameraRaw::noise_luminance_detail, 0, 100, 0},
      {"Color", &CameraRaw::noise_color, 0, 100, 0},
      {"Color Detail", &CameraRaw::noise_color_detail, 0, 100, 0}};
  ui.push_id("noise", [&](uik::Ui& u) { crp_rows(u, changed, s, kNoise); });
}

void crp_mixer(uik::Ui& ui, CameraRawDialog& d, bool& changed) {
  static constexpr std::array<std::string_view, 3> kTabs = {"Hue", "Saturation", "Luminance"};
  ui.horizontal([&](uik::Ui& row) {
    for (std::size_t k = 0; k < kTabs.size(); ++k)
      if (widgets::pill_tab(row, i18n::t(kTabs[k]), d.mixer_tab == k).clicked()) d.mixer_tab = k;
  });
  // A reference to one of three lists, so the rows below edit the settings in place. Any tab
  // number other than 0 and 1 selects luminance.
  auto& list = d.mixer_tab == 0   ? d.settings.hsl_hue
               : d.mixer_tab == 1 ? d.settings.hsl_sat
                                  : d.settings.hsl_lum;
  // The order is the contract here: entry i names and colours the slider of list[i] in each of the
  // three lists. The angles set the band colours and are not evenly spaced.
  static constexpr std::array<std::pair<std::string_view, float>, 8> kHues = {
      {{"Red", 0}, {"Orange", 30}, {"Yellow", 60}, {"Green", 120}, {"Aqua", 180},
       {"Blue", 240}, {"Purple", 270}, {"Magenta", 300}}};
  // The tab number is part of the ids, so the Red slider of one tab shares no widget state with
  // the Red slider of another.
  ui.push_id(d.mixer_tab, [&](uik::Ui& rows) {
    for (std::size_t i = 0; i < kHues.size(); ++i) {
      const std::array<Color32, 2> band = {kCrGrey, band_hue(kHues[i].second)};
      row_reset(rows, changed, kHues[i].first, list[i], {-100, 100}, band, 0);
    }
  });
}

void crp_grading(uik::Ui& ui, CameraRaw& s, bool& changed) {
  // These headings appear elsewhere in the panel as slider labels. The id scope that wheel opens
  // under its title keeps the rows of each group apart.
  wheel(ui, changed, "Shadows", s.grade_shadows);
  wheel(ui, changed, "Midtones", s.grade_midtones);
  wheel(ui, changed, "Highlights", s.grade_highlights);
  wheel(ui, changed, "Global", s.grade_global);
  static constexpr CrRow kRows[] = {{"Blending", &CameraRaw::grade_blending, 0, 100, 0},
                                    {"Balance", &CameraRaw::grade_balance, -100, 100, 0}};
  crp_rows(ui, changed, s, kRows);
}

void crp_effects(uik::Ui& ui, CameraRaw& s, bool& changed) {
  widgets::section_label(ui, i18n::t("Grain"));
  static constexpr CrRow kGrain[] = {{"Amount", &CameraRaw::grain_amount, 0, 100, 0},
                                     {"Size", &CameraRaw::grain_size, 0, 100, 0},
                                     {"Roughness", &CameraRaw::grain_roughness, 0, 100, 0}};
  ui.push_id("grain", [&](uik::Ui& u) { crp_rows(u, changed, s, kGrain); });
  widgets::section_label(ui, i18n::t("Vignetting"));
  // The first text of each pair is stored in the settings, the second is what the user reads.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kStyles = {
      {{"highlightPriority", "Highlight Priority"},
       {"colorPriority", "Color Priority"},
       {"paintOverlay", "Paint Overlay"}}};
  // The dropdown edits a copy, so choosing the style that is already set does not count as a
  // change.
  std::string style = s.vignette_style;
  if (widgets::dropdown(ui, "cr-vig-style", style, kStyles, 200.0f) && style != s.vignette_style) {
    s.vignette_style = std::move(style);
    changed = true;
  }
  static constexpr CrRow kVignette[] = {
      {"Amount", &CameraRaw::vignette_amount, -100, 100, 0},
      {"Midpoint", &CameraRaw::vignette_midpoint, 0, 100, 0},
      {"Roundness", &CameraRaw::vignette_roundness, -100, 100, 0},
      {"Feather", &CameraRaw::vignette_feather, 0, 100, 0},
      {"Highlights", &CameraRaw::vignette_highlights, 0, 100, 0}};
  // Grain and vignette both have an Amount row, so each table needs an id scope of its own.
  ui.push_id("vignette", [&](uik::Ui& u) { crp_rows(u, changed, s, kVignette); });
}

void crp_calibration(uik::Ui& ui, CameraRaw& s, bool& changed) {
  widgets::section_label(ui, i18n::t("Shadows"));
  const auto tint = crp_tint_band();
  row_reset(ui, changed, "Tint", s.calibration_shadow_tint, {-100, 100}, tint, 0);
  // Describes one primary: the angle its bands are built around and the two settings it edits.
  struct Primary {
    std::string_view label;
    float base;
    float CameraRaw::* hue;
    float CameraRaw::* sat;
  };
  static constexpr Primary kPrimaries[] = {
      {"Red Primary", 0, &CameraRaw::calibration_red_hue, &CameraRaw::calibration_red_saturation},
      {"Green Primary", 120, &CameraRaw::calibration_green_hue,
       &CameraRaw::calibration_green_saturation},
      {"Blue Primary", 240, &CameraRaw::calibration_blue_hue,
       &CameraRaw::calibration_blue_saturation}};
  for (const Primary& p : kPrimaries) {
    widgets::section_label(ui, i18n::t(p.label));
    // The band spans 30 degrees either side of the primary. For red it starts at -30, which
    // band_hue wraps to 330.
    const std::array<Color32, 3> hue = {band_hue(p.base - 30), band_hue(p.base),
                                        band_hue(p.base + 30)};
    const std::array<Color32, 2> sat = {kCrGrey, band_hue(p.base)};
    ui.push_id(p.label, [&](uik::Ui& rows) {
      row_reset(rows, changed, "Hue", s.*(p.hue), {-100, 100}, hue, 0);
      row_reset(rows, changed, "Saturation", s.*(p.sat), {-100, 100}, sat, 0);
    });
  }
}

}  // namespace

// Draws the nine headers and the body of the open one. Edits are reported through the two flags,
// and the caller decides when to render.
void sections(uik::Ui& ui, CameraRawDialog& d, bool& changed, bool& auto_wb) {
  ui.spacing_mut().item_spacing.y = 4.0f;
  static constexpr std::array<std::string_view, 9> kSections = {
      "Basic", "Curve", "Detail", "Color Mixer", "Color Grading",
      "Optics", "Geometry", "Effects", "Calibration"};
  uik::Context ctx = ui.ctx();
  for (const std::string_view name : kSections) {
    const std::string title(i18n::t(name));
    // The open section is remembered by its translated title, so whoever sets open_section must
    // use the displayed text. A title that matches no section leaves all of them closed.
    const bool open = d.open_section && *d.open_section == title;
    // The header's own memory is set to the open section each frame, so that only one shows.
    const uik::Id id = ui.make_persistent_id(title).with("collapsing");
    ctx.data().insert_persisted(id, open);
    CameraRaw& s = d.settings;
    // The body is chosen by the untranslated name, so the choice does not depend on the language.
    // A name added to the list without a branch here would fall through to Calibration.
    const auto body = [&](uik::Ui& inner) {
      if (name == "Basic") {
        crp_basic(inner, d, changed, auto_wb);
      } else if (name == "Curve") {
        curve_editor(inner, s, changed);
      } else if (name == "Detail") {
        crp_detail(inner, s, changed);
      } else if (name == "Color Mixer") {
        crp_mixer(inner, d, changed);
      } else if (name == "Color Grading") {
        crp_grading(inner, s, changed);
      } else if (name == "Optics") {
        static constexpr CrRow kOptics[] = {
            {"Distortion", &CameraRaw::optics_distortion, -100, 100, 0},
            {"Vignetting", &CameraRaw::optics_vignetting, -100, 100, 0}};
        crp_rows(inner, changed, s, kOptics);
      } else if (name == "Geometry") {
        // Scale is a percentage-like value that rests at 100, so its double click returns to 100
        // where the other rows return to 0.
        static constexpr CrRow kGeometry[] = {
            {"Vertical", &CameraRaw::geometry_vertical, -100, 100, 0},
            {"Horizontal", &CameraRaw::geometry_horizontal, -100, 100, 0},
            {"Rotate", &CameraRaw::geometry_rotate, -10, 10, 0},
            {"Scale", &CameraRaw::geometry_scale, 50, 150, 100}};
        crp_rows(inner, changed, s, kGeometry);
      } else if (name == "Effects") {
        crp_effects(inner, s, changed);
      } else {
        crp_calibration(inner, s, changed);
      }
    };
    const auto header = uik::collapsing_header(ui, title, open, body);
    // A click on the open section closes it, and a click on another replaces the remembered title.
    // As there is a single title, opening one section closes the previous one.
    if (header.response.clicked())
      d.open_section = open ? std::nullopt : std::optional<std::string>(title);
  }
}

}  // namespace corvanthel_ui::camera_raw_ui
