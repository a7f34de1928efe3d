/*
 * Draws the colour tab: two chips, a saturation and brightness field with a hue strip, the
 * colour's hex and decimal text, and a grid of palette swatches. The tool's foreground and
 * background are the shared state, kept as sRGB floats. On a pass the target colour is turned into
 * hue, saturation and value in linear light, moved by the pointer, turned into bytes, and written
 * back only if something changed. Grey and black cannot carry a hue, so the last one picked is
 * kept in the context's data, under separate ids for foreground and background.
 */
#include "corvanthel_ui/color_panel.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/toolbar.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::panels {

namespace uik = corvanthel_uikit;
using uik::Color32;

namespace {

// The byte casts drop the higher bits, so no masks are needed: 0xF5781E shifted by 8 is 0xF578,
// which leaves 0x78 as green.
constexpr Rgb8 rgb(std::uint32_t hex) {
  return {std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex)};
}

// The order is the layout: swatches() places entry k in column k % 10 and row k / 10 and reserves
// four rows. A change in the number of colours needs the same change there.
constexpr Rgb8 kPalette[40] = {
    rgb(0x000000), rgb(0x1A1A1A), rgb(0x333333), rgb(0x4D4D4D), rgb(0x666666), rgb(0x808080),
    rgb(0x999999), rgb(0xB3B3B3), rgb(0xCCCCCC), rgb(0xFFFFFF), rgb(0xEC8080), rgb(0xF4B084),
    rgb(0xFAE080), rgb(0xD6F080), rgb(0x96E896), rgb(0x80E8C8), rgb(0x80DCF0), rgb(0x80B0F4),
    rgb(0xA890F4), rgb(0xE890E8), rgb(0xE62828), rgb(0xF5781E), rgb(0xFAD21E), rgb(0xA0DC28),
    rgb(0x28C850), rgb(0x1EC8AA), rgb(0x1EAAE6), rgb(0x2864E6), rgb(0x7846DC), rgb(0xD232B4),
    rgb(0x781414), rgb(0x823C0A), rgb(0x826E0A), rgb(0x507814), rgb(0x146428), rgb(0x0A645A),
    rgb(0x0A5078), rgb(0x143278), rgb(0x3C1E6E), rgb(0x6E145A),
};

// Goes down to the floor, so negative input wraps upwards: -0.25 gives 0.75. A tiny negative input
// can round to exactly 1.
float fract(float x) { return x - std::floor(x); }

// The sRGB curve's decoding of a byte.
float linear_of(std::uint8_t q) {
  // The constants are those of the sRGB curve scaled to bytes, so the byte goes in without a
  // division by 255.
  const float v = float(q);
  return q <= 10 ? v / 3294.6f : std::pow((v + 14.025f) / 269.025f, 2.4f);
}

// Linear light to an sRGB byte, rounding as trunc(x + 0.5).
std::uint8_t byte_of(float l) {
  // Written as a negated comparison so that NaN also ends here as 0 and never reaches the integer
  // cast.
  if (!(l > 0.0f)) return 0;
  if (l <= 0.0031308f) return std::uint8_t(std::trunc(3294.6f * l + 0.5f));
  if (l <= 1.0f)
    return std::uint8_t(
        std::min(255.0f, std::trunc(269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f + 0.5f)));
  return 255;
}

