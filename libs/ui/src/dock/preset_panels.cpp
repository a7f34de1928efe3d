// The preset panels on the preset browser (Styles, Shapes, Gradients, Patterns) with their
// thumbnails, and the Tool Presets and Clone Source panels.
#include "corvanthel_ui/preset_panels.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/presets/clone_source.hpp"
#include "corvanthel_engine/presets/gradients.hpp"
#include "corvanthel_engine/presets/patterns.hpp"
#include "corvanthel_engine/presets/shapes.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/presets/styles.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/stock.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "corvanthel_ui/tool_options.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::preset_panels {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace presets = corvanthel_engine::presets;

namespace {

// Draws the preset panels from the engine's preset state and turns what the user does into named
// commands. The panels on the browser build group views, pass a paint callback and then walk the
// events that the browser returns; Tool Presets and Clone Source draw their own rows. Preset data
// is read through const access and changed by running commands through the context's door, whose
// results go to a shared report. Selection, renaming and the current custom shape live in the UI
// state instead. Thumbnails are kept under a key with the preset revision and theme, and the
// patterns panel must sync the engine before it reads the groups.
const presets::PresetState* preset_state(const AppDocuments& docs) {
  return docs.engine.preset_state.get();
}

// The qualified name is needed: this overload hides the one in the enclosing namespace, so a plain
// call would not find the version that takes the UI state.
void report(const EditContext& c, const CommandResult& result) {
  preset_panels::report(c.ui.ui_state, result);
}

// The roots of the thumbnails' keys, hashed once.
constexpr uik::Id kStyleThumbs = uik::Id::from("style-thumb");
// A root of its own keeps a pattern id from meeting a style name in the texture cache.
constexpr uik::Id kPatternThumbs = uik::Id::from("pattern-thumb");

}  // namespace

// Styles may share a name, so the key also takes in a summary of their options: three effects, no
// blend mode and a fill opacity of 0.5 give "3|-|0.5". A dash keeps an unset option apart from a
// set one. Other edits to a style are told apart by the revision, not by the key.
uik::TextureId style_texture(const corvanthel_engine::Session& session, uik::Context ctx,
                             const presets::styles::StylePreset& style, std::uint64_t revision) {
  // Keyed by what the name and the list do not say alone: the number of effects and the
  // optional blend mode and fill opacity.
  const std::string options = fmt::format(
      "{}|{}|{}", style.effects.size(),
      style.blend ? fmt::format("{}", int(*style.blend)) : std::string("-"),
      style.fill_opacity ? fmt::format("{}", *style.fill_opacity) : std::string("-"));
  const uik::Id key = kStyleThumbs.with(style.name).with(options);
  return kept_thumb(ctx, key, revision, Tokens::get(ctx).kind, [&] {
    const std::vector<std::uint8_t> rgba = presets::styles::thumbnail(session, style, kThumbEdge);
    uik::ColorImage image;
    image.size = {kThumbEdge, kThumbEdge};
    image.pixels.assign(std::size_t(kThumbEdge) * kThumbEdge, uik::Color32{});
    // The bound i * 4 + 3 asks for four whole bytes per pixel. If the renderer returns a shorter
    // buffer, the remaining pixels keep their default colour and nothing is read past its end.
    for (std::size_t i = 0; i < image.pixels.size() && i * 4 + 3 < rgba.size(); ++i)
      image.pixels[i] = uik::Color32::from_rgba_unmultiplied(rgba[i * 4], rgba[i * 4 + 1],
                                                             rgba[i * 4 + 2], rgba[i * 4 + 3]);
    return image;
  });
}

namespace {

// The shape's edge when dropped: 0.3 of the document's shorter side, at least 8 pixels,
// centred on the drop point.
std::optional<json::Value> drop_rect(const DocumentsView& v, std::array<float, 2> at) {
  // A drop rectangle needs an open document and a view with the same index. The bounds test covers
  // a view list that is shorter than the active index.
  const auto* state = v.docs.engine.active_doc();
  const auto active = v.docs.engine.active;
  if (state == nullptr || !active || *active >= v.ui.ui_state.views.size()) return std::nullopt;
  const View& view = v.ui.ui_state.views[*active];
  const uik::Vec2 c = canvas_area(v.ui).center();
  const double z = view.zoom;
  // Screen to document: the distance from the canvas centre is divided by the zoom and added to
  // the view's centre. At zoom 2 with the view centred on 500, a drop 100 to the right of the
  // canvas centre lands on 550.
  const double x = view.center[0] + (at[0] - c.x) / z, y = view.center[1] + (at[1] - c.y) / z;
  // A 1000 × 600 document gives an edge of 180. A 20 × 20 one would give 6, so the minimum of 8
  // applies.
  const double s = std::max(
      0.3 * double(std::min(state->doc->size.width, state->doc->size.height)), 8.0);
  // The order is left, top, width, height. Half the edge is taken off so that the drop point is
  // the centre: 550 with an edge of 180 starts at 460.
  return json::Array{canvas::number(x - s / 2), canvas::number(y - s / 2), canvas::number(s),
                     canvas::number(s)};
}

}  // namespace

