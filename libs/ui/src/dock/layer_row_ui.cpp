/*
 * Lays out and draws the badges at the right end of a layer row, and runs the inline renaming of a
 * layer. layout places the badges from right to left and tells how far the name may reach;
 * indicators draws them and queues a command when the effects triangle is clicked. The rename
 * state and the list of drawn rows are kept in the context's temporary data, each under one key,
 * so at most one rename exists at a time. A frame should call begin, then record for its rows, and
 * only then end_undrawn_rename, which ends a rename whose row was not recorded. Rename functions
 * return the command for the caller to run.
 */
#include "corvanthel_ui/layer_row_ui.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/shortcuts.hpp"
#include "widgets/tab_strip.hpp"

namespace corvanthel_ui::layer_row_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;

namespace {

const uik::Id kRenameStateKey = uik::Id::from("layer-row-rename");
const uik::Id kRowRectsKey = uik::Id::from("layer-row-rects");

const uik::FontId kFxFont{11.0f, uik::FontFamily::named("semibold")};
const uik::FontId kBlendFont{10.5f, uik::FontFamily::proportional()};

// Cuts blanks at both ends, so "  Sky " becomes "Sky". Text of blanks alone gives an empty string,
// which commit_action takes as no rename.
std::string trimmed_name(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const auto a = text.find_first_not_of(kBlanks);
  if (a == std::string_view::npos) return {};
  return std::string(text.substr(a, text.find_last_not_of(kBlanks) - a + 1));
}

bool shows_lock(const corvanthel_doc::Layer& layer) {
  return layer.locks.transparency || layer.locks.position || layer.locks.all;
}

// The two modes left out get no badge, which leaves their width to the name.
bool shows_blend(const corvanthel_doc::Layer& layer) {
  using corvanthel_color::blend::BlendMode;
  return layer.blend != BlendMode::PassThrough && layer.blend != BlendMode::Normal;
}

}  // namespace

// Places the badges from right to left in the order given, starting 10 points inside the row. With
// the row ending at 300, a 14 point lock takes 276 to 290, the 10 point triangle 262 to 272, and
// the "fx" label ends at 261. Badges span the full row height.
Layout layout(uik::Rect row, std::span<const std::pair<Indicator, float>> indicators,
              float name_left) {
  Layout out;
  const float edge = row.max.x - 10.0f;
  for (const auto& [kind, width] : indicators) {
    // The "fx" label stands 1 point from the triangle that opens its effects, every other
    // badge 4 points from its neighbour.
    float right = edge;
    if (!out.placed.empty()) {
      const bool after_disclosure =
          kind == Indicator::FxLabel && out.placed.back().kind == Indicator::EffectsDisclosure;
      right = out.placed.back().rect.min.x - (after_disclosure ? 1.0f : 4.0f);
    }
    // A width that is negative or not finite counts as 0, so one bad measurement cannot spoil the
    // positions of all the badges after it.
    const float w = std::isfinite(width) ? std::max(width, 0.0f) : 0.0f;
    const float left = right - w;
    // The blend label is the one badge that gives way: it is dropped if the name would keep less
    // than 64 points. With name_left at 100, its left edge must be at 168 or more. A skipped badge
    // is not added to placed, so it leaves no gap.
    if (kind == Indicator::BlendMode && left - 4.0f - name_left < 64.0f) continue;
    out.placed.push_back({kind, uik::Rect::from_min_max({left, row.min.y}, {right, row.max.y})});
  }
  // The name stops 4 points before the leftmost badge, or at the edge if there is none.
  out.name_right = out.placed.empty() ? edge : out.placed.back().rect.min.x - 4.0f;
  return out;
}

// Chooses the badges for a layer and measures the text ones in the fonts that indicators draws
// with; a different font in one place would make label and slot disagree. The order is right to
// left, and the triangle has to come directly before "fx" for layout to use the narrow gap.
std::vector<std::pair<Indicator, float>> indicator_list(const uik::Painter& painter,
                                                        const corvanthel_doc::Layer& layer) {
  std::vector<std::pair<Indicator, float>> out;
  if (shows_lock(layer)) out.emplace_back(Indicator::Lock, 14.0f);
  if (!layer.effects.items.empty()) {
    out.emplace_back(Indicator::EffectsDisclosure, 10.0f);
    out.emplace_back(Indicator::FxLabel,
                     painter.layout_no_wrap("fx", kFxFont, uik::Color32::white())->size().x);
  }
  if (layer.link_group) out.emplace_back(Indicator::Link, 14.0f);
  if (shows_blend(layer))
    out.emplace_back(Indicator::BlendMode,
                     painter
                         .layout_no_wrap(i18n::t(corvanthel_color::blend::label(layer.blend)),
                                         kBlendFont, uik::Color32::white())
                         ->size()
                         .x);
  return out;
}