// Gives linear light, not sRGB; byte_of does the encoding. Hue counts whole turns and may lie
// outside 0 to 1. Hue 0.25 at full saturation and value gives h6 = 1.5, sector 1 and f = 0.5,
// hence {0.5, 1, 0}.
std::array<float, 3> hsv_linear(float hue, float s, float v) {
  // The second wrap catches a first one that rounded up to 1: it becomes 2, then 0, so h6 stays
  // below 6.
  const float h6 = fract(fract(hue) + 1.0f) * 6.0f;
  const float i = std::floor(h6);
  const float f = h6 - i;
  const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
  switch (int(i) % 6) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

Color32 color_of(const Rgb8& c) { return Color32::from_rgb(c[0], c[1], c[2]); }

// Opaque, in whole byte steps. srgb_hsva rounds these floats back to the same bytes, so a stored
// colour does not drift when it is read again.
std::array<float, 4> stored(const Rgb8& c) {
  return {float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f, 1.0f};
}

// Where the pointer acts on a field or strip this frame: pressed on it, dragging it or a click.
std::optional<uik::Vec2> acting(const uik::Response& r, const uik::Context& ctx) {
  if (!(r.is_pointer_button_down_on() || r.dragged() || r.clicked())) return std::nullopt;
  if (auto p = r.interact_pointer_pos()) return p;
  return ctx.input().pointer.pos;
}

// The field's picture: 17 × 17 vertices (16 × 16 cells of two triangles) at `rect` in the
// colours of `hue`. Kept in the context while the place and the hue stay: the sRGB encoding of
// 289 colours and the mesh cost more than the rest of the tab, and an unchanged field is the
// common frame.
struct FieldMesh {
  float hue = -1.0f;
  uik::Rect rect;
  std::shared_ptr<const uik::Mesh> mesh;
};
// Hue and place are compared exactly, so any change of either rebuilds the mesh. The kept entry
// and the caller share one mesh, which is why it is filled completely before it is inserted and
// handed out as const.
std::shared_ptr<const uik::Mesh> field_mesh(uik::Context& ctx, float hue, uik::Rect rect) {
  const uik::Id key = uik::Id::from("color-field-mesh");
  if (auto kept = ctx.data().get_temp<FieldMesh>(key);
      kept && kept->hue == hue && kept->rect == rect)
    return std::move(kept->mesh);
  auto mesh = std::make_shared<uik::Mesh>();
  mesh->vertices.resize(17 * 17);
  for (std::size_t i = 0; i <= 16; ++i)
    for (std::size_t j = 0; j <= 16; ++j) {
      const uik::Vec2 pos{rect.min.x + rect.width() * float(j) / 16.0f,
                          rect.min.y + rect.height() * float(i) / 16.0f};
      // Saturation grows with the column and brightness falls with the row, the same mapping the
      // pointer code and the mark use; they must change together.
      mesh->vertices[i * 17 + j] = {
          pos, {}, color_of(hsv_bytes(hue, float(j) / 16.0f, 1.0f - float(i) / 16.0f))};
    }
  mesh->indices.reserve(16 * 16 * 6);
  for (std::uint32_t i = 0; i < 16; ++i)
    for (std::uint32_t j = 0; j < 16; ++j) {
      // `a` is the cell's top left corner; a + 17 lies below it and a + 18 diagonally opposite.
      // Row 1, column 2 gives 19, with triangles 19, 20, 37 and 19, 37, 36.
      const std::uint32_t a = i * 17 + j;
      mesh->add_triangle(a, a + 1, a + 18);
      mesh->add_triangle(a, a + 18, a + 17);
    }
  ctx.data().insert_temp(key, FieldMesh{hue, rect, mesh});
  return mesh;
}

// The hue strip's picture at `rect`: 25 rows of two vertices, red at both ends; kept while the
// place stays.
struct StripMesh {
  uik::Rect rect;
  std::shared_ptr<const uik::Mesh> mesh;
};
std::shared_ptr<const uik::Mesh> strip_mesh(uik::Context& ctx, uik::Rect rect) {
  const uik::Id key = uik::Id::from("color-strip-mesh");
  if (auto kept = ctx.data().get_temp<StripMesh>(key); kept && kept->rect == rect)
    return std::move(kept->mesh);
  auto bands = std::make_shared<uik::Mesh>();
  bands->vertices.reserve(50);
  bands->indices.reserve(24 * 6);
  for (std::uint32_t i = 0; i <= 24; ++i) {
    const float y = rect.min.y + rect.height() * float(i) / 24.0f;
    // Hue falls from top to bottom: row 6 has 0.75. The wrap turns the 1 of row 0 into 0, the hue
    // of row 24.
    const Color32 c = color_of(hsv_bytes(fract(1.0f - float(i) / 24.0f), 1.0f, 1.0f));
    bands->vertices.push_back({{rect.min.x, y}, {}, c});
    bands->vertices.push_back({{rect.max.x, y}, {}, c});
    // The first row has no row above to join. From then on `a` is the left vertex of the previous
    // row: row 1 adds 0, 1, 3 and 0, 3, 2.
    if (i == 0) continue;
    const std::uint32_t a = 2 * (i - 1);
    bands->add_triangle(a, a + 1, a + 3);
    bands->add_triangle(a, a + 3, a + 2);
  }
  ctx.data().insert_temp(key, StripMesh{rect, bands});
  return bands;
}

// A 1-point outline just outside `r`.
void outline(const uik::Painter& p, uik::Rect r, float radius, Color32 colour) {
  p.rect_stroke(r.expand(0.5f), uik::Rounding::same(radius), {1.0f, colour});
}

// The chips: background behind, foreground in front; a click chooses the edit target.
void chips(const EditContext& c, uik::Ui& ui, const Tokens& t, float height) {
  const auto [column, resp] = ui.allocate_exact_size({38.0f, height}, uik::Sense::hover());
  (void)resp;
  const uik::Rect back =
      uik::Rect::from_min_size(column.min + uik::Vec2{13.0f, 13.0f}, {22.0f, 22.0f});
  const uik::Rect front =
      uik::Rect::from_min_size(column.min + uik::Vec2{3.0f, 3.0f}, {22.0f, 22.0f});
  const auto& colours = c.docs.engine.tool;
  // A reference into the UI state, so the clicks below change the edit target directly. The ring
  // is drawn before that and moves on the next drawing.
  bool& background = c.ui.ui_state.color_panel_background;
  const uik::Painter& p = ui.painter();
  p.rect_filled(back, uik::Rounding::same(2.0f), display_color(colours.background));
  outline(p, back, 2.0f, t.border);
  p.rect_filled(front, uik::Rounding::same(2.0f), display_color(colours.foreground));
  outline(p, front, 2.0f, Color32::from_rgb(210, 210, 210));
  outline(p, (background ? back : front).expand(2.0f), 2.0f, t.text);
  const uik::Response b = ui.interact(back, ui.id().with("color-chip-bg"), uik::Sense::click_());
  const uik::Response f = ui.interact(front, ui.id().with("color-chip-fg"), uik::Sense::click_());
  // The chips overlap in a 12 by 12 square. The foreground is asked first, so if both report a
  // click there, the one drawn in front wins.
  if (f.clicked())
    background = false;
  else if (b.clicked())
    background = true;
  // The colour picker comes with its own panel; a double click only chooses the target so far.
}

}  // namespace