// Selecting and activating a style both remember it and apply it, while a drop applies it without
// touching the remembered selection. Events that have no branch of their own go to the generic
// handler with "Style" as the name.
void styles_panel(const DockContext& c, uik::Ui& ui) {
  const presets::PresetState* state = preset_state(c.docs);
  if (state == nullptr) return;
  // The revision is handed over with the groups so that the kept views can be told apart from
  // those of an earlier preset state.
  const auto views = kept_views(ui, "styles", state->styles, state->revision);
  const std::vector<GroupView>& groups = *views;
  const Tokens t = paint_util::tokens_of(ui);
  const std::uint64_t revision = state->revision;
  // Every style's thumbnail is made before the browser asks for the visible ones.
  for (const auto& group : state->styles)
    for (const presets::styles::StylePreset& style : group.items)
      (void)style_texture(c.docs.engine, ui.ctx(), style, revision);
  // The browser passes group and item indices, which are used directly on the preset state. This
  // works because the views were made from the same groups in the same order.
  const auto paint = [&](uik::Ui& u, uik::Rect cell, std::size_t g, std::size_t k) {
    u.painter().rect_filled(cell, uik::Rounding::same(2.0f), t.field_bg);
    u.painter().image(style_texture(c.docs.engine, u.ctx(), state->styles[g].items[k], revision),
                      cell, uik::Rect{{0, 0}, {1, 1}}, uik::Color32::white());
  };
  // Read once before the events are handled. With Shift held, a click or activation passes "add"
  // as true; a drop leaves the parameter out.
  const bool shift = ui.ctx().input().modifiers.shift;
  for (Ev& e : browse(c.ui.ui_state, ui, "styles", groups,
                      {std::string(i18n::t("New style from the layer's effects")),
                       canvas_area(c.ui), std::nullopt, 300.0f},
                      paint)) {
    if (const auto* s = std::get_if<ev::Select>(&e)) {
      c.ui.ui_state.preset_ui.selected.insert_or_assign("styles", s->id);
      report(c, c.door.run("style.presets.apply", json::Object{{"preset", s->id}, {"add", shift}}));
    } else if (const auto* a = std::get_if<ev::Activate>(&e)) {
      c.ui.ui_state.preset_ui.selected.insert_or_assign("styles", a->id);
      report(c, c.door.run("style.presets.apply", json::Object{{"preset", a->id}, {"add", shift}}));
    } else if (const auto* d = std::get_if<ev::Drop>(&e)) {
      report(c, c.door.run("style.presets.apply", json::Object{{"preset", d->id}}));
    } else if (std::holds_alternative<ev::Import>(e)) {
      (void)c.shell.open_dialog_file();
    } else {
      // The event is moved, which is fine because this is the last branch that looks at it.
      generic(c, "styles", "style.presets", std::move(e), json::Object{{"name", "Style"}});
    }
  }
}

