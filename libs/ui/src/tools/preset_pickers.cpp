// The gradient browser and swatches, the custom shape picker and its thumbnails, the placing of
// the chosen custom shape, the clone sample point, and the browser's edits as preset commands.
#include "corvanthel_ui/preset_browser.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "corvanthel_engine/presets/clone_source.hpp"
#include "corvanthel_engine/presets/gradients.hpp"
#include "corvanthel_engine/presets/shapes.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "tools/tool_row.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::preset_panels {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace presets = corvanthel_engine::presets;

namespace {

// Gives an empty string when the value is no object, lacks the key or holds something other than
// text there, so callers need no checks of their own.
std::string text_at(const json::Value& v, std::string_view key) {
  const json::Value* found = v.is_object() ? v.find(key) : nullptr;
  return found != nullptr && found->is_string() ? found->as_string() : std::string();
}

// Maps 0..1 to 0..255 with rounding, so 0.5 becomes 128. NaN is replaced first, because clamp lets
// it through and casting it to an integer is undefined.
std::uint8_t byte_of(float c) {
  const float scaled = std::clamp(std::isnan(c) ? 0.0f : c, 0.0f, 1.0f) * 255.0f;
  return static_cast<std::uint8_t>(std::min(255.0f, std::round(scaled)));
}

constexpr uik::Id kShapeThumbs = uik::Id::from("shape-thumb");

}  // namespace

// Success leaves the status as it is, so an earlier message is not cleared here.
void report(UiState& s, const CommandResult& result) {
  if (result) return;
  s.status = result.error().message;
  s.status_error = true;
}

// Falls back from the canvas to the central area and then to the whole screen, whose four numbers
// are the left, top, right and bottom edges. gradients_browser uses the result as the rectangle
// that accepts drops.
corvanthel_uikit::Rect canvas_area(const AppInterface& ui) {
  if (ui.canvas_rect) return *ui.canvas_rect;
  if (ui.central_rect) return *ui.central_rect;
  return uik::Rect{{ui.screen_rect[0], ui.screen_rect[1]}, {ui.screen_rect[2], ui.screen_rect[3]}};
}

// Runs the browser on a state taken out of `s`, then puts it back. Meanwhile s.preset_ui is a
// fresh default, so a paint callback must not use it: it would read defaults, and anything it
// wrote would be overwritten. Callers apply the events once this has returned.
std::vector<Ev> browse(UiState& s, uik::Ui& ui, std::string_view kind,
                       const std::vector<GroupView>& groups, BrowserOptions options,
                       const PaintItem& paint) {
  PresetUi state = std::exchange(s.preset_ui, PresetUi{});
  std::vector<Ev> events = browser(ui, state, kind, groups, options, paint);
  s.preset_ui = std::move(state);
  return events;
}