// Rounds to bytes first, so the result describes the colour as a byte display shows it. Saturation
// and value are taken in linear light, as hsv_linear expects, which lets hsv_bytes undo this
// conversion.
Hsva srgb_hsva(const std::array<float, 4>& rgba) {
  std::array<float, 3> l{};
  for (std::size_t i = 0; i < 3; ++i) {
    // NaN has to be replaced before the clamp, which would let it through to the byte cast.
    const float c = std::isnan(rgba[i]) ? 0.0f : std::clamp(rgba[i], 0.0f, 1.0f);
    l[i] = linear_of(std::uint8_t(std::min(255.0f, std::trunc(c * 255.0f + 0.5f))));
  }
  const auto [r, g, b] = l;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // Black has no ratio to take, so its saturation is 0 rather than 0 / 0.
  const float s = mx == 0.0f ? 0.0f : 1.0f - mn / mx;
  float h = 0.0f;
  // Greys skip this, since `d` would be zero, and keep hue 0. That 0 is a placeholder, not a real
  // red; color_field_contents replaces it with the kept hue.
  if (mx != mn) {
    const float d = 6.0f * (mx - mn);
    if (mx == r)
      h = (g - b) / d;
    else if (mx == g)
      h = (b - r) / d + 1.0f / 3.0f;
    else
      h = (r - g) / d + 2.0f / 3.0f;
  }
  // The red branch gives a negative hue when blue exceeds green: magenta yields -1/6, which wraps
  // to 5/6.
  return {fract(h + 1.0f), s, mx, 1.0f};
}

// Takes any finite hue, and byte_of limits channels that leave 0 to 1. Hue 0.25 at full saturation
// and value gives {188, 255, 0}.
Rgb8 hsv_bytes(float hue, float saturation, float value) {
  const auto l = hsv_linear(hue, saturation, value);
  return {byte_of(l[0]), byte_of(l[1]), byte_of(l[2])};
}

std::string hex_text(const Rgb8& c) { return fmt::format("#{:02X}{:02X}{:02X}", c[0], c[1], c[2]); }