// The three gestures differ: a selection chooses the shape and its tool, an activation places the
// shape at once, and a drop places it around the drop point. Each of them makes the shape the
// current custom shape.
void shapes_panel(const DockContext& c, uik::Ui& ui) {
  const presets::PresetState* state = preset_state(c.docs);
  if (state == nullptr) return;
  const auto views = kept_views(ui, "shapes", state->shapes, state->revision);
  const std::vector<GroupView>& groups = *views;
  const Tokens t = paint_util::tokens_of(ui);
  const std::uint64_t revision = state->revision;
  const auto paint = [&](uik::Ui& u, uik::Rect cell, std::size_t g, std::size_t k) {
    uik::Context ctx = u.ctx();
    const uik::TextureId texture =
        shape_texture_in(ctx, state->shapes[g].items[k], revision, t.kind);
    // The text colour is passed as the tint, so the outlines follow the theme, unlike style and
    // pattern thumbnails, which are drawn with white.
    u.painter().image(texture, cell.shrink(2.0f), uik::Rect{{0, 0}, {1, 1}}, t.text);
  };
  const auto& foreground = c.docs.engine.tool.foreground;
  // With the shape fill option off this is a JSON null rather than a missing key, so the command
  // is told explicitly that there is no fill. Otherwise it is the foreground colour as text.
  const json::Value fill =
      c.ui.ui_state.tool_options.shape_fill
          ? json::Value(c.color_text({foreground[0], foreground[1], foreground[2]}))
          : json::Value();
  for (Ev& e : browse(c.ui.ui_state, ui, "shapes", groups,
                      {std::string(i18n::t("Create new shape from the current path")),
                       canvas_area(c.ui), std::nullopt, 300.0f},
                      paint)) {
    PresetUi& p = c.ui.ui_state.preset_ui;
    if (const auto* s = std::get_if<ev::Select>(&e)) {
      p.selected.insert_or_assign("shapes", s->id);
      p.custom_shape = s->id;
      // Nothing is placed here; the user goes on with the custom shape tool.
      c.ui.ui_state.tool = tools::tool_of(tools::custom_shape_tool());
    } else if (const auto* a = std::get_if<ev::Activate>(&e)) {
      p.custom_shape = a->id;
      report(c, c.door.run("shape.presets.place", json::Object{{"preset", a->id}, {"fill", fill}}));
    } else if (const auto* d = std::get_if<ev::Drop>(&e)) {
      p.custom_shape = d->id;
      json::Object params{{"preset", d->id}, {"fill", fill}};
      // Without a usable document view the key is left out and the command runs without a
      // rectangle, as it does for an activation.
      if (auto rect = drop_rect(c, d->at)) params.insert_or_assign("rect", std::move(*rect));
      report(c, c.door.run("shape.presets.place", params));
    } else {
      generic(c, "shapes", "shape.presets", std::move(e), json::Object{{"name", "Shape"}});
    }
  }
}

void gradients_panel(const EditContext& c, uik::Ui& ui) {
  // The browser gets the free height less 40, held between 90 and 280: 200 free gives 160, 100
  // gives 90 and 600 gives 280. The patterns panel uses the same rule.
  gradients_browser(c, ui, std::clamp(ui.available_height() - 40.0f, 90.0f, 280.0f));
}

namespace {

// A pattern's 64 × 64 thumbnail, scaled from its surface (nearest pixel) to fit, centred;
// made once per pattern id, preset revision and theme.
uik::TextureId pattern_texture(uik::Context ctx, const corvanthel_doc::Pattern& pattern,
                               std::uint64_t revision) {
  return kept_thumb(ctx, kPatternThumbs.with(pattern.id), revision, Tokens::get(ctx).kind, [&] {
    constexpr std::size_t kEdge = 64;
    uik::ColorImage image;
    image.size = {kEdge, kEdge};
    image.pixels.assign(kEdge * kEdge, uik::Color32{});
    const std::uint32_t w = pattern.width, h = pattern.height;
    // A pattern with no area leaves the thumbnail at its default colour; this test also keeps the
    // divisions below away from zero.
    if (w > 0 && h > 0) {
      std::vector<std::array<std::uint8_t, 4>> px(std::size_t(w) * h);
      pattern.surface.read_rgba8_into(corvanthel_geom::Rect::from_size(0, 0, w, h), px);
      // The smaller ratio makes both sides fit. A 128 × 32 pattern gets 0.5, so it covers 64 × 16
      // pixels; an 8 × 8 one gets 8 and is enlarged to the full edge.
      const double scale = std::min(double(kEdge) / w, double(kEdge) / h);
      // At least one pixel is kept on each side. A 1000 × 5 pattern has a scale of 0.064, and its
      // height of 0.32 would round to 0 and vanish.
      const auto sw = std::max<std::size_t>(1, std::size_t(std::lround(w * scale)));
      const auto sh = std::max<std::size_t>(1, std::size_t(std::lround(h * scale)));
      // Half of the unused space goes before the image: a height of 16 leaves 48, so it starts at
      // row 24.
      const std::size_t ox = (kEdge - std::min(sw, kEdge)) / 2,
                        oy = (kEdge - std::min(sh, kEdge)) / 2;
      for (std::size_t y = 0; y < std::min(sh, kEdge); ++y)
        for (std::size_t x = 0; x < std::min(sw, kEdge); ++x) {
          // The centre of the target pixel is mapped back to the source. At scale 0.5, column 0
          // reads source column 1 and column 63 reads 127. The cap at w - 1 catches a result that
          // rounding pushes past the last column.
          const std::size_t sx = std::min<std::size_t>(w - 1, std::size_t((x + 0.5) / scale));
          const std::size_t sy = std::min<std::size_t>(h - 1, std::size_t((y + 0.5) / scale));
          const auto& c = px[sy * w + sx];
          image.pixels[(oy + y) * kEdge + ox + x] =
              uik::Color32::from_rgba_unmultiplied(c[0], c[1], c[2], c[3]);
        }
    }
    return image;
  });
}

}  // namespace