// Turns one browser event into a preset command and, once that has succeeded, updates the
// selection and the rename row. With the prefix "gradient.presets", edits run
// "gradient.presets.edit" with an action, and New runs "gradient.presets.new" with `params`.
void generic(const EditContext& c, std::string_view kind, std::string_view prefix, Ev event,
             json::Value params) {
  const std::string edit = std::string(prefix) + ".edit";
  std::string command = edit;
  json::Object p;
  bool handled = true;
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Rename>) {
          p = {{"action", "rename"}, {"preset", e.id}, {"name", e.name}};
        } else if constexpr (std::is_same_v<E, ev::Delete>) {
          p = {{"action", "delete"}, {"preset", e.id}};
        } else if constexpr (std::is_same_v<E, ev::Move>) {
          p = {{"action", "move"}, {"preset", e.id}, {"to", e.group}};
        } else if constexpr (std::is_same_v<E, ev::RenameGroup>) {
          p = {{"action", "renameGroup"}, {"group", e.group}, {"name", e.name}};
        } else if constexpr (std::is_same_v<E, ev::DeleteGroup>) {
          p = {{"action", "deleteGroup"}, {"group", e.group}};
        } else if constexpr (std::is_same_v<E, ev::NewGroup>) {
          p = {{"action", "newGroup"}, {"name", "Group"}};
        } else if constexpr (std::is_same_v<E, ev::New>) {
          command = std::string(prefix) + ".new";
        } else {
          // Select, Activate, Drop and Import end up here: what they mean differs by panel, so the
          // caller has to handle them before calling this.
          handled = false;
        }
      },
      event);
  if (!handled) return;
  // `params` is used for New alone; other events send the object built above. The visit does not
  // change `event`, so it can be examined again below.
  const json::Value sent = std::holds_alternative<ev::New>(event) ? std::move(params)
                                                                  : json::Value(std::move(p));
  // The command runs before any UI state changes, so on failure the selection and the rename row
  // stay as they were and only the status shows the error.
  CommandResult result = c.door.run(command, sent);
  UiState& ui = c.ui.ui_state;
  if (!result) {
    ui.status = result.error().message;
    ui.status_error = true;
    return;
  }
  PresetUi& state = ui.preset_ui;
  const std::string k(kind);
  if (const auto* e = std::get_if<ev::Rename>(&event)) {
    // Items are selected by id, and after a rename the new name serves as the id. Without this
    // step the renamed item would lose its highlight; the selection of another item is left alone.
    if (const auto it = state.selected.find(k); it != state.selected.end() && it->second == e->id)
      it->second = e->name;
  } else if (std::holds_alternative<ev::Delete>(event)) {
    state.selected.erase(k);
  } else if (std::holds_alternative<ev::NewGroup>(event)) {
    // The name is read from the reply, not from the "Group" that was sent, so the rename row opens
    // on the group that the command reports. The key carries the prefix that rename_row looks for.
    const std::string g = text_at(*result, "group");
    state.renaming = RenameState{k, "group:" + g, g};
  } else if (std::holds_alternative<ev::New>(event)) {
    // The reply names the new preset under "name" or, failing that, under "pattern".
    const json::Value* name = result->is_object() ? result->find("name") : nullptr;
    if (name == nullptr && result->is_object()) name = result->find("pattern");
    const std::string n = name != nullptr && name->is_string() ? name->as_string() : std::string();
    state.selected.insert_or_assign(k, n);
    // A new preset opens the rename row at once, with its name as both key and starting text;
    // patterns are just selected.
    if (prefix != "pattern.presets") state.renaming = RenameState{k, n, n};
  }
}

// Converts straight RGBA floats to a premultiplied colour. {1, 0.5, 0, 0.5} gives the bytes 255,
// 128, 0 with alpha 128, and then (128, 64, 0, 128).
uik::Color32 c32(const std::array<float, 4>& rgba) {
  const std::uint8_t a = byte_of(rgba[3]);
  if (a == 0) return uik::Color32{};
  const std::uint8_t r = byte_of(rgba[0]), g = byte_of(rgba[1]), b = byte_of(rgba[2]);
  if (a == 255) return uik::Color32::from_rgba_premultiplied(r, g, b, 255);
  // Multiplies two bytes and divides by 255 with rounding, in integers. For a = 128 and c = 200, t
  // is 25728, adding t >> 8 gives 25828, and the final shift gives 100, as 100.39 rounds to.
  const auto pre = [a](std::uint8_t c) {
    const unsigned t = unsigned(a) * unsigned(c) + 128u;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
  };
  return uik::Color32::from_rgba_premultiplied(pre(r), pre(g), pre(b), a);
}

uik::TextureId shape_texture_in(uik::Context& ctx, const presets::shapes::ShapePreset& shape,
                                std::uint64_t revision, ThemeKind theme) {
  return kept_thumb(ctx, kShapeThumbs.with(shape.name), revision, theme, [&] {
    const std::vector<float> coverage = presets::shapes::thumbnail(shape.path, kThumbEdge);
    uik::ColorImage image;
    image.size = {kThumbEdge, kThumbEdge};
    image.pixels.resize(std::size_t(kThumbEdge) * kThumbEdge);
    // Both lengths limit the loop, so a shorter coverage list leaves the remaining pixels at their
    // default instead of being read past its end.
    for (std::size_t i = 0; i < image.pixels.size() && i < coverage.size(); ++i) {
      // White with the coverage as alpha, premultiplied: 0.5 becomes 128 in all four channels. The
      // picture therefore takes whatever tint it is drawn with, such as the text colour in
      // shape_picker.
      const auto a =
          static_cast<std::uint8_t>(std::round(std::clamp(coverage[i], 0.0f, 1.0f) * 255));
      image.pixels[i] = uik::Color32::from_rgba_premultiplied(a, a, a, a);
    }
    return image;
  });
}

