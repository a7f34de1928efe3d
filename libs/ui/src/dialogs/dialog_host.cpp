// The dialog host's drawing: each open dialog as a movable modal window (placement, the frame
// with its header and drag handle, the body chosen by kind and marker keys, the button row),
// the outcomes of a frame, and the canvas's presses and pans around the dialogs.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "corvanthel_base/version.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_ui/adjust_dialog.hpp"
#include "corvanthel_ui/adjust_ui.hpp"
#include "corvanthel_ui/color_picker_ui.hpp"
#include "corvanthel_ui/color_range_ui.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/export_dialog.hpp"
#include "corvanthel_ui/file_ui.hpp"
#include "corvanthel_ui/fill_ui.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/new_doc_ui.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "corvanthel_ui/rasterize_prompt.hpp"
#include "corvanthel_ui/recent.hpp"
#include "corvanthel_ui/sizing.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/variables_ui.hpp"
#include "corvanthel_ui/view_cmds.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dialogs/command_form.hpp"
#include "dialogs/notices_ui.hpp"
#include "dialogs/system_info.hpp"
#include "home_logo_png.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::dialogs {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using uik::Rect;
using uik::Vec2;

constexpr float kHeaderGap = 7.0f;       // below the title, to the header's bottom
constexpr float kHeaderAdvance = 17.0f;  // from the title's bottom to the body
constexpr float kButtonGap = 10.0f;
constexpr float kAfterBody = 8.0f;

// What the host keeps of a dialog between frames.
struct Placement {
  Vec2 offset;               // the drag offset from the centred position
  std::optional<Vec2> size;  // the window's size in the previous frame
  // The height of the body's contents and of the rest of the window in the previous frame, and
  // whether the body scrolled: a window that would be taller than the placement area scrolls its
  // body instead, so that its title, every field and its buttons stay in reach.
  float body = 0.0f, rest = 0.0f;
  bool scrolled = false;
};

// A scrolling body keeps scrolling until the whole window fits with this much to spare, so that
// a window at the limit does not switch every frame.
constexpr float kScrollSlack = 16.0f;
// The least height a scrolling body is given.
constexpr float kLeastBody = 80.0f;

uik::Id body_scroll_id(std::uint64_t dialog) {
  return uik::Id::from("dialog").with(dialog).with("body");
}

uik::Id window_id(std::uint64_t dialog) { return uik::Id::from("dialog").with(dialog); }
uik::Id rects_key() { return uik::Id::from("dialog-rects"); }
uik::Id persons_panels_key() { return uik::Id::from("dialog-persons-panels"); }

bool holds(const Dialog& d, std::string_view key) { return d.fields.contains(key); }