// Unlike styles and shapes, the groups hold pattern ids, which must be looked up in the engine's
// library before they can be shown. A selection only picks the pattern, while an activation or a
// drop applies it.
void patterns_panel(const EditContext& c, uik::Ui& ui) {
  // Called before the test for a preset state, so the request is made even when the panel then has
  // nothing to draw.
  stock::patterns_wanted(c.ui);
  if (!c.docs.engine.preset_state) return;
  // Must come before the groups and the revision are read, so that the views and thumbnail keys
  // below describe the synced state.
  presets::patterns::sync(c.docs.engine);
  const presets::PresetState& state = *c.docs.engine.preset_state;
  // The rows below keep pointers to elements of this library, so it has to stay in place and
  // unchanged until the browser has finished painting.
  const auto library = corvanthel_engine::edit_menu_cmds::library_patterns(c.docs.engine);
  std::vector<GroupView> groups;
  // Runs parallel to the views: shown[g][k] is the pattern behind item k of group g. The paint
  // callback relies on this.
  std::vector<std::vector<const corvanthel_doc::Pattern*>> shown;
  for (const auto& g : state.pattern_groups) {
    GroupView view{g.name, {}};
    std::vector<const corvanthel_doc::Pattern*> row;
    for (const std::string& id : g.items) {
      const auto it = std::ranges::find(library, id, &corvanthel_doc::Pattern::id);
      // An id without a pattern in the library is left out of both lists, which keeps the item
      // indices equal. A group that ends up empty is still added, so the group indices match as
      // well.
      if (it == library.end()) continue;
      view.items.push_back({id, std::string(corvanthel_doc::display_name(it->name))});
      row.push_back(&*it);
    }
    groups.push_back(std::move(view));
    shown.push_back(std::move(row));
  }
  const std::uint64_t revision = state.revision;
  const auto paint = [&](uik::Ui& u, uik::Rect cell, std::size_t g, std::size_t k) {
    u.painter().image(pattern_texture(u.ctx(), *shown[g][k], revision), cell.shrink(1.0f),
                      uik::Rect{{0, 0}, {1, 1}}, uik::Color32::white());
  };
  const float height = std::clamp(ui.available_height() - 40.0f, 90.0f, 280.0f);
  for (Ev& e : browse(c.ui.ui_state, ui, "patterns", groups,
                      {std::string(i18n::t("Create new pattern from the selection")),
                       canvas_area(c.ui), std::nullopt, height},
                      paint)) {
    PresetUi& p = c.ui.ui_state.preset_ui;
    if (const auto* s = std::get_if<ev::Select>(&e)) {
      p.selected.insert_or_assign("patterns", s->id);
      // The panel's own record of the selection is updated first and is kept even if the command
      // fails; the failure goes to the report.
      report(c, c.door.run("pattern.presets.select", json::Object{{"pattern", s->id}}));
    } else if (const auto* a = std::get_if<ev::Activate>(&e)) {
      p.selected.insert_or_assign("patterns", a->id);
      report(c, c.door.run("pattern.presets.apply", json::Object{{"pattern", a->id}}));
    } else if (const auto* d = std::get_if<ev::Drop>(&e)) {
      p.selected.insert_or_assign("patterns", d->id);
      report(c, c.door.run("pattern.presets.apply", json::Object{{"pattern", d->id}}));
    } else {
      generic(c, "patterns", "pattern.presets", std::move(e), json::Object{});
    }
  }
}

