// Labels, buttons, check boxes, radio buttons, selectable labels, separators, images, sliders and
// the convenience methods of Ui.
#include "corvanthel_uikit/widgets.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "context_impl.hpp"
#include "widget_visuals.hpp"

namespace corvanthel_uikit {

namespace {
// The widgets with a text are shown from a view of it and their other settings, so that the
// conveniences of Ui (ui.label(text) and the like) do not copy the text into a widget first.
Response show_label(Ui& ui, std::string_view text, const Label& o) {
  const FontId& font = ui.text_style_font(o.style.value_or(TextStyle::Body));
  // With no choice made, text wraps in a vertical layout and in a horizontal one whose rows wrap.
  // In a plain horizontal row it stays on one line.
  bool do_wrap = o.wrap.value_or(!ui.layout().is_horizontal() || ui.layout().main_wrap);
  // At least one point of width is passed on even when nothing is left in the region. The huge
  // width stands for no limit.
  float wrap_w = do_wrap ? std::max(ui.available_width(), 1.0f) : 1e30f;
  Color32 c = ui.is_enabled() ? o.color.value_or(ui.visuals().text_color())
                              : ui.visuals().weak_text_color();
  auto g = ui.ctx().layout(text, font, c, wrap_w);
  // Space is taken whether or not the label can be seen, so scrolling it out of view does not move
  // what follows. Only the painting is skipped.
  Response r = ui.allocate_response(g->size(), o.sense);
  if (ui.is_rect_visible(r.rect)) ui.painter().galley(r.rect.min, std::move(g), c);
  return r;
}

// Measures the texts, allocates the space, then paints from the response, because the look depends
// on this frame's hover and press. `text` comes separately from `o`, whose own text is not read
// here.
Response show_button(Ui& ui, std::string_view text, const Button& o) {
  const Spacing& sp = ui.spacing();
  Vec2 pad = o.small ? Vec2{0.0f, 0.0f} : sp.button_padding;
  const FontId& font = ui.text_style_font(o.small ? TextStyle::Body : TextStyle::Button);
  // A ready galley in the settings takes the place of `text`, which is then not laid out at all.
  auto g = o.galley ? o.galley : ui.ctx().layout(text, font, ui.visuals().text_color());
  std::shared_ptr<const Galley> sg = o.shortcut_galley;
  Vec2 size = g->size() + pad * 2.0f;
  if (!sg && !o.shortcut_text.empty())
    sg = ui.ctx().layout(o.shortcut_text, font, ui.visuals().weak_text_color());
  if (sg) {
    // With a text 40 wide, padding of 4, a shortcut 30 wide and item spacing of 8, the width is 40
    // + 8 + 30 + 16 = 94.
    size.x += sg->size().x + 2.0f * sp.item_spacing.x;
    size.y = std::max(size.y, sg->size().y + pad.y * 2.0f);
  }
  if (!o.small) size.y = std::max(size.y, sp.interact_size.y);
  // The minimum comes last and per axis, so it can enlarge a button, a small one included, but not
  // cut its text short.
  size = size.max(o.min_size);
  Response r = ui.allocate_response(size, o.sense);
  if (ui.is_rect_visible(r.rect)) {
    const WidgetVisuals& v = widget_visuals(ui, r);
    // A fill asked for shows even where the state's own fill is transparent.
    if (o.frame && (o.selected || r.hovered() || r.is_pointer_button_down_on() ||
                    !v.weak_bg_fill.is_transparent() || o.fill)) {
      Color32 f = o.selected ? ui.visuals().selection.bg_fill : o.fill.value_or(v.weak_bg_fill);
      // The expansion is applied to the painted rectangle alone. The allocated one stays as it
      // was, so neighbours do not shift when the state changes.
      ui.painter().rect(r.rect.expand(v.expansion), o.rounding.value_or(v.rounding), f,
                        o.stroke.value_or(v.bg_stroke));
    }
    // A selected button's text is drawn on the selection's fill, in its colour.
    Color32 tc = !ui.is_enabled() ? ui.visuals().weak_text_color()
                 : o.selected     ? ui.visuals().selection.stroke.color
                                  : v.fg_stroke.color;
    // The size is read before the galley is moved into the painter, as `g` is empty afterwards.
    const Vec2 gs = g->size();
    Rect tr = o.left_aligned
                  ? Rect::from_min_size({r.rect.min.x + pad.x, r.rect.center().y - gs.y / 2}, gs)
                  : Align2::center_center().align_size_within_rect(gs, r.rect.shrink(0));
    ui.painter().galley(tr.min, std::move(g), tc);
    if (sg) {
      // Taken before the call for the same reason: the order in which arguments are evaluated is
      // not fixed, so reading `sg` beside its move could find it empty.
      const Vec2 ss = sg->size();
      ui.painter().galley({r.rect.max.x - pad.x - ss.x, r.rect.center().y - ss.y / 2},
                          std::move(sg), ui.visuals().weak_text_color());
    }
  }
  if (r.hovered() && ui.is_enabled())
    ui.ctx().impl().platform_output.cursor_icon = CursorIcon::PointingHand;
  return r;
}

// A square icon then the text; `paint_icon` draws into the icon's rectangle.
template <class F>
Response icon_and_text(Ui& ui, std::string_view text, F&& paint_icon) {
  const Spacing& sp = ui.spacing();
  auto g = ui.ctx().layout(text, ui.text_style_font(TextStyle::Body), ui.visuals().text_color());
  float icon = sp.icon_width;
  // Without a text the gap goes too: an icon of 14, a gap of 4 and a text 40 wide make 58, the
  // icon alone 14.
  Vec2 size{icon + (text.empty() ? 0.0f : sp.icon_spacing + g->size().x),
            std::max({icon, g->size().y, sp.interact_size.y})};
  // Icon and text are one click target, so a click on the text counts as one on the icon.
  Response r = ui.allocate_response(size, Sense::click_());
  if (ui.is_rect_visible(r.rect)) {
    const WidgetVisuals& v = widget_visuals(ui, r);
    Rect icon_rect =
        Rect::from_min_size({r.rect.min.x, r.rect.center().y - icon / 2}, {icon, icon});
    // Called only while the widget is visible, so the callback should do nothing but paint;
    // changes of state belong after the response is returned.
    paint_icon(icon_rect, v);
    if (!text.empty()) {
      Vec2 tp{icon_rect.max.x + sp.icon_spacing, r.rect.center().y - g->size().y / 2};
      ui.painter().galley(tp, std::move(g),
                          ui.is_enabled() ? v.fg_stroke.color : ui.visuals().weak_text_color());
    }
  }
  return r;
}

// `checked` must not be null. Its value is copied before painting and switched after it, so the
// frame of the click still draws the old state.
Response show_checkbox(Ui& ui, bool* checked, std::string_view text) {
  bool on = *checked;
  Response r = icon_and_text(ui, text, [&](Rect box, const WidgetVisuals& v) {
    ui.painter().rect(box.expand(v.expansion), v.rounding, v.bg_fill, v.bg_stroke);
    if (on) {
      Rect in = box.shrink(3.0f);
      ui.painter().path(
          {{in.left(), in.center().y}, {in.center().x, in.bottom()}, {in.right(), in.top()}}, false,
          {}, v.fg_stroke);
    }
  });
  if (r.clicked()) {
    *checked = !*checked;
    r.mark_changed();
  }
  return r;
}

// Reports the click and leaves the selection alone: the caller decides what becomes selected and
// passes it in the next time.
Response show_selectable_label(Ui& ui, bool selected, std::string_view text) {
  const Spacing& sp = ui.spacing();
  auto g = ui.ctx().layout(text, ui.text_style_font(TextStyle::Button), ui.visuals().text_color());
  Vec2 size = g->size() + sp.button_padding * 2.0f;
  size.y = std::max(size.y, sp.interact_size.y);
  Response r = ui.allocate_response(size, Sense::click_());
  if (ui.is_rect_visible(r.rect)) {
    const WidgetVisuals& v = widget_visuals(ui, r);
    if (selected || r.hovered()) {
      Color32 f = selected ? ui.visuals().selection.bg_fill : v.weak_bg_fill;
      ui.painter().rect(r.rect.expand(v.expansion), v.rounding, f,
                        selected ? Stroke{} : v.bg_stroke);
    }
    // Only the vertical position of this rectangle is used; the horizontal one comes from the
    // padding on the left.
    Rect tr = Align2{Align::Min, Align::Center}.align_size_within_rect(g->size(), r.rect.shrink(0));
    ui.painter().galley({r.rect.min.x + sp.button_padding.x, tr.min.y}, std::move(g),
                        selected ? ui.visuals().selection.stroke.color : v.fg_stroke.color);
  }
  return r;
}

// The settings of a plain label and a plain button, for the conveniences.
const Label& plain_label() {
  // Built on the first call and shared by every later one, which is why it is handed out as const.
  // Its own text is not read, since show_label gets the text beside it.
  static const Label label{std::string()};
  return label;
}
const Button& plain_button() {
  static const Button button{std::string()};
  return button;
}
}  // namespace

Response Label::ui(Ui& ui) const { return show_label(ui, text, *this); }
Response Button::ui(Ui& ui) const { return show_button(ui, text, *this); }
// The method is const, yet a click changes the caller's bool through the pointer the widget holds.
Response Checkbox::ui(Ui& ui) const { return show_checkbox(ui, checked, text); }
Response SelectableLabel::ui(Ui& ui) const { return show_selectable_label(ui, selected, text); }

// Only reads `checked`. Choosing a value after a click is up to the caller, as Ui::radio_value
// does.
Response RadioButton::ui(Ui& ui) const {
  return icon_and_text(ui, text, [&](Rect box, const WidgetVisuals& v) {
    // For a box 16 wide the ring has a radius of 8 plus the expansion and the dot a radius of 4.
    // The dot does not grow with the state.
    ui.painter().circle(box.center(), box.width() / 2 + v.expansion, v.bg_fill, v.bg_stroke);
    if (checked) ui.painter().circle_filled(box.center(), box.width() / 4, v.fg_stroke.color);
  });
}

Response Separator::ui(Ui& ui) const {
  // The line runs across the layout's direction: a vertical line between the items of a row, a
  // horizontal one between stacked items.
  bool horizontal_line = !ui.layout().is_horizontal();
  Vec2 size =
      horizontal_line ? Vec2{ui.available_width(), spacing} : Vec2{spacing, ui.available_height()};
  // In a row the line takes the height of the row so far, with the interaction height as its
  // least, instead of all the height that is left.
  if (ui.layout().is_horizontal())
    size.y = std::max(ui.cursor().height(), ui.spacing().interact_size.y);
  Response r = ui.allocate_response(size, Sense::hover());
  Stroke s = ui.visuals().widgets.noninteractive.bg_stroke;
  if (horizontal_line) {
    ui.painter().hline(r.rect.left(), r.rect.right(), r.rect.center().y, s);
  } else {
    ui.painter().vline(r.rect.center().x, r.rect.top(), r.rect.bottom(), s);
  }
  return r;
}

std::optional<Image> Image::from_uri(const Context& ctx, std::string_view uri, Vec2 size) {
  float ppp = ctx.pixels_per_point();
  // The size is in points and the loader is asked for pixels: 24 points at 1.5 pixels per point
  // ask for 36. The image itself keeps its size in points.
  std::array<std::size_t, 2> px{std::size_t(std::lround(size.x * ppp)),
                                std::size_t(std::lround(size.y * ppp))};
  Context c = ctx;
  auto t = c.try_load_texture(uri, px);
  if (!t) return std::nullopt;
  return Image(t->id, size);
}

Response Image::ui(Ui& ui) const {
  Response r = ui.allocate_response(size, sense);
  if (ui.is_rect_visible(r.rect)) ui.painter().image(texture, r.rect, uv, tint);
  return r;
}

namespace {
// The number of decimals needed to show steps of this size: 0.3 gives 1, 0.05 gives 2, 5 gives 0,
// and tiny steps stop at 6.
int auto_decimals(double range_or_speed) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // numbers, before the logarithm.
  if (!(range_or_speed > 0.0) || !std::isfinite(range_or_speed)) return 0;
  // The sliders of a frame mostly share a range: the last answer is remembered.
  thread_local double last_in = 0.0;
  // The starting pair cannot give a wrong hit: an input of 0.0 has already returned above, so the
  // first one to get here is computed.
  thread_local int last_out = 0;
  if (range_or_speed != last_in) {
    last_out = std::clamp(int(std::ceil(-std::log10(range_or_speed))), 0, 6);
    last_in = range_or_speed;
  }
  return last_out;
}
}  // namespace