bool flag_of(const json::Object& fields, std::string_view key) {
  const json::Value* v = fields.find(key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

const std::string* text_of(const json::Object& fields, std::string_view key) {
  const json::Value* v = fields.find(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

// Text in a given font as one item, wrapping at the region's width when asked.
uik::Response host_text(uik::Ui& ui, std::string_view text, uik::FontId font, uik::Color32 color,
                        bool wrap) {
  const float width = wrap ? std::max(ui.available_width(), 1.0f) : 1e30f;
  auto galley = ui.ctx().layout(text, font, color, width);
  const auto [rect, response] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  ui.painter().galley(rect.min, std::move(galley), color);
  return response;
}

uik::FontFamily semibold() { return uik::FontFamily::named("semibold"); }

// The About text: the icon, the name, the version as `--version` prints it and a description.
void about_body(uik::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.set_min_width(440.0f);
  ui.with_layout(uik::Layout::top_down(uik::Align::Center), [&](uik::Ui& col) {
    col.spacing_mut().item_spacing.y = 0.0f;
    uik::Context ctx = col.ctx();
    // The program's logo, registered under the About icon's address once.
    constexpr std::string_view kIcon = "bytes://about-icon.png";
    const uik::Id registered = uik::Id::from("corvanthel_ui::dialogs").with(kIcon);
    if (!ctx.data().get_temp<bool>(registered)) {
      ctx.include_bytes(std::string(kIcon), std::vector<std::uint8_t>(
                                                home_logo_png, home_logo_png + home_logo_png_size));
      ctx.data().insert_temp(registered, true);
    }
    if (auto icon = ctx.try_load_texture(kIcon)) {
      col.image(icon->id, {64.0f, 64.0f});
    } else {
      (void)col.allocate_space({64.0f, 64.0f});
    }
    col.add_space(12.0f);
    host_text(col, "Ondrel", {26.0f, semibold()}, t.text_strong, false);
    col.add_space(4.0f);
    host_text(col, fmt::format("{} (dev build)", corvanthel_base::kPackageVersion),
              {13.0f, uik::FontFamily::proportional()}, t.text_muted, false);
    col.add_space(18.0f);
    col.add(
        uik::Label(std::string(i18n::t("A desktop editor for layered raster and vector images."))));
  });
}

void system_info_body(const DialogContext& c, uik::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  const std::vector<std::string> lines = gpu_status::system_info(c);
  for (const std::string& line : lines)
    host_text(ui, line, {12.0f, uik::FontFamily::monospace()}, t.text, false);
  ui.add_space(8.0f);
  if (ui.add(uik::Button("Copy").with_min_size({84.0f, 0.0f})).clicked()) {
    std::string all;
    for (const std::string& line : lines) all += (all.empty() ? "" : "\n") + line;
    uik::Context ctx = ui.ctx();
    ctx.copy_text(std::move(all));
  }
}

// What a form draws from besides the toolkit's state. A frame's key refers to the dialog's
// fields as they stand; a copy (the one a kept region holds) owns a copy of them, so a frame
// whose region is drawn again from its kept output copies nothing.
class FormKey {
 public:
  FormKey(const json::Object& fields, const Tokens& tokens, i18n::Lang lang,
          std::optional<uik::TextureId> texture = std::nullopt)
      : fields_(&fields), tokens_(tokens), lang_(lang), texture_(texture) {}
  FormKey(const FormKey& other)
      : own_(std::make_shared<const json::Object>(*other.fields_)),
        fields_(own_.get()),
        tokens_(other.tokens_),
        lang_(other.lang_),
        texture_(other.texture_) {}
  FormKey& operator=(const FormKey&) = delete;
  bool operator==(const FormKey& other) const {
    return lang_ == other.lang_ && texture_ == other.texture_ && tokens_ == other.tokens_ &&
           *fields_ == *other.fields_;
  }

 private:
  std::shared_ptr<const json::Object> own_;
  const json::Object* fields_;
  Tokens tokens_;
  i18n::Lang lang_;
  std::optional<uik::TextureId> texture_;  // a texture the form shows
};

// The body chosen by the dialog's kind and marker keys; the others (the preferences, colour
// and filter dialogs) come with their own modules.
void body(const DialogContext& c, const Dialog& d, json::Object& fields, uik::Ui& ui) {
  switch (d.kind) {
    case DialogKind::NewDocument: new_doc_ui::body(ui, fields, new_doc_ui::recent(c.docs)); return;
    case DialogKind::About:
      if (flag_of(fields, "systemInfo")) {
        system_info_body(c, ui);
      } else if (flag_of(fields, "notices")) {
        if (const auto link = notices_ui::body(ui, fields)) {
          uik::Context ctx = ui.ctx();
          (void)links::open(c.services, c.ui.ui_state, ctx, *link);
        }
      } else {
        about_body(ui);
      }
      return;
    case DialogKind::Error: {
      const std::string* message = text_of(fields, "message");
      ui.add(uik::Label(message != nullptr ? *message : std::string(i18n::t("Error"))));
      return;
    }
    case DialogKind::Command: break;
    case DialogKind::LayerStyle: {
      // The three columns are the form drawn, with the swatch's texture (made again only when
      // the form changes the picture) and the styles pop-up, which keeps nothing while open.
      const uik::Context ctx = ui.ctx();
      const FormKey key{fields, paint_util::tokens_of(ui), i18n::Lang::current(),
                        layer_style::swatch_texture(ctx)};
      (void)uik::kept_scope(ui, uik::Id::from("dialog-form").with(d.id), key, [&](uik::Ui& form) {
        layer_style::body(form, fields,
                          corvanthel_engine::edit_menu_cmds::library_patterns(c.docs.engine),
                          [&] { return layer_style::style_choices(c, ctx); });
      });
      return;
    }
  }
  if (prefs_ui::owns(fields)) {
    prefs_ui::body(c, ui, fields);
  } else if (fields.contains("__rasterize")) {
    rasterize_prompt::body(ui, fields);
  } else if (fields.contains("__colorPicker")) {
    color_picker_ui::body(ui, fields);
  } else if (fields.contains("__export")) {
    export_dialog::body(c, ui, fields);
  } else if (file_panel::owns(fields)) {
    file_panel::body(c, ui, fields);
  } else if (file_ui::owns(fields)) {
    file_ui::body(c, ui, fields);
  } else if (fields.contains("__sizing")) {
    sizing::body(ui, fields);
  } else if (color_range_ui::owns(fields)) {
    color_range_ui::body(c, ui, fields);
  } else if (fill_ui::owns(fields)) {
    fill_ui::body(c, ui, fields);
  } else if (adjust_ui::owns_lookup(fields)) {
    adjust_ui::lookup_dialog_body(c.services, c.shell, ui, fields);
    filter_dialog::body(ui, fields);
  } else if (adjust_dialog::owns(fields)) {
    adjust_dialog::body(c, ui, fields);
  } else if (fields.contains("__filter")) {
    // A generated form (and a command form below) is its fields' values drawn: kept while they,
    // the theme and the language stay (an edit, which needs input, builds it again).
    const FormKey key{fields, paint_util::tokens_of(ui), i18n::Lang::current()};
    (void)uik::kept_scope(ui, uik::Id::from("dialog-form").with(d.id), key,
                          [&](uik::Ui& form) { filter_dialog::body(form, fields); });
  } else if (fields.contains("__variables")) {
    variables_ui::body(c, ui, fields);
  } else if (fields.contains("__form")) {
    const FormKey key{fields, paint_util::tokens_of(ui), i18n::Lang::current()};
    (void)uik::kept_scope(ui, uik::Id::from("dialog-form").with(d.id), key,
                          [&](uik::Ui& form) { view_cmds::form_body(form, fields); });
  }
}

widgets::ButtonRole role_of(ButtonAction a) {
  switch (a) {
    case ButtonAction::Confirm: return widgets::ButtonRole::Primary;
    case ButtonAction::Cancel: return widgets::ButtonRole::Cancel;
    case ButtonAction::Apply: return widgets::ButtonRole::Extra;
  }
  return widgets::ButtonRole::Primary;
}

struct Frame {
  Rect rect;
  Outcome outcome = Outcome::None;
  bool apply = false;
  Vec2 drag;
  float body_view = 0.0f;  // the height of the body (its view when it scrolls) in the window
};

// One dialog's frame: header, body, button row and the Enter key.
// With `body_room`, the body scrolls within that height.
Frame draw_dialog(const DialogContext& c, const Dialog& d, json::Object& fields, uik::Ui& area,
                  bool top, std::optional<float> body_room) {
  Frame out;
  const std::vector<RowButton> row = buttons(d);
  out.rect = frame(area, window_id(d.id), shown_title(d), widths(d), out.drag, [&](uik::Ui& ui) {
    const float before = ui.cursor().min.y;
    if (body_room) {
      out.body_view = uik::ScrollArea::vertical_(body_scroll_id(d.id))
                          .with_max_height(*body_room)
                          .show(ui, [&](uik::Ui& inner) { body(c, d, fields, inner); })
                          .response.rect.height();
    } else {
      body(c, d, fields, ui);
      out.body_view = std::max(ui.min_rect().max.y - before, 0.0f);
    }
    ui.add_space(kAfterBody);
    if (row.empty()) return;
    ui.scope([&](uik::Ui& buttons_ui) {
      buttons_ui.spacing_mut().item_spacing.x = kButtonGap;
      std::vector<widgets::DialogButton> shown;
      for (const RowButton& b : row)
        shown.push_back(
            {b.label, b.min_width, role_of(b.action),
             b.action != ButtonAction::Apply || prefs_ui::preferences_changed(c, fields)});
      const auto clicked = widgets::dialog_buttons(buttons_ui, shown);
      if (!clicked) return;
      for (const RowButton& b : row) {
        if (role_of(b.action) != *clicked) continue;
        if (b.action == ButtonAction::Apply) out.apply = true;
        // The Error dialog's only button closes it without running anything.
        else if (b.action == ButtonAction::Cancel || d.kind == DialogKind::Error)
          out.outcome = Outcome::Cancel;
        else
          out.outcome = Outcome::Ok;
        break;
      }
    });
  });
  uik::Context ctx = area.ctx();
  // A colour picker ends through the outcome its body writes.
  if (fields.contains("__colorPicker")) {
    const std::string* said = text_of(fields, "__outcome");
    const std::string outcome = said != nullptr ? *said : std::string();
    fields.erase("__outcome");
    if (outcome == "ok")
      out.outcome = Outcome::Ok;
    else if (outcome == "cancel")
      out.outcome = Outcome::Cancel;
    else if (top && take_enter(ctx))
      out.outcome = Outcome::Ok;
    return out;
  }
  // Enter confirms the top dialog when it has a confirm button (About and Error have none).
  const bool confirms = d.kind != DialogKind::About && d.kind != DialogKind::Error &&
                        std::ranges::any_of(row, [](const RowButton& b) {
                          return b.action == ButtonAction::Confirm;
                        });
  if (out.outcome == Outcome::None && !out.apply && confirms && top && !ctx.any_popup_open() &&
      take_enter(ctx))
    out.outcome = Outcome::Ok;
  return out;
}

void remove_dialog(UiState& ui, std::uint64_t id) {
  std::erase_if(ui.dialogs, [id](const Dialog& d) { return d.id == id; });
}

bool inside_any(const std::vector<Rect>& rects, Vec2 p) {
  return std::ranges::any_of(rects, [p](const Rect& r) { return r.contains(p); });
}

bool space_held(const uik::Context& ctx) { return ctx.input().key_down(uik::Key::Space); }

}  // namespace

bool take_enter(uik::Context& ctx) {
  auto& events = ctx.input_mut().events;
  const auto it = std::ranges::find_if(events, [](const uik::Event& e) {
    const auto* k = std::get_if<uik::event::KeyEvent>(&e);
    return k != nullptr && k->pressed && k->key == uik::Key::Enter;
  });
  if (it == events.end()) return false;
  events.erase(it);
  return true;
}

Rect frame(uik::Ui& ui, uik::Id id, std::string_view title, const FrameSize& size, Vec2& drag,
           const std::function<void(uik::Ui&)>& body_fn) {
  const uik::Margin m = ui.spacing().menu_margin;
  if (const auto* range = std::get_if<Widths>(&size)) {
    ui.set_min_width(range->min);
    ui.set_max_width(std::max(range->min, range->max));
  } else {
    const auto& fixed = std::get<Fixed>(size);
    const float inner = std::max(fixed.width - (m.left + m.right + 2.0f), 1.0f);
    ui.set_width(inner);
  }
  const Tokens t = paint_util::tokens_of(ui);
  const Rect top = ui.max_rect();
  const std::size_t header_slot = ui.painter().add_placeholder();
  ui.add_space(1.0f);
  // A title (which may hold a document's or a layer's name) is laid out only as far as the
  // screen could show it.
  const uik::FontId title_font{13.0f, semibold()};
  const uik::Response title_item =
      host_text(ui, uik::row_head(title, title_font, ui.ctx().screen_rect().width()), title_font,
                t.text_strong, false);
  const float header_bottom = title_item.rect.max.y + kHeaderGap;
  ui.add_space(std::round(kHeaderAdvance * 32.0f) / 32.0f);
  if (const auto* fixed = std::get_if<Fixed>(&size)) {
    const float used = ui.cursor().min.y - top.min.y;
    ui.set_min_height(std::max(
        fixed->height - (m.top + m.bottom + 2.0f) - (used + ui.spacing().item_spacing.y), 1.0f));
  }
  body_fn(ui);
  const Rect content = ui.min_rect();
  // As wide as the content, and at least the least width the frame was given.
  const float least =
      std::holds_alternative<Widths>(size) ? std::get<Widths>(size).min : content.width();
  const Rect header =
      Rect::from_min_max({top.min.x - m.left, top.min.y - m.top},
                         {std::max(top.min.x + least, content.max.x) + m.right, header_bottom});
  const float radius = ui.visuals().menu_rounding.nw;
  ui.painter().set_shape(
      header_slot, uik::Shape{uik::shape::RectShape{
                       header, {radius, radius, 0.0f, 0.0f}, t.panel_bg, uik::Stroke{}, 0.0f}});
  ui.painter().line_segment({header.min.x, header_bottom}, {header.max.x, header_bottom},
                            uik::Stroke{1.0f, t.hairline});
  const uik::Response handle =
      ui.interact(header.intersect(ui.clip_rect()), id.with("drag"), uik::Sense::drag_());
  drag = handle.dragged() ? handle.drag_delta() : Vec2{};
  return content.expand(std::max(m.left + m.right, m.top + m.bottom) + 2.0f);
}

std::vector<RowButton> buttons(const Dialog& d) {
  using A = ButtonAction;
  switch (d.kind) {
    case DialogKind::About: return {};
    case DialogKind::Error: return {{"OK", 84.0f, A::Confirm}};
    case DialogKind::NewDocument:
      return {{"Create", 84.0f, A::Confirm}, {"Close", 84.0f, A::Cancel}};
    default: break;
  }
  if (holds(d, "__colorPicker")) return {};
  std::string ok = "OK";
  if (holds(d, "__export")) {
    ok = "Export";
  } else if (holds(d, "__web")) {
    ok = "Save\u2026";
  } else if (holds(d, "__print")) {
    ok = "Print";
  } else if (const std::string* label = text_of(d.fields, "__ok")) {
    ok = *label;
  }
  std::vector<RowButton> row{{ok, 84.0f, A::Confirm}, {"Cancel", 84.0f, A::Cancel}};
  if (const std::string* prefs = text_of(d.fields, "__prefsui");
      prefs != nullptr && *prefs == "prefs")
    row.push_back({"Apply", 84.0f, A::Apply});
  return row;
}

Rect placement_area(Rect screen) {
  Rect area = screen;
  area.min.y = std::min(screen.min.y + kTitleStrip, screen.max.y);
  return area;
}

Rect keep_inside(Rect area, Vec2 centre, Vec2 size) {
  Rect r = Rect::from_center_size(centre, size);
  const auto fit = [](float lo, float hi, float min, float max) {
    if (min < lo || max - min > hi - lo) return lo - min;
    if (max > hi) return hi - max;
    return 0.0f;
  };
  return r.translate({fit(area.min.x, area.max.x, r.min.x, r.max.x),
                      fit(area.min.y, area.max.y, r.min.y, r.max.y)});
}

void show(const DialogContext& c, uik::Context& ctx) {
  // Bodies may open or close dialogs while the frame draws: the frame draws the dialogs open at
  // its start (those opened meanwhile show from the next frame on), each with its fields taken
  // out of the list while its body edits them and put back after, unless it went meanwhile.
  struct Entry {
    std::uint64_t id;
    DialogKind kind;
  };
  std::vector<Entry> shown;
  shown.reserve(c.ui.ui_state.dialogs.size());
  for (const Dialog& d : c.ui.ui_state.dialogs) shown.push_back({d.id, d.kind});
  const auto live = [&c](std::uint64_t id) -> Dialog* {
    for (Dialog& d : c.ui.ui_state.dialogs)
      if (d.id == id) return &d;
    return nullptr;
  };
  std::vector<Rect> drawn;
  drawn.reserve(shown.size());
  std::vector<Rect> persons_panels;
  const Rect area = placement_area(ctx.screen_rect());
  for (const Entry& e : shown) {
    Dialog* source = live(e.id);
    if (source == nullptr) continue;  // a dialog drawn before it closed this one
    Dialog d{e.id, std::move(source->fields), e.kind, source->automation};
    const uik::Id wid = window_id(d.id);
    Placement place = ctx.data().get_temp<Placement>(wid).value_or(Placement{});
    const Vec2 centre = area.center() + place.offset;
    uik::Modal modal(wid);
    modal.with_backdrop(uik::Color32::transparent());
    if (place.size)
      modal.with_pos(keep_inside(area, centre, *place.size).min, uik::Align2::left_top());
    else
      modal.with_pos(centre, uik::Align2::center_center());
    std::optional<float> body_room;
    if (place.size &&
        place.rest + place.body > area.height() - (place.scrolled ? kScrollSlack : 0.0f))
      body_room = std::max(area.height() - place.rest, kLeastBody);
    Frame result;
    const uik::ModalResponse response = modal.show(ctx, [&](uik::Ui& ui) {
      // The top dialog is the last of the list.
      result = draw_dialog(c, d, d.fields, ui, d.id == shown.back().id, body_room);
    });
    const Vec2 size = response.response.rect.size();
    if (!place.size) {
      // In the frame it first shows, the window is put in its place once its contents are laid
      // out (its size was not known before): the frame's rectangle goes with it.
      const uik::Margin m = uik::Frame::popup(ctx.style()).inner_margin;
      const float grow = std::max(m.left + m.right, m.top + m.bottom) + 2.0f;
      const Vec2 content_min = response.response.rect.min + m.left_top();
      result.rect = result.rect.translate(content_min - (result.rect.min + Vec2{grow, grow}));
    }
    place.size = size;
    place.rest = size.y - result.body_view;
    place.scrolled = body_room.has_value();
    place.body = result.body_view;
    if (body_room) {
      const auto scroll = ctx.data().get_persisted<uik::ScrollState>(body_scroll_id(d.id));
      place.body = scroll ? scroll->content_size.y : *body_room;
    }
    drawn.push_back(result.rect);
    if (file_panel::persons(d))
      persons_panels.push_back(result.rect.union_with(response.response.rect));
    if (result.drag != Vec2{}) {
      const Rect moved = keep_inside(area, centre + result.drag, size);
      place.offset = moved.center() - area.center();
    }
    ctx.data().insert_temp(wid, place);

    if (result.outcome == Outcome::None) {
      if (response.close_requested ||
          (d.kind == DialogKind::About && response.backdrop.clicked()) || response.take_escape(ctx))
        result.outcome = Outcome::Cancel;
    }
    if (Dialog* back = live(d.id)) back->fields = std::move(d.fields);
    // A failed Apply shows in the status line through the command that failed.
    if (result.apply) (void)prefs_ui::apply(c, d.id);
    if (result.outcome == Outcome::Ok) {
      (void)confirm(c, d.id);
    } else if (result.outcome == Outcome::Cancel) {
      remove_dialog(c.ui.ui_state, d.id);
      ctx.data().remove<Placement>(wid);
      ctx.data().remove<uik::ScrollState>(body_scroll_id(d.id));
    }
  }
  ctx.data().insert_temp(rects_key(), std::move(drawn));
  ctx.data().insert_temp(persons_panels_key(), std::move(persons_panels));
}

std::vector<Rect> rects(uik::Context& ctx) {
  return ctx.data().get_temp<std::vector<Rect>>(rects_key()).value_or(std::vector<Rect>{});
}

std::vector<Rect> persons_panel_rects(uik::Context& ctx) {
  return ctx.data().get_temp<std::vector<Rect>>(persons_panels_key()).value_or(std::vector<Rect>{});
}

std::optional<Vec2> free_press(uik::Context& ctx, Rect canvas) {
  if (ctx.any_popup_open() || space_held(ctx)) return std::nullopt;
  const std::vector<Rect> around = rects(ctx);
  const auto free = [&](Vec2 p) { return canvas.contains(p) && !inside_any(around, p); };
  const auto& events = ctx.input().events;
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    const auto* b = std::get_if<uik::event::PointerButtonEvent>(&*it);
    if (b == nullptr || !b->pressed || b->button != uik::PointerButton::Primary) continue;
    // Only the newest press counts.
    return free(b->pos) ? std::optional(b->pos) : std::nullopt;
  }
  const uik::PointerState& p = ctx.input().pointer;
  if (p.primary_down() && p.pos && p.press_origin && free(*p.pos) && free(*p.press_origin))
    return p.pos;
  return std::nullopt;
}

std::optional<Vec2> free_pointer_over(uik::Context& ctx, Rect canvas) {
  if (ctx.any_popup_open()) return std::nullopt;
  const auto pos = ctx.input().pointer.pos;
  if (!pos || !canvas.contains(*pos) || inside_any(rects(ctx), *pos)) return std::nullopt;
  return pos;
}

std::optional<Vec2> pan_delta(uik::Context& ctx, Rect canvas, bool drag_pans) {
  const uik::PointerState& p = ctx.input().pointer;
  const bool panning = p.down[2] || (p.primary_down() && (drag_pans || space_held(ctx)));
  if (!panning || !p.press_origin || !canvas.contains(*p.press_origin) ||
      inside_any(rects(ctx), *p.press_origin))
    return std::nullopt;
  return p.delta;
}

}  // namespace corvanthel_ui::dialogs