// Runs the select command, then takes over the tool and the options from its answer. False means
// that the command failed; an answer without a usable tool or options still counts as success and
// leaves the current ones as they are.
bool select_tool_preset(const EditContext& c, std::string_view name) {
  CommandResult picked =
      c.door.run("tool.presets.select", json::Object{{"preset", std::string(name)}});
  if (!picked) {
    report(c, picked);
    return false;
  }
  UiState& ui = c.ui.ui_state;
  // A missing, non-text or unknown tool name keeps the current tool.
  if (const json::Value* tool = picked->is_object() ? picked->find("tool") : nullptr;
      tool != nullptr && tool->is_string())
    if (const auto t = tool_from_name(tool->as_string())) ui.tool = *t;
  const json::Value* options = picked->is_object() ? picked->find("options") : nullptr;
  const json::Value* given =
      options != nullptr && options->is_object() ? options->find("toolOptions") : nullptr;
  if (given == nullptr || !given->is_object()) return true;
  // The current options are the base and the preset's keys are laid over them, so a preset that
  // stores just one option changes that one and leaves the others alone.
  json::Value merged = to_json(ui.tool_options);
  if (!merged.is_object()) return true;
  for (const auto& [key, value] : given->as_object()) merged.as_object().insert_or_assign(key, value);
  // Parsed into a fresh object, so that options which cannot be read leave the current ones whole
  // instead of half overwritten.
  ToolOptions read;
  if (from_json(merged, json::Source::Tree, read)) ui.tool_options = std::move(read);
  return true;
}