// Takes the context by value, which gives the inner call the modifiable object that its reference
// parameter needs, even when the caller passes a temporary.
uik::TextureId shape_texture(uik::Context ctx, const presets::shapes::ShapePreset& shape,
                             std::uint64_t revision) {
  return shape_texture_in(ctx, shape, revision, Tokens::get(ctx).kind);
}

void gradients_browser(const EditContext& c, uik::Ui& ui, float max_height) {
  const presets::PresetState* state = c.docs.engine.preset_state.get();
  if (state == nullptr) return;
  // `groups` refers into what `views` holds, so `views` has to stay alive to the end. Its groups
  // and items must run parallel to state->gradients, because the paint callback uses the browser's
  // g and k to index the presets themselves.
  const auto views = kept_views(ui, "gradients", state->gradients, state->revision);
  const std::vector<GroupView>& groups = *views;
  const auto& fg = c.docs.engine.tool.foreground;
  const auto& bg = c.docs.engine.tool.background;
  // The stops are resolved each time a cell is painted, so swatches that depend on the foreground
  // or background follow these colours without a new revision.
  const auto paint = [&](uik::Ui& u, uik::Rect cell, std::size_t g, std::size_t k) {
    gradient_swatch(u, cell.shrink(2.0f), state->gradients[g].items[k].resolve(fg, bg));
  };
  UiState& s = c.ui.ui_state;
  // The events are handled after browse has put the panel state back, so changes to s.preset_ui
  // here persist. The loop uses only the events, not the groups or gradients, which the commands
  // may alter.
  for (Ev& e : browse(s, ui, "gradients", groups,
                      {std::string(i18n::t("New gradient from the current colours")),
                       canvas_area(c.ui), std::nullopt, max_height},
                      paint)) {
    PresetUi& p = s.preset_ui;
    // The selection is set before the command runs and stays even if the command fails; report
    // then shows the reason.
    if (const auto* sel = std::get_if<ev::Select>(&e)) {
      p.selected.insert_or_assign("gradients", sel->id);
      report(s, c.door.run("gradient.presets.select", json::Object{{"preset", sel->id}}));
    } else if (const auto* a = std::get_if<ev::Activate>(&e)) {
      p.selected.insert_or_assign("gradients", a->id);
      report(s, c.door.run("gradient.presets.apply", json::Object{{"preset", a->id}}));
    } else if (const auto* d = std::get_if<ev::Drop>(&e)) {
      // A drop applies the gradient just as a double click does; its position is not used.
      p.selected.insert_or_assign("gradients", d->id);
      report(s, c.door.run("gradient.presets.apply", json::Object{{"preset", d->id}}));
    } else {
      generic(c, "gradients", "gradient.presets", std::move(e), json::Object{{"name", "Custom"}});
    }
  }
}