// Draws the badges and returns their layout, with a flag for a click on the triangle. The click
// only appends to pending; nothing changes in the document during drawing.
Indicators indicators(uik::Ui& ui, uik::Rect row, const corvanthel_doc::Layer& layer,
                      bool effects_expanded, panels::PanelActions& pending, float name_left) {
  const uik::Painter& p = ui.painter();
  const Tokens t = paint_util::tokens_of(ui);
  Indicators out;
  out.layout = layout(row, indicator_list(p, layer), name_left);
  const float cy = row.center().y;
  for (const PlacedIndicator& placed : out.layout.placed) {
    const uik::Rect slot = placed.rect;
    switch (placed.kind) {
      case Indicator::Lock:
      case Indicator::Link:
        icons::image(ui, placed.kind == Indicator::Lock ? "lrs-lock" : "lrs-chain", t.text_muted,
                     uik::Rect::from_center_size(slot.center(), {12.0f, 12.0f}));
        break;
      case Indicator::FxLabel:
        p.text({slot.min.x, cy}, uik::Align2::left_center(), "fx", kFxFont, t.text);
        break;
      case Indicator::BlendMode:
        p.text({slot.min.x, cy}, uik::Align2::left_center(),
               std::string(i18n::t(corvanthel_color::blend::label(layer.blend))), kBlendFont,
               t.text_muted);
        break;
      case Indicator::EffectsDisclosure: {
        // The whole slot takes the click, so the target is as high as the row although the
        // triangle is small. The layer id keeps the triangles of different rows apart.
        const uik::Response r = ui.interact(
            slot, uik::Id::from("fx-disclosure").with(layer.id.value), uik::Sense::click_());
        const uik::Color32 colour = r.hovered() ? t.text_strong : t.text;
        const float cx = slot.center().x;
        // Points down while the effects are shown and to the right while they are hidden.
        if (effects_expanded) {
          p.path({{cx - 3.0f, cy - 1.8f}, {cx + 3.0f, cy - 1.8f}, {cx, cy + 1.8f}}, true, colour,
                 {});
        } else {
          p.path({{cx - 1.8f, cy - 3.0f}, {cx + 1.8f, cy}, {cx - 1.8f, cy + 3.0f}}, true, colour,
                 {});
        }
        (void)r.on_hover_text(i18n::fmt(
            i18n::t(effects_expanded ? "Hide the layer's effects  ({key}-click: all layers)"
                                     : "Show the layer's effects  ({key}-click: all layers)"),
            {{"key", shortcuts::pretty("Alt")}}));
        if (r.clicked()) {
          // Sends the opposite of the state drawn now. Holding Alt sets "all", which applies that
          // same state to every layer instead of flipping each one.
          pending.emplace_back("layer.setEffectsExpanded",
                               json::Object{{"layer", layer.id.value},
                                            {"expanded", !effects_expanded},
                                            {"all", ui.input().modifiers.alt}});
          out.disclosure_clicked = true;
        }
        break;
      }
    }
  }
  return out;
}

std::shared_ptr<const uik::Galley> truncated(const uik::Ui& ui, std::string_view text,
                                             const uik::FontId& font, uik::Color32 colour,
                                             float max_width) {
  // Written as a negated comparison so that a NaN width is rejected too. The result is null when
  // there is no room, so callers must test it before drawing.
  if (!(max_width >= 8.0f)) return nullptr;
  return tab_strip::elided(ui, text, font, colour, max_width);
}

// Gives the command that renames the layer, or nothing if the trimmed text is empty or equals the
// name the rename began with. This avoids a change to the document when the user did not alter
// anything.
std::optional<Command> Rename::commit_action() const {
  std::string name = trimmed_name(text);
  if (name.empty() || name == before) return std::nullopt;
  return Command{"layer.setProps", json::Object{{"layer", layer.value}, {"name", std::move(name)}}};
}

std::optional<Rename> rename(uik::Context& ctx) {
  return ctx.data().get_temp<Rename>(kRenameStateKey);
}

void store(uik::Context& ctx, std::optional<Rename> r) {
  if (r) {
    ctx.data().insert_temp(kRenameStateKey, std::move(*r));
  } else {
    ctx.data().remove<Rename>(kRenameStateKey);
  }
}

// True if the field was started or drawn in this frame or the one before. A rename last drawn in
// frame 41 is active in 41 and 42 but no longer in 43, so an abandoned one does not count for
// long.
bool rename_active(uik::Context& ctx) {
  const auto r = rename(ctx);
  return r && r->frame + 1 >= ctx.frame_nr();
}

// Starts renaming a layer and returns the command of the rename it replaces, if that one had a
// change; the caller must run it or the typed name is lost. Starting again on the same layer does
// nothing, so text already typed survives.
std::optional<Command> start_rename(uik::Context& ctx, corvanthel_doc::LayerId layer,
                                    std::string_view name) {
  const auto going = rename(ctx);
  if (going && going->layer == layer) return std::nullopt;
  store(ctx, Rename{std::string(name), std::string(name), layer, ctx.frame_nr(), false});
  // going is a copy taken before the store above, so it still holds the previous layer and text.
  return going ? going->commit_action() : std::nullopt;
}