// Drawing only records what the user asked for. The choice and the edit are carried out after the
// last row is drawn, so no command changes the presets in the middle of the list.
void tool_presets_panel(const EditContext& c, uik::Ui& ui) {
  const presets::PresetState* state = preset_state(c.docs);
  if (state == nullptr) return;
  const Tokens t = paint_util::tokens_of(ui);
  const uik::Color32 dim = theme::mix(t.text_muted, t.surface_bg, 0.4f);
  PresetUi& p = c.ui.ui_state.preset_ui;
  // Names and tools are copied, so the list no longer depends on the preset state once it is
  // gathered.
  std::vector<std::pair<std::string, std::string>> listed;
  for (const presets::tools::ToolPreset& preset : state->tool_presets) {
    if (p.current_tool_only) {
      // With the filter on, a preset whose tool name is unknown is hidden too; without the filter
      // it is listed with a substitute icon.
      const auto tool = tool_from_name(preset.tool);
      if (!tool || *tool != c.ui.ui_state.tool) continue;
    }
    listed.emplace_back(preset.name, preset.tool);
  }
  std::optional<std::string> chosen;
  // Holds one command and its parameters. If two actions came up in the same frame, the later one
  // in drawing order would replace the earlier.
  std::optional<std::pair<std::string, json::Object>> pending;
  // The rename row.
  if (p.renaming && p.renaming->kind == "toolPresets") {
    RenameState& rename = *p.renaming;
    bool ended = false, enter = false;
    ui.horizontal([&](uik::Ui& row) {
      row.add(uik::Label(std::string(i18n::t("Name:"))).text_color(t.text_muted));
      const uik::Response field =
          row.add(uik::TextEdit::singleline(rename.text)
                      .with_desired_width(std::max(row.available_width() - 4.0f, 20.0f))
                      .with_id(row.id().with("tool-preset-rename")));
      // Gives the field the focus when the row first appears. The test for lost focus keeps it
      // from taking the focus back in the frame in which the user leaves it.
      if (!field.has_focus() && !field.lost_focus()) field.request_focus();
      if (field.lost_focus()) {
        ended = true;
        // Leaving the field ends the rename in either case, but the new name counts only when
        // Enter was the key that ended it. A click elsewhere discards the text.
        enter = row.ctx().input().key_pressed(uik::Key::Enter);
      }
    });
    if (ended) {
      // Copied before the reset, because the reference points into the state that the reset
      // destroys. The trimmed name is a view into this copy.
      const RenameState done = rename;
      p.renaming.reset();
      std::string_view name = corvanthel_base::trim_unicode_whitespace(done.text);
      // A name made of nothing but white space is dropped without running a command.
      if (enter && !name.empty())
        pending = {"tool.presets.edit", json::Object{{"action", "rename"},
                                                     {"preset", done.key},
                                                     {"name", std::string(name)}}};
    }
  }
  // A copy taken before the list is drawn: the highlight and the trash button work on the
  // selection from the start of the frame, even if a row is clicked in between.
  const std::optional<std::string> selected = p.selected_of("toolPresets");
  uik::ScrollArea(uik::Id::from("tool-presets-list")).with_max_height(260.0f).show(ui, [&](uik::Ui& area) {
    area.spacing_mut().item_spacing.y = 0.0f;
    if (listed.empty())
      area.add(uik::Label(std::string(i18n::t(p.current_tool_only ? "No presets for the current tool."
                                                                  : "No tool presets.")))
                   .text_color(dim));
    for (const auto& [name, tool_name] : listed) {
      const auto [rect, r] =
          area.allocate_exact_size({area.available_width(), 24.0f}, uik::Sense::click_());
      const uik::Painter& painter = area.painter();
      // The selected row keeps its own colour under the pointer; the hover colour is for the other
      // rows.
      if (selected && *selected == name)
        painter.rect_filled(rect, uik::Rounding{}, t.control_active);
      else if (r.hovered())
        painter.rect_filled(rect, uik::Rounding{}, t.control_hover.gamma_multiply(0.5f));
      const auto tool = tool_from_name(tool_name);
      icons::image(area, tool ? icons::tool_icon(std::size_t(*tool)) : "settings", t.text,
                   uik::Rect::from_center_size({rect.min.x + 14.0f, rect.center().y}, {13.0f, 13.0f}));
      painter.text({rect.min.x + 30.0f, rect.center().y}, uik::Align2::left_center(), name,
                   {11.5f, uik::FontFamily::proportional()}, t.text);
      if (r.clicked()) chosen = name;
      r.context_menu([&](uik::Ui& menu) {
        if (menu.button(std::string(i18n::t("Rename Tool Preset\u2026"))).clicked()) {
          // The first name is the key that finds the preset, the second the text to edit. The
          // rename row was passed earlier in this frame, so it appears in the next one.
          p.renaming = RenameState{"toolPresets", name, name};
          menu.close_menu();
        }
        if (menu.button(std::string(i18n::t("Delete Tool Preset"))).clicked()) {
          pending = {"tool.presets.edit", json::Object{{"action", "delete"}, {"preset", name}}};
          menu.close_menu();
        }
      });
    }
  });
  ui.add_space(4.0f);
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 2.0f;
    (void)widgets::checkbox(row, p.current_tool_only, i18n::t("Current Tool Only"));
    // The button stands first in the condition so that it is drawn whether or not a preset is
    // selected; without a selection a click does nothing.
    if (icons::button(row, "trash", false, i18n::t("Delete tool preset"), 24.0f).clicked() &&
        selected)
      pending = {"tool.presets.edit", json::Object{{"action", "delete"}, {"preset", *selected}}};
    if (icons::button(row, "plus", false, i18n::t("Create new tool preset"), 24.0f).clicked()) {
      const Tool tool = c.ui.ui_state.tool;
      std::string id(name(tool));
      // The command gets the tool's name with a small first letter, so a name "Brush" would be
      // sent as "brush". The check on the ASCII range leaves other first characters alone and the
      // test for empty protects the index.
      if (!id.empty() && id[0] >= 'A' && id[0] <= 'Z') id[0] = char(id[0] - 'A' + 'a');
      // The new preset starts with the tool's translated label as its name and stores the complete
      // current tool options.
      pending = {
          "tool.presets.new",
          json::Object{
              {"name", std::string(i18n::t(label(tool)))},
              {"tool", id},
              {"options", json::Object{{"toolOptions", to_json(c.ui.ui_state.tool_options)}}}}};
    }
  });
  // The choice runs before the pending edit, so with both in one frame the edit works on the state
  // after the selection.
  if (chosen) {
    c.ui.ui_state.preset_ui.selected.insert_or_assign("toolPresets", *chosen);
    (void)select_tool_preset(c, *chosen);
  }
  if (!pending) return;
  CommandResult ran = c.door.run(pending->first, json::Value(std::move(pending->second)));
  if (!ran) {
    report(c, ran);
    return;
  }
  // Edits end here; what follows selects a new preset and opens it for renaming.
  if (pending->first != "tool.presets.new") return;
  const json::Value* made = ran->is_object() ? ran->find("name") : nullptr;
  // Taken from the command's answer rather than from the label that was sent, so the selection and
  // the rename key use the name that the engine reports.
  const std::string n = made != nullptr && made->is_string() ? made->as_string() : std::string();
  PresetUi& after = c.ui.ui_state.preset_ui;
  after.selected.insert_or_assign("toolPresets", n);
  after.renaming = RenameState{"toolPresets", n, n};
}