// Paints the stops as a strip of flat columns. The stops must be in ascending order of position,
// as the search below takes the first one at or after the wanted place. No stops or no width draws
// nothing.
void gradient_swatch(uik::Ui& ui, uik::Rect r, const std::vector<presets::gradients::Resolved>& stops) {
  if (stops.empty() || r.width() <= 0.0f) return;
  auto mesh = std::make_shared<uik::Mesh>();
  const auto at = [&](float pos) {
    if (pos <= stops.front().position) return stops.front().rgba;
    for (std::size_t i = 1; i < stops.size(); ++i) {
      if (pos > stops[i].position) continue;
      const auto& a = stops[i - 1];
      const auto& b = stops[i];
      const float span = b.position - a.position;
      // All earlier stops lie before pos here, so f is above 0 and at most 1: between stops at 0.2
      // and 0.7, pos 0.45 gives 0.5. Two stops at one position make a hard edge, since anything
      // beyond them blends from the second.
      const float f = span > 0.0f ? (pos - a.position) / span : 1.0f;
      std::array<float, 4> out{};
      for (int c = 0; c < 4; ++c) out[std::size_t(c)] = a.rgba[std::size_t(c)] + (b.rgba[std::size_t(c)] - a.rgba[std::size_t(c)]) * f;
      return out;
    }
    return stops.back().rgba;
  };
  // One column of two vertices per point of width, each the gradient at that column's centre.
  const int columns = std::max(1, int(std::ceil(r.width())));
  // A width of 30.4 gives 31 columns. Both edges are computed from the index rather than by adding
  // up widths, so neighbours share an edge and rounding does not pile up.
  for (int i = 0; i < columns; ++i) {
    const float x0 = r.min.x + r.width() * float(i) / float(columns);
    const float x1 = r.min.x + r.width() * float(i + 1) / float(columns);
    const uik::Color32 c = c32(at((float(i) + 0.5f) / float(columns)));
    const auto base = std::uint32_t(mesh->vertices.size());
    mesh->vertices.push_back({{x0, r.min.y}, {}, c});
    mesh->vertices.push_back({{x1, r.min.y}, {}, c});
    mesh->vertices.push_back({{x1, r.max.y}, {}, c});
    mesh->vertices.push_back({{x0, r.max.y}, {}, c});
    mesh->add_triangle(base, base + 1, base + 2);
    mesh->add_triangle(base, base + 2, base + 3);
  }
  ui.painter().mesh(std::move(mesh));
}

// Finds the document point that the clone tool reads for a cursor position. The cursor's offset
// from a reference point is rotated, scaled and added to the slot's source. Gives nothing without
// preset state or a source.
std::optional<std::array<double, 2>> clone_sample_point(
    const DocumentsView& app, std::optional<std::array<double, 2>> cursor) {
  const presets::PresetState* state = app.docs.engine.preset_state.get();
  if (state == nullptr) return std::nullopt;
  // An active index past the end falls back to the last slot.
  const presets::CloneSource& slot =
      state->clone_sources[std::min<std::size_t>(state->active_clone, state->clone_sources.size() - 1)];
  if (!slot.source) return std::nullopt;
  const std::array<double, 2> s = *slot.source;
  const bool aligned = app.ui.ui_state.tool_options.clone_aligned;
  std::optional<std::array<double, 2>> reference;
  // While a cloning tool is being dragged, the reference is the anchor if aligned and set, else
  // the start of the drag. Between strokes only an aligned anchor counts; without one the source
  // itself is returned.
  const auto& drag = app.ui.gestures.drag;
  if (drag && tools::spec(drag->tool).has(tools::kClonesSource))
    reference = aligned && slot.anchor ? *slot.anchor : drag->start;
  else if (aligned && slot.anchor)
    reference = *slot.anchor;
  if (!reference || !cursor) return s;
  const double dx = (*cursor)[0] - (*reference)[0], dy = (*cursor)[1] - (*reference)[1];
  const double theta = slot.rotation * std::numbers::pi / 180.0;
  // The scale divides the offset: at 200 percent width, 20 points of cursor movement cover 10 in
  // the source. The lower limit keeps the divisor from reaching zero, and a flip makes it
  // negative. With source (100, 100), offset (20, 0), rotation 90 and full height, the result is
  // (100, 120).
  const double sx = std::max(slot.width / 100.0, 0.001) * (slot.flip_h ? -1.0 : 1.0);
  const double sy = std::max(slot.height / 100.0, 0.001) * (slot.flip_v ? -1.0 : 1.0);
  return std::array<double, 2>{s[0] + (dx * std::cos(theta) - dy * std::sin(theta)) / sx,
                               s[1] + (dx * std::sin(theta) + dy * std::cos(theta)) / sy};
}

std::string chosen_shape(const DocumentsView& view) {
  const std::string& chosen = view.ui.ui_state.preset_ui.custom_shape;
  return chosen.empty() ? std::string("Heart") : chosen;
}

