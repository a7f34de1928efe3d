// The colour picker: a saturation-value square, hue and alpha bars and a hex field, and the
// button that opens it in a pop-up.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "context_impl.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widget_visuals.hpp"

namespace corvanthel_uikit {

// Expects channels in 0..1 and gives all three results in 0..1. The largest channel picks the
// branch, red winning ties over green and green over blue: (0, 1, 1) takes the green one, so h =
// (1 + 2) / 6 = 0.5.
void rgb_to_hsv(float r, float g, float b, float& h, float& s, float& v) {
  float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  v = mx;
  float d = mx - mn;
  // Black has mx = 0, so the test avoids a division by zero. Greys have d = 0 and leave below with
  // hue 0 for the same reason.
  s = mx > 0.0f ? d / mx : 0.0f;
  if (d <= 0.0f) {
    h = 0.0f;
    return;
  }
  if (mx == r)
    h = (g - b) / d / 6.0f;
  else if (mx == g)
    h = ((b - r) / d + 2.0f) / 6.0f;
  else
    h = ((r - g) / d + 4.0f) / 6.0f;
  // Reds that lean to blue come out negative: (1, 0, 0.5) gives -0.083, which wraps to 0.917.
  if (h < 0.0f) h += 1.0f;
}

// The hue wraps, so 1 gives the same red as 0. The whole part of h * 6 picks the sector and the
// fraction blends within it: h = 0.5, s = v = 1 gives i = 3, f = 0, hence (0, 1, 1).
void hsv_to_rgb(float h, float s, float v, float& r, float& g, float& b) {
  h = (h - std::floor(h)) * 6.0f;
  // A tiny negative hue can round to exactly 1 after the wrap, making h 6. The cap keeps sector 5
  // with f = 1, where q equals p, which is still the red of hue 0.
  int i = std::min(int(h), 5);
  float f = h - float(i);
  float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
}

Color32 to_color32(const Rgba& c) {
  auto q = [](float x) {
    // Adding 0.5 rounds to nearest, since the cast truncates: 0.5 becomes 128, not 127.
    return std::uint8_t(std::min(255.0f, std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f));
  };
  return Color32::from_rgba_unmultiplied(q(c.r), q(c.g), q(c.b), q(c.a));
}

namespace {

// Stored between frames because RGB loses part of it: dragging the value to 0 leaves (0, 0, 0),
// from which neither the hue nor the saturation can be recovered.
struct PickerState {
  Rgba last;  // the colour the hue and saturation below belong to
  float h = 0, s = 0, v = 0;
  std::string hex;
};

Color32 hsv32(float h, float s, float v, float a = 1.0f) {
  Rgba c{0, 0, 0, a};
  hsv_to_rgb(h, s, v, c.r, c.g, c.b);
  return to_color32(c);
}

// A grid of `nx` × `ny` cells over `r` whose vertex colours come from `color_at(u, v)`.
template <class F>
std::shared_ptr<Mesh> gradient_mesh(Rect r, int nx, int ny, F&& color_at) {
  auto m = std::make_shared<Mesh>();
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      float u = float(i) / float(nx), v = float(j) / float(ny);
      m->vertices.push_back(
          {{r.min.x + u * r.width(), r.min.y + v * r.height()}, {0, 0}, color_at(u, v)});
    }
  }
  // Vertices were pushed row by row with nx + 1 in each, so for nx = 6 the first vertex of the
  // second row has index 7.
  auto at = [nx](int i, int j) { return std::uint32_t(j * (nx + 1) + i); };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      m->add_triangle(at(i, j), at(i + 1, j), at(i, j + 1));
      m->add_triangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  return m;
}