namespace {

// JSON has no infinity or NaN, so such a value is sent as null.
json::Value finite_number(float v) {
  return std::isfinite(v) ? json::Value(double(v)) : json::Value();
}

// A label cell of the transform grid: the text in an 18 × 18 cell.
void grid_label(uik::Ui& ui, std::string_view text, const Tokens& t) {
  const auto [cell, r] = ui.allocate_exact_size({18.0f, 18.0f}, uik::Sense::hover());
  (void)r;
  ui.painter().text({cell.min.x, cell.center().y}, uik::Align2::left_center(), std::string(text),
                    {11.5f, uik::FontFamily::proportional()}, t.text_muted);
}

}  // namespace

// Works on copies of the slots, the transform and the overlay. The fields edit these copies, and a
// change is sent as a command; the new values come back through the preset state when the panel is
// next drawn.
void clone_source_panel(const EditContext& c, uik::Ui& ui) {
  const presets::PresetState* state = preset_state(c.docs);
  if (state == nullptr) return;
  const Tokens t = paint_util::tokens_of(ui);
  // A copy, so that a select command run inside the row below cannot change the slots while they
  // are being drawn.
  const auto slots = state->clone_sources;
  // Brings a stale index back into range: with five slots, 7 becomes 4. There must be at least one
  // slot, since the size minus one would wrap around at zero.
  const std::size_t active = std::min<std::size_t>(state->active_clone, slots.size() - 1);
  const presets::CloneSource& slot = slots[active];
  const std::string alt = shortcuts::pretty("Alt");
  // 1. The slots.
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 4.0f;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      const std::string tip =
          slots[i].source
              ? fmt::format("Clone source {}: {:.0f}, {:.0f}", n, (*slots[i].source)[0],
                            (*slots[i].source)[1])
              : i18n::fmt(i18n::t("Clone source {n} ({key}-click with Clone Stamp to set)"),
                          {{"n", n}, {"key", alt}});
      const uik::Response r = icons::button(row, "stamp", i == active, tip, 30.0f);
      // A dot in the lower right corner marks a slot that has a source, apart from the highlight
      // of the active one.
      if (slots[i].source)
        row.painter().circle_filled(r.rect.max - uik::Vec2{6.0f, 6.0f}, 2.5f, t.accent);
      // The command counts from 0 while the tooltip counts from 1, so "Clone source 3" sends index
      // 2.
      if (r.clicked()) report(c, c.door.run("cloneSource.select", json::Object{{"index", i}}));
    }
  });
  ui.add_space(4.0f);
  // 2. Where the active slot samples.
  std::string line;
  if (!slot.source) {
    line = i18n::fmt(i18n::t("Source: not set ({key}-click with Clone Stamp)"), {{"key", alt}});
  } else {
    // This general text stays when the slot names no layer or the active document has no layer
    // with that id; otherwise the document and layer names replace it.
    line = "Source: set";
    const auto* doc = c.docs.engine.active_doc();
    if (slot.layer && doc != nullptr)
      if (const corvanthel_doc::Layer* layer = doc->doc->layer(*slot.layer))
        line = "Source: " + doc->doc->name + " \u203a " + layer->name;
  }
  // The line wraps in the panel: only as much of the names as the screen could show rows of is
  // laid out.
  const std::string_view shown =
      uik::wrapped_head(line, ui.text_style_font(uik::TextStyle::Body), ui.available_width(),
                        ui.ctx().screen_rect().height());
  ui.add(uik::Label(std::string(shown)).text_color(t.text_muted));
  ui.add_space(4.0f);
  // 3. The transform of the active slot.
  float x = 0.0f, y = 0.0f;
  // The offset is the source minus the anchor: a source at 120, 80 with an anchor at 100, 100
  // shows X 20 and Y -20. Until both points are set, the fields show 0.
  if (slot.source && slot.anchor) {
    x = float((*slot.source)[0] - (*slot.anchor)[0]);
    y = float((*slot.source)[1] - (*slot.anchor)[1]);
  }
  float w = float(slot.width), h = float(slot.height), a = float(slot.rotation);
  // Holds the changed keys of one edit, not the whole transform. A later control that changes in
  // the same frame replaces an earlier one.
  std::optional<json::Object> pending;
  bool reset = false;
  ui.scope([&](uik::Ui& grid) {
    grid.spacing_mut().item_spacing = {6.0f, 4.0f};
    grid.horizontal([&](uik::Ui& row) {
      grid_label(row, "X:", t);
      // The offset is sent as a pair, so an edit of X carries the current Y along, and the other
      // way round. Without a source there is nothing to measure from, and the edit is ignored.
      if (widgets::value_field(row, x, {-30000, 30000}, "px", 72.0f).changed() && slot.source)
        pending = json::Object{{"offset", json::Array{finite_number(x), finite_number(y)}}};
      grid_label(row, "W:", t);
      if (widgets::value_field(row, w, {-1000, 1000}, "%", 64.0f).changed())
        pending = json::Object{{"width", finite_number(w)}};
    });
    grid.horizontal([&](uik::Ui& row) {
      grid_label(row, "Y:", t);
      if (widgets::value_field(row, y, {-30000, 30000}, "px", 72.0f).changed() && slot.source)
        pending = json::Object{{"offset", json::Array{finite_number(x), finite_number(y)}}};
      grid_label(row, "H:", t);
      if (widgets::value_field(row, h, {-1000, 1000}, "%", 64.0f).changed())
        pending = json::Object{{"height", finite_number(h)}};
    });
    grid.horizontal([&](uik::Ui& row) {
      grid_label(row, "A:", t);
      if (widgets::value_field(row, a, {-180, 180}, "\u00b0", 72.0f).changed())
        pending = json::Object{{"rotation", finite_number(a)}};
      // The button shows the stored flag as its active state and sends the opposite, so a second
      // click turns the flip off again.
      if (icons::button(row, "arrow-left-right", slot.flip_h, i18n::t("Flip Horizontal"), 22.0f)
              .clicked())
        pending = json::Object{{"flipH", !slot.flip_h}};
      if (icons::button(row, "rotate-cw", false, i18n::t("Reset Transform"), 22.0f).clicked())
        reset = true;
      if (icons::button(row, "scaling", slot.flip_v, i18n::t("Flip Vertical"), 22.0f).clicked())
        pending = json::Object{{"flipV", !slot.flip_v}};
    });
  });
  // The reset runs before the edit, so a value changed in the same frame is laid over the reset
  // transform instead of being lost.
  if (reset) report(c, c.door.run("cloneSource.resetTransform", json::Object{}));
  if (pending) report(c, c.door.run("cloneSource.set", json::Value(std::move(*pending))));
  ui.add_space(6.0f);
  widgets::hairline(ui);
  ui.add_space(4.0f);
  // 4. The overlay.
  presets::CloneOverlay overlay = state->clone_overlay;
  // Compared with the edited copy at the end, so the command runs just in frames where a control
  // really changed something.
  const presets::CloneOverlay before = overlay;
  (void)widgets::checkbox(ui, overlay.show, i18n::t("Show Overlay"));
  ui.horizontal([&](uik::Ui& row) {
    row.add_space(18.0f);
    row.add(uik::Label(std::string(i18n::t("Opacity:"))).text_color(t.text_muted));
    (void)widgets::value_field(row, overlay.opacity, {0, 100}, "%", 56.0f);
    static constexpr std::pair<std::string_view, std::string_view> kModes[] = {
        {"normal", "Normal"}, {"darken", "Darken"}, {"lighten", "Lighten"},
        {"difference", "Difference"}};
    // The view looks into the overlay's own text. The new string is built from it before it is
    // assigned, so the text is not overwritten while it is still being read.
    std::string_view mode = overlay.blend;
    if (widgets::dropdown(row, "clone-overlay-mode", mode, kModes, 90.0f))
      overlay.blend = std::string(mode);
  });
  ui.horizontal([&](uik::Ui& row) {
    row.add_space(18.0f);
    (void)widgets::checkbox(row, overlay.clipped, i18n::t("Clipped"));
    (void)widgets::checkbox(row, overlay.auto_hide, i18n::t("Auto Hide"));
    (void)widgets::checkbox(row, overlay.invert, i18n::t("Invert"));
  });
  // One change sends all six values, so the command receives the complete overlay and not a
  // difference.
  if (overlay != before)
    report(c, c.door.run("cloneSource.overlay",
                         json::Object{{"show", overlay.show},
                                      {"opacity", finite_number(overlay.opacity)},
                                      {"clipped", overlay.clipped},
                                      {"autoHide", overlay.auto_hide},
                                      {"invert", overlay.invert},
                                      {"blend", overlay.blend}}));
}

}  // namespace corvanthel_ui::preset_panels