// Draws the button with the current shape and, below it, the popup with all shapes by group.
// Without preset state the button still appears, but there is no picture and no popup.
void shape_picker(const ToolMenuContext& c, corvanthel_uikit::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  panels::opt_label(ui, "Shape:");
  const std::string current = chosen_shape(c);
  const presets::PresetState* state = c.docs.engine.preset_state.get();
  const auto [rect, button] = ui.allocate_exact_size({36.0f, 22.0f}, uik::Sense::click_());
  const uik::Painter& p = ui.painter();
  p.rect(rect, uik::Rounding::same(3.0f), t.field_bg, {1.0f, t.border});
  const presets::shapes::ShapePreset* shown = nullptr;
  if (state != nullptr)
    for (const auto& g : state->shapes) {
      // The first group holding the name wins. If the name is found nowhere, `shown` stays null
      // and the button has only its arrow.
      const auto it = std::ranges::find(g.items, current, &presets::shapes::ShapePreset::name);
      if (it != g.items.end()) {
        shown = &*it;
        break;
      }
    }
  if (shown != nullptr)
    p.image(shape_texture(ui.ctx(), *shown, state->revision),
            uik::Rect::from_center_size(rect.center() - uik::Vec2{5.0f, 0.0f}, {18.0f, 18.0f}),
            uik::Rect{{0, 0}, {1, 1}}, t.text);
  icons::image(ui, "chevron-down", t.text_muted,
               uik::Rect::from_center_size({rect.max.x - 8.0f, rect.center().y}, {9.0f, 9.0f}));
  const uik::Response r = button.on_hover_text(std::string(i18n::t(current)));
  const uik::Id popup = ui.id().with("custom-shape-picker");
  // The toggle comes before the popup is drawn, so a click takes effect in the same call.
  if (r.clicked()) {
    uik::Context ctx = ui.ctx();
    ctx.memory().toggle_popup(popup);
  }
  if (state == nullptr) return;
  (void)uik::popup_below_widget(ui, popup, r, [&](uik::Ui& menu) {
    menu.set_width(232.0f);
    uik::ScrollArea(uik::Id::from("custom-shape-picker-scroll"))
        .with_max_height(320.0f)
        .show(menu, [&](uik::Ui& area) {
          for (const auto& g : state->shapes) {
            area.add(uik::Label(std::string(i18n::t(g.name))).text_color(t.text_muted));
            area.horizontal_wrapped([&](uik::Ui& row) {
              row.spacing_mut().item_spacing = {3.0f, 3.0f};
              for (const auto& shape : g.items) {
                const auto [cell, cr] = row.allocate_exact_size({32.0f, 32.0f}, uik::Sense::click_());
                // The current shape's colour takes precedence over the hover colour.
                const uik::Color32 fill = shape.name == current ? t.accent_soft
                                          : cr.hovered()        ? t.control_hover
                                                                : t.field_bg;
                row.painter().rect_filled(cell, uik::Rounding::same(2.0f), fill);
                row.painter().image(shape_texture(row.ctx(), shape, state->revision),
                                    cell.shrink(4.0f), uik::Rect{{0, 0}, {1, 1}}, t.text);
                if (cr.on_hover_text(std::string(i18n::t(shape.name))).clicked()) {
                  // The untranslated name is stored, since it is what the search above and the
                  // place command use. `current` is a copy, so the cells still to be drawn keep
                  // comparing with the old choice.
                  c.ui.ui_state.preset_ui.custom_shape = shape.name;
                  row.close_menu();
                }
              }
            });
          }
        });
  });
}

// Places the shape that the picker holds, or the default of chosen_shape if none was picked.
// `fill` and `stroke` are passed on unchanged, and the status is touched only on failure.
void finish_custom_shape(const EditContext& c, const std::array<double, 4>& rect, bool keep_aspect,
                         json::Value fill, json::Value stroke) {
  const json::Object params{{"preset", chosen_shape(c)},
                            {"rect", json::Array{canvas::number(rect[0]), canvas::number(rect[1]),
                                                 canvas::number(rect[2]), canvas::number(rect[3])}},
                            {"keepAspect", keep_aspect},
                            {"fill", std::move(fill)},
                            {"stroke", std::move(stroke)}};
  const CommandResult result = c.door.run("shape.presets.place", params);
  if (!result) {
    c.ui.ui_state.status = result.error().message;
    c.ui.ui_state.status_error = true;
  }
}

}  // namespace corvanthel_ui::preset_panels