void checkers(const Painter& p, Rect r) {
  const float cell = 4.0f;
  p.rect_filled(r, {}, Color32::from_gray(153));
  for (float y = r.min.y; y < r.max.y; y += cell) {
    // Odd rows start one cell further right, which staggers the dark squares over the lighter
    // fill.
    for (float x = r.min.x + (int((y - r.min.y) / cell) % 2) * cell; x < r.max.x; x += 2 * cell) {
      p.rect_filled(
          Rect::from_min_max({x, y}, {std::min(x + cell, r.max.x), std::min(y + cell, r.max.y)}),
          {}, Color32::from_gray(102));
    }
  }
}

std::string to_hex(const Rgba& c, bool alpha) {
  // Converted as opaque so that the colour digits stay straight whatever the alpha; the alpha is
  // rounded separately.
  Color32 u = to_color32(Rgba{c.r, c.g, c.b, 1.0f});
  auto a8 = std::uint8_t(std::clamp(c.a, 0.0f, 1.0f) * 255.0f + 0.5f);
  char buf[16];
  if (alpha)
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", u.r, u.g, u.b, a8);
  else
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", u.r, u.g, u.b);
  return buf;
}

// Accepts six or eight hex digits of either case with an optional '#'; other lengths or characters
// give none. Six digits leave alpha at 255: "#80FF00" reads as 128, 255, 0, 255, each then divided
// by 255.
std::optional<Rgba> from_hex(std::string_view t) {
  if (!t.empty() && t.front() == '#') t.remove_prefix(1);
  if (t.size() != 6 && t.size() != 8) return std::nullopt;
  unsigned v[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < t.size() / 2; ++i) {
    unsigned x = 0;
    for (char c : t.substr(2 * i, 2)) {
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return std::nullopt;
      x = x * 16 + unsigned(d);
    }
    v[i] = x;
  }
  return Rgba{float(v[0]) / 255.0f, float(v[1]) / 255.0f, float(v[2]) / 255.0f,
              float(v[3]) / 255.0f};
}

}  // namespace