std::string decimal_text(const Rgb8& c) {
  return fmt::format("R {}  G {}  B {}", c[0], c[1], c[2]);
}

std::span<const Rgb8> swatch_palette() { return kPalette; }

// When space is short the minimum wins, so field and labels together can then be taller than
// `available`.
float color_field_height(float available, float labels) {
  return std::clamp(available - kColorLabelGap - labels, kMinColorFieldHeight, kColorFieldHeight);
}

namespace {

void color_field_contents(const EditContext& c, uik::Ui& ui, std::optional<float> kept_hue) {
  const Tokens t = paint_util::tokens_of(ui);
  uik::Context ctx = ui.ctx();
  // Copied before chips() can change the flag, so one pass reads and writes the same colour even
  // when a chip is clicked during it.
  const bool background = c.ui.ui_state.color_panel_background;
  const uik::Id hue_key = uik::Id::from("color-field-hue").with(std::uint64_t(background));
  Hsva working =
      srgb_hsva(background ? c.docs.engine.tool.background : c.docs.engine.tool.foreground);
  // Dragging to the left edge at hue 0.6 stores a grey, which reads back as hue 0. Without the
  // kept hue the field would turn red under the pointer.
  if (kept_hue && (working[1] < 0.01f || working[2] < 0.01f)) working[0] = *kept_hue;
  bool changed = false;
  const float w = ui.available_width();
  // The dock gives the group less height than the whole tab takes at full size: the field and
  // the strip give up what the labels below them need, so that everything shows without
  // scrolling. A tab without a bound (a floating window's scrolled body) has them at full size.
  const float labels = ctx.fonts()->row_height({12.0f, uik::FontFamily::proportional()});
  const float h = color_field_height(ui.available_height(), labels);

  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 8.0f;
    chips(c, row, t, h);

    // The saturation and brightness field.
    const auto [field, fr] =
        row.allocate_exact_size({std::max(w - 68.0f, 1.0f), h}, uik::Sense::click_and_drag());
    if (const auto at = acting(fr, ctx)) {
      // The clamps let a drag run past the field and stay at its edge. A quarter across and a
      // quarter down gives saturation 0.25 and brightness 0.75.
      working[1] = std::clamp((at->x - field.min.x) / field.width(), 0.0f, 1.0f);
      working[2] = 1.0f - std::clamp((at->y - field.min.y) / field.height(), 0.0f, 1.0f);
      changed = true;
    }
    // Painted after the pointer is applied but before the strip is read, so a hue drag reaches the
    // field's picture on the next pass.
    row.painter().mesh(field_mesh(ctx, working[0], field));
    outline(row.painter(), field, 0.0f, t.hairline);
    const uik::Vec2 mark{field.min.x + field.width() * working[1],
                         field.min.y + field.height() * (1.0f - working[2])};
    row.painter().circle_stroke(mark, 6.5f, {1.0f, Color32::from_rgba_unmultiplied(0, 0, 0, 160)});
    row.painter().circle_stroke(mark, 5.0f, {1.5f, Color32::white()});

    // The hue strip, red at both ends.
    const auto [strip, sr] = row.allocate_exact_size({14.0f, h}, uik::Sense::click_and_drag());
    if (const auto at = acting(sr, ctx)) {
      // Hue runs upwards as in strip_mesh: a quarter of the way down gives 0.75. The cap of 0.9999
      // keeps the bottom from reaching hue 0.
      working[0] = 1.0f - std::clamp((at->y - strip.min.y) / strip.height(), 0.0f, 0.9999f);
      changed = true;
    }
    row.painter().mesh(strip_mesh(ctx, strip));
    const float hy = strip.min.y + strip.height() * (1.0f - working[0]);
    row.painter().add(uik::Shape{uik::shape::PathShape{{{strip.max.x + 1.0f, hy},
                                                        {strip.max.x + 7.0f, hy - 4.0f},
                                                        {strip.max.x + 7.0f, hy + 4.0f}},
                                                       true,
                                                       t.text_strong,
                                                       {}}});
  });

  const Rgb8 bytes = hsv_bytes(working[0], working[1], working[2]);
  // Writing only on a change matters: stored() rounds to bytes and sets alpha to 1, so an
  // unconditional write would alter a colour merely by showing it.
  if (changed) {
    (background ? c.docs.engine.tool.background : c.docs.engine.tool.foreground) = stored(bytes);
    // Keeps the unrounded hue, which the bytes may not be able to give back. Only this place
    // writes it, so a swatch click leaves it as it was.
    ctx.data().insert_temp(hue_key, working[0]);
    // Comes after the assignment, so the type tool is told once the new foreground is in place.
    // Background edits are not reported.
    if (!background) type_tool::foreground_changed(c);
  }

  ui.add_space(kColorLabelGap);
  ui.horizontal([&](uik::Ui& row) {
    // The text is laid out first because its size decides the space to allocate; it is then
    // painted at that space's corner.
    const auto hex = row.painter().layout_no_wrap(hex_text(bytes),
                                                  {12.0f, uik::FontFamily::proportional()}, t.text);
    const auto [hr, hresp] = row.allocate_exact_size(hex->size(), uik::Sense::hover());
    (void)hresp;
    row.painter().galley(hr.min, hex, t.text);
    const auto dec = row.painter().layout_no_wrap(
        decimal_text(bytes), {11.0f, uik::FontFamily::proportional()}, t.text_muted);
    const auto [dr, dresp] = row.allocate_exact_size(dec->size(), uik::Sense::hover());
    (void)dresp;
    row.painter().galley(dr.min, dec, t.text_muted);
  });
}

}  // namespace