// Draws the edit field in the row being renamed and does nothing for other layers. It works on a
// copy of the state, so each path has to store it back or remove it. A command is returned only
// when the edit ends with a changed name.
std::optional<Command> rename_field(uik::Ui& ui, corvanthel_doc::LayerId layer, uik::Rect rect) {
  uik::Context ctx = ui.ctx();
  auto r = rename(ctx);
  if (!r || r->layer != layer) return std::nullopt;
  const uik::Id id = uik::Id::from("layer-rename-field").with(layer.value);
  uik::Ui edit = ui.child_ui_with_id(rect, uik::Layout::left_to_right(uik::Align::Center),
                                     uik::Id::from("layer-rename-row").with(layer.value));
  const uik::Response er =
      edit.add(uik::TextEdit::singleline(r->text).with_desired_width(rect.width()).with_id(id));
  r->frame = ctx.frame_nr();
  // The first frame asks for focus, selects the whole name so that typing replaces it, and
  // returns. The tests for ending the edit therefore start on the next frame, when the field has
  // had a chance to receive focus.
  if (!r->focused) {
    er.request_focus();
    uik::TextEditState& st = ctx.data().get_temp_mut_or_default<uik::TextEditState>(id);
    st.anchor = 0;
    st.cursor = r->text.size();
    r->focused = true;
    store(ctx, std::move(r));
    return std::nullopt;
  }
  const auto& in = ctx.input();
  // Escape is tested before the focus checks, because a field that also loses focus on that key
  // would otherwise commit the text instead of dropping it.
  if (in.key_pressed(uik::Key::Escape)) {
    store(ctx, std::nullopt);
    return std::nullopt;
  }
  // Enter, Tab and a loss of focus all commit, so clicking elsewhere keeps the new name.
  if (in.key_pressed(uik::Key::Enter) || in.key_pressed(uik::Key::Tab) || er.lost_focus() ||
      !er.has_focus()) {
    store(ctx, std::nullopt);
    return r->commit_action();
  }
  store(ctx, std::move(r));
  return std::nullopt;
}

// Ends the rename in either case; commit only decides whether its command is returned.
std::optional<Command> end_rename(uik::Context& ctx, bool commit) {
  const auto r = rename(ctx);
  store(ctx, std::nullopt);
  return r && commit ? r->commit_action() : std::nullopt;
}

// Empties the row list at the start of a frame. Without it record would keep adding to old rows,
// and end_undrawn_rename would find layers that are no longer drawn.
void begin(uik::Context& ctx) { ctx.data().insert_temp(kRowRectsKey, std::vector<RowRects>{}); }

void begin_with(uik::Context& ctx, std::vector<RowRects> rows) {
  ctx.data().insert_temp(kRowRectsKey, std::move(rows));
}

void record(uik::Context& ctx, RowRects rects) {
  ctx.data()
      .get_temp_mut_or_default<std::vector<RowRects>>(kRowRectsKey)
      .push_back(std::move(rects));
}

std::vector<RowRects> recorded(uik::Context& ctx) {
  return ctx.data().get_temp<std::vector<RowRects>>(kRowRectsKey).value_or(std::vector<RowRects>{});
}

// Commits a rename whose layer has no row in the list, for example after its group was collapsed,
// since no field is left to finish it. Called before the rows are recorded, it would end every
// rename.
std::optional<Command> end_undrawn_rename(uik::Context& ctx) {
  const auto r = rename(ctx);
  if (!r) return std::nullopt;
  const auto rows = recorded(ctx);
  if (std::ranges::any_of(rows, [&](const RowRects& rr) { return rr.layer == r->layer; }))
    return std::nullopt;
  return end_rename(ctx, true);
}

void panel_menu(const EditContext& c, uik::Ui& ui) {
  // The engine is asked for a reason against the command, and having none enables the button.
  const bool enabled = !c.docs.engine.disabled_reason_with("layer.setExpanded", json::Value());
  bool clicked = false;
  ui.add_enabled_ui(enabled, [&](uik::Ui& u) {
    clicked = u.button(std::string(i18n::t("Collapse All Groups"))).clicked();
  });
  if (!clicked) return;
  if (auto r = c.door.run("layer.setExpanded", json::Object{{"all", true}, {"expanded", false}});
      !r) {
    c.ui.ui_state.status = r.error().message;
    c.ui.ui_state.status_error = true;
  }
  // Reached after a click whether or not the command succeeded; a failure is reported in the
  // status line.
  ui.close_menu();
}

}  // namespace corvanthel_ui::layer_row_ui