std::string format_number(double v, int decimals) {
  char buf[64];
  std::to_chars_result res;
  if (decimals < 0) {
    // Without a precision this writes the shortest text that reads back as the same double, so 0.1
    // stays "0.1".
    res = std::to_chars(buf, buf + sizeof buf, v);
  } else {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  }
  // For example, -0.04 with one decimal arrives as "-0.0" and leaves as "0.0", while "-0.5" keeps
  // its sign because a digit other than zero follows.
  std::string s(buf, res.ptr);
  // A negative zero (or a negative value rounded to zero) shows without its sign.
  if (s.starts_with("-") && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
  return s;
}

std::optional<double> parse_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // std::from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0.0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be a number, so "12px" is refused. So are values out of range, and "inf"
  // and "nan", which from_chars itself would accept.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

Response Slider::ui(Ui& ui) const {
  const Spacing& sp = ui.spacing();
  Response r = ui.allocate_response({sp.slider_width, sp.interact_size.y}, Sense::click_and_drag());
  // `min` may be larger than `max` for a slider that runs backwards. The ordered pair serves the
  // clamps, which need it; `min` and `max` themselves keep the direction.
  double lo = std::min(min, max), hi = std::max(min, max);
  float handle_r = r.rect.height() / 2.5f;
  // The handle's centre travels between these two, a radius inside each end, so an unexpanded
  // handle stays within the widget.
  float x0 = r.rect.left() + handle_r, x1 = r.rect.right() - handle_r;
  if (r.is_pointer_button_down_on() && r.interact_pointer_pos() && hi > lo) {
    // With the travel from 20 to 120, a pointer at 45 gives 0.25, which is 7.5 on a slider from 10
    // to 0. The lower bound on the width prevents a division by zero in a very narrow widget.
    float t = std::clamp((r.interact_pointer_pos()->x - x0) / std::max(x1 - x0, 1e-3f), 0.0f, 1.0f);
    double v = min + (max - min) * double(t);
    // Steps count from `min`, not from zero. Rounding can pass the end, hence the clamp after it:
    // from 0 to 10 in steps of 4, the far end rounds to 12 and comes back to 10.
    if (step && *step > 0.0) v = min + std::round((v - min) / *step) * *step;
    v = std::clamp(v, lo, hi);
    // Holding the pointer still gives the same value each frame, and that is not reported as a
    // change.
    if (v != *value) {
      *value = v;
      r.mark_changed();
    }
  }
  // Arrow keys step the focused slider.
  if (r.has_focus()) {
    // Without a step, a key press moves the value by a hundredth of the range.
    double st = step.value_or((hi - lo) / 100.0);
    for (auto [key, dir] : {std::pair{Key::ArrowLeft, -1.0}, std::pair{Key::ArrowRight, 1.0}}) {
      if (ui.input().key_pressed(key)) {
        double v = std::clamp(*value + dir * st, lo, hi);
        if (v != *value) {
          *value = v;
          r.mark_changed();
        }
      }
    }
  }
  if (ui.is_rect_visible(r.rect)) {
    const WidgetVisuals& v = widget_visuals(ui, r);
    // A value outside the range is drawn at the nearer end but not corrected. Backwards, both
    // differences are negative and the fraction is still between 0 and 1; an empty range puts the
    // handle at the start.
    float t = hi > lo ? float((std::clamp(*value, lo, hi) - min) / (max - min)) : 0.0f;
    Rect rail = Rect::from_min_max({x0, r.rect.center().y - 2}, {x1, r.rect.center().y + 2});
    // Painted from back to front: the whole rail, the filled part up to the handle, then the
    // handle over both.
    ui.painter().rect_filled(rail, Rounding::same(2.0f), ui.visuals().widgets.inactive.bg_fill);
    float hx = x0 + (x1 - x0) * t;
    ui.painter().rect_filled(Rect::from_min_max(rail.min, {hx, rail.max.y}), Rounding::same(2.0f),
                             ui.visuals().selection.bg_fill);
    ui.painter().circle({hx, r.rect.center().y}, handle_r + v.expansion, v.bg_fill, v.fg_stroke);
  }
  // The caller gets the response of the slider itself, with a change made in the number field
  // added to it.
  Response out = r;
  if (show_value) {
    // A range of 0 to 5 moves by 0.05 and so shows two decimals.
    int d = decimals >= 0 ? decimals : auto_decimals((hi - lo) / 100.0);
    // The number field edits this copy, and the caller's value is written only when the field
    // reports a change that differs.
    double dv = *value;
    Response vr =
        ui.add(DragValue(dv).with_range(lo, hi).with_speed((hi - lo) / 100.0).with_decimals(d));
    if (vr.changed() && dv != *value) {
      *value = dv;
      out.mark_changed();
    }
  }
  if (!text.empty()) ui.label(text);
  return out;
}

// ---- Ui conveniences --------------------------------------------------------------------------

Response Ui::label(const std::string& text) { return show_label(*this, text, plain_label()); }
Response Ui::heading(const std::string& text) {
  return add(Label(text).text_style(TextStyle::Heading));
}
Response Ui::monospace(const std::string& text) {
  return add(Label(text).text_style(TextStyle::Monospace));
}
Response Ui::small(const std::string& text) {
  return add(Label(text).text_style(TextStyle::Small));
}
Response Ui::button(const std::string& text) { return show_button(*this, text, plain_button()); }
Response Ui::small_button(const std::string& text) { return add(Button(text).with_small()); }
Response Ui::checkbox(bool& checked, const std::string& text) {
  return show_checkbox(*this, &checked, text);
}
// Radio buttons that share `current`, each with its own `value`, form a group. Clicking the one
// already chosen reports a click but no change.
Response Ui::radio_value(int& current, int value, const std::string& text) {
  Response r = add(RadioButton(current == value, text));
  if (r.clicked() && current != value) {
    current = value;
    r.mark_changed();
  }
  return r;
}
Response Ui::selectable_label(bool selected, const std::string& text) {
  return show_selectable_label(*this, selected, text);
}
Response Ui::hyperlink(const std::string& url) {
  Response r = add(Label(url).text_color(visuals().hyperlink_color).with_sense(Sense::click_()));
  if (r.hovered()) ctx_.set_cursor_icon(CursorIcon::PointingHand);
  // Nothing is opened here; the address is left in the frame's output.
  if (r.clicked()) ctx_.output_mut().open_url = url;
  return r;
}
Response Ui::separator() { return add(Separator{}); }
Response Ui::text_edit_singleline(std::string& text) { return add(TextEdit::singleline(text)); }
Response Ui::text_edit_multiline(std::string& text) { return add(TextEdit::multiline_(text)); }
Response Ui::image(TextureId texture, Vec2 size) { return add(Image(texture, size)); }

}  // namespace corvanthel_uikit