// The hue id must be built exactly as in color_field_contents, which writes it. The hue is part of
// the key because two greys with equal channels can still need different fields.
ColorFieldKey color_field_key(const DocumentsView& v, const uik::Ui& ui) {
  uik::Context ctx = ui.ctx();
  const bool background = v.ui.ui_state.color_panel_background;
  const std::optional<float> hue =
      ctx.data().get_temp<float>(uik::Id::from("color-field-hue").with(std::uint64_t(background)));
  return {paint_util::tokens_of(ui), v.docs.engine.tool.foreground, v.docs.engine.tool.background,
          background, hue};
}

void color_field(const EditContext& c, uik::Ui& ui) {
  // The contents get their hue from this key instead of reading it again, so key and drawing agree
  // within a pass.
  const ColorFieldKey key = color_field_key(c, ui);
  (void)uik::kept_scope(ui, uik::Id::from("color-field-kept"), key,
                        [&](uik::Ui& in) { color_field_contents(c, in, key.hue); });
}

void swatches(const EditContext& c, uik::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  const float w = ui.available_width();
  // Below 46 points the swatches would vanish: they keep one point.
  const float step = std::max(std::floor((w - 36.0f) / 10.0f), 1.0f);
  const float pitch = step + 4.0f;
  const auto [area, resp] = ui.allocate_exact_size({w, 4.0f * pitch}, uik::Sense::hover());
  (void)resp;
  for (std::size_t k = 0; k < std::size(kPalette); ++k) {
    // Entry 23 lands in column 3, row 2. Its index is also part of the interaction id, which keeps
    // the squares' responses apart.
    const uik::Rect sq = uik::Rect::from_min_size(
        area.min + uik::Vec2{float(k % 10) * pitch, float(k / 10) * pitch}, {step, step});
    const uik::Response r = ui.interact(sq, ui.id().with("sw").with(k), uik::Sense::click_());
    ui.painter().rect_filled(sq, uik::Rounding::same(4.0f), color_of(kPalette[k]));
    if (r.hovered())
      ui.painter().rect_stroke(sq.expand(0.75f), uik::Rounding::same(4.0f), {1.5f, t.text_strong});
    // The mouse button picks the target here, whatever chip is active. As in the field, only a new
    // foreground is reported to the type tool.
    if (r.clicked()) {
      c.docs.engine.tool.foreground = stored(kPalette[k]);
      type_tool::foreground_changed(c);
    }
    if (r.secondary_clicked()) c.docs.engine.tool.background = stored(kPalette[k]);
  }
  ui.add_space(2.0f);
  const auto hint =
      ui.painter().layout_no_wrap(i18n::t("Click sets foreground · right-click sets background"),
                                  {11.0f, uik::FontFamily::proportional()}, t.text_muted);
  const auto [hr, hresp] = ui.allocate_exact_size(hint->size(), uik::Sense::hover());
  (void)hresp;
  ui.painter().galley(hr.min, hint, t.text_muted);
}

}  // namespace corvanthel_ui::panels