bool color_picker(Ui& ui, Rgba& color, bool alpha) {
  Context ctx = ui.ctx();
  Id id = ui.make_auto_id();
  // The state is found by an automatic id, so it carries over only while the same number of
  // automatic ids is taken before the picker in this region.
  PickerState st = ctx.data().get_temp<PickerState>(id).value_or(PickerState{});
  // A difference means the caller changed the colour since the last frame. A new state has no hex
  // text yet, so the first frame also comes through here.
  if (st.last != color || st.hex.empty()) {
    // Keep the hue (and saturation) of a grey or black colour that came from this picker.
    float h, s, v;
    rgb_to_hsv(color.r, color.g, color.b, h, s, v);
    if (s > 0.0f) st.h = h;
    if (v > 0.0f) st.s = s;
    st.v = v;
    st.last = color;
    st.hex = to_hex(color, alpha);
  }
  bool changed = false;
  const float side = 120.0f, bar = 16.0f;
  // Writes only red, green and blue, so dragging in the square or on the hue bar leaves alpha
  // alone.
  auto set_hsv = [&] {
    hsv_to_rgb(st.h, st.s, st.v, color.r, color.g, color.b);
    changed = true;
  };

  // Saturation (x) and value (y) square.
  Response sq =
      ui.interact(ui.allocate_space({side, side}), id.with("sv"), Sense::click_and_drag());
  // Reacts from the press on, not just once a drag starts. Positions outside the square clamp to
  // its edge; a pointer 30 points right of and 30 below the top left corner gives s = 0.25 and v =
  // 0.75.
  if (sq.is_pointer_button_down_on() && sq.interact_pointer_pos()) {
    Vec2 p = *sq.interact_pointer_pos() - sq.rect.min;
    st.s = std::clamp(p.x / side, 0.0f, 1.0f);
    st.v = std::clamp(1.0f - p.y / side, 0.0f, 1.0f);
    set_hsv();
  }
  float hue = st.h;
  ui.painter().mesh(
      gradient_mesh(sq.rect, 6, 6, [hue](float u, float v) { return hsv32(hue, u, 1.0f - v); }));
  Vec2 mark{sq.rect.min.x + st.s * side, sq.rect.min.y + (1.0f - st.v) * side};
  // The ring turns black over bright values and white over dark ones to stay visible.
  ui.painter().circle_stroke(mark, 4.0f, {1.5f, st.v > 0.5f ? Color32::black() : Color32::white()});

  // Hue bar.
  Response hr =
      ui.interact(ui.allocate_space({side, bar}), id.with("hue"), Sense::click_and_drag());
  if (hr.is_pointer_button_down_on() && hr.interact_pointer_pos()) {
    st.h = std::clamp((hr.interact_pointer_pos()->x - hr.rect.min.x) / side, 0.0f, 1.0f);
    set_hsv();
  }
  // Colours change linearly with hue within each sixth, so twelve cells put a vertex on every bend
  // and interpolating between vertices loses nothing.
  ui.painter().mesh(
      gradient_mesh(hr.rect, 12, 1, [](float u, float) { return hsv32(u, 1.0f, 1.0f); }));
  ui.painter().vline(hr.rect.min.x + st.h * side, hr.rect.min.y, hr.rect.max.y,
                     {2.0f, Color32::white()});

  // Alpha bar.
  if (alpha) {
    Response ar =
        ui.interact(ui.allocate_space({side, bar}), id.with("alpha"), Sense::click_and_drag());
    if (ar.is_pointer_button_down_on() && ar.interact_pointer_pos()) {
      color.a = std::clamp((ar.interact_pointer_pos()->x - ar.rect.min.x) / side, 0.0f, 1.0f);
      changed = true;
    }
    checkers(ui.painter(), ar.rect);
    Rgba opaque{color.r, color.g, color.b, 1.0f};
    Color32 c = to_color32(opaque);
    ui.painter().mesh(
        gradient_mesh(ar.rect, 1, 1, [c](float u, float) { return c.gamma_multiply(u); }));
    ui.painter().vline(ar.rect.min.x + color.a * side, ar.rect.min.y, ar.rect.max.y,
                       {2.0f, Color32::white()});
  }

  // Hex field: applied when it parses, on Enter or when it loses focus.
  if (changed) st.hex = to_hex(color, alpha);
  Response hx =
      ui.add(TextEdit::singleline(st.hex).with_id(id.with("hex")).with_desired_width(side));
  if (hx.lost_focus()) {
    if (auto parsed = from_hex(st.hex)) {
      // Without alpha editing, the alpha that from_hex fills in or reads must not replace the
      // caller's.
      if (!alpha) parsed->a = color.a;
      if (*parsed != color) {
        color = *parsed;
        changed = true;
      }
    }
    // Text that did not parse is replaced by the current colour, and accepted text takes the
    // standard form with '#' and capitals.
    st.hex = to_hex(color, alpha);
  }
  st.last = color;
  ctx.data().insert_temp(id, st);
  return changed;
}

Response color_edit_button(Ui& ui, Rgba& color, bool alpha) {
  Context ctx = ui.ctx();
  const Spacing& sp = ui.spacing();
  Response r =
      ui.allocate_response({sp.interact_size.y * 2.0f, sp.interact_size.y}, Sense::click_());
  Id popup_id = r.id.with("picker");
  if (ui.is_rect_visible(r.rect)) {
    const WidgetVisuals& v = widget_visuals(ui, r);
    checkers(ui.painter(), r.rect);
    ui.painter().rect(r.rect, v.rounding, to_color32(color), v.bg_stroke);
  }
  // The pop-up's id comes from the button's, so each button toggles its own picker.
  if (r.clicked()) ctx.memory().toggle_popup(popup_id);
  bool changed = false;
  // The picker edits the caller's colour in place; `changed` stays false when the contents do not
  // run, and otherwise passes the edit on to the button's response.
  popup_below_widget(ui, popup_id, r, [&](Ui& ui) { changed = color_picker(ui, color, alpha); });
  if (changed) r.mark_changed();
  return r;
}

}  // namespace corvanthel_uikit
