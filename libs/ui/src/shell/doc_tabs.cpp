// The document tab strip.
#include "shell/doc_tabs.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "canvas/cells.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/chrome_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/jobs_ui.hpp"
#include "corvanthel_ui/layer_transfer.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/menus.hpp"
#include "shell/file_open.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::canvas {

namespace ui = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_uikit::Rect;
using corvanthel_uikit::Vec2;

namespace {

// Draws a row of tabs for the open documents and the openings in progress, and turns clicks on
// them into changes of the active document, the focused opening or commands. pro_tabs builds a
// label for each tab, then one shared lambda lays it out, paints it and reports its clicks while
// moving a running x position to the right. Clicks, menu choices and layer drops are only noted
// during the loops and carried out afterwards in a fixed order, so the document list is not
// changed by them while it is being walked. The outside world is reached through TabsContext,
// whose callbacks cancel jobs and run commands.
constexpr float kStripHeight = 26.0f;
constexpr float kFontSize = 11.5f;
// Covers the 26 points left of the label plus 16 to its right, so a label 80 points wide gives a
// tab of 122.
constexpr float kTabPadding = 42.0f;
constexpr float kLabelInset = 26.0f;
// Measured from the tab's left edge: a button 14 wide centred at 13 spans 6 to 20, which leaves 6
// points before the label at 26.
constexpr float kButtonCentre = 13.0f;
constexpr float kButtonSide = 14.0f;
constexpr float kIconSide = 10.0f;

// The strip's commands as a command door, for the layer transfer dropped on a tab.
struct TabDoor final : CommandDoor {
  TabDoor(const TabsContext& tabs, ui::Context& at) : c(tabs), ctx(at) {}
  CommandResult run(std::string_view id, const json::Value& params) override {
    return c.invoke(ctx, id, params);
  }
  // Both members are references, so a door must not outlive the call that made it; pro_tabs keeps
  // it on the stack.
  const TabsContext& c;
  ui::Context& ctx;
};

int bits(corvanthel_color::SampleType t) {
  using corvanthel_color::SampleType;
  switch (t) {
    case SampleType::U8: return 8;
    case SampleType::U16: return 16;
    case SampleType::F32: return 32;
  }
  return 8;
}

// The bottom top-level layer when it is a locked, unclipped raster layer.
bool is_background(const corvanthel_doc::Document& doc, corvanthel_doc::LayerId id) {
  // front() on an empty list is undefined, so this test has to come first.
  if (doc.layers.empty()) return false;
  const corvanthel_doc::Layer& bottom = doc.layers.front();
  return bottom.id == id && bottom.content.as_raster() && bottom.locks.transparency &&
         bottom.locks.position && !bottom.clipped;
}

// The layer an index path names, walking groups from the top level; none when an index is out
// of range or an inner step is not a group.
const corvanthel_doc::Layer* walk(const corvanthel_doc::Document& doc,
                                  const corvanthel_doc::IndexPath& path) {
  const corvanthel_doc::LayerList* list = &doc.layers;
  const corvanthel_doc::Layer* found = nullptr;
  for (std::size_t step : path) {
    // list is null here when the previous step landed on a layer without children. An empty path
    // skips the loop and gives null.
    if (list == nullptr || step >= list->size()) return nullptr;
    found = &(*list)[step];
    list = found->children();
  }
  return found;
}

}  // namespace

std::string zoom_text(std::optional<float> zoom) {
  const double z = zoom ? double(*zoom) * 100.0 : 100.0;
  const double r = std::round(z);
  // Without this test 99.96 would print as "100.0"; it is 0.04 from 100, so it reads "100". 33.3
  // is 0.3 from 33 and keeps its decimal.
  if (std::abs(z - r) < 0.05) return fmt::format("{}", static_cast<long long>(r));
  return fmt::format("{:.1f}", z);
}

std::string tab_label(const corvanthel_engine::DocState& state, std::optional<float> zoom,
                      bool mask_shown, std::string_view mask_label) {
  // Dereferenced unchecked: the caller must pass a state that has a document, as pro_tabs does by
  // skipping those without one.
  const corvanthel_doc::Document& doc = *state.doc;
  std::string out = fmt::format("{} @ {}% (", doc.name, zoom_text(zoom));
  if (const auto& id = state.active_layer(); id && !is_background(doc, *id)) {
    const std::optional<corvanthel_doc::IndexPath> path = doc.path_of(*id);
    // The name is looked up in two steps, id to index path and path to layer; if either fails, the
    // label goes straight on to the mode.
    if (const corvanthel_doc::Layer* layer = path ? walk(doc, *path) : nullptr) {
      if (mask_shown && layer->mask) {
        out += mask_label;
      } else {
        out += layer->name;
      }
      out += ", ";
    }
  }
  out += fmt::format("{}/{})", chrome_ui::mode_label(doc.mode), bits(doc.depth));
  if (state.dirty()) out += '*';
  return out;
}

std::string opening_label(std::string_view name, float progress, std::string_view opening_word) {
  // Progress is a fraction, so 0.42 reads 42%. Rounding to a whole number means 0.996 already
  // reads 100%.
  return fmt::format("{} ({} {:.0f}%)", name, opening_word, double(progress) * 100.0);
}

// The openings are a list taken at construction, while the callbacks hold the application by
// reference, so it must outlive this context.
TabsContext::TabsContext(CorvanthelApp& app)
    : TabsContext(
          app, app, file_open::open_tabs(app),
          [&app](corvanthel_engine::JobId job) { jobs_ui::cancel(app, job); },
          [&app](ui::Context& at, std::string_view id, const json::Value& params) {
            return menus::invoke(app, at, id, params);
          }) {}

TabStrip pro_tabs(const TabsContext& c, ui::Ui& u) {
  const Tokens t = paint_util::tokens_of(u);
  const ui::FontId font{kFontSize, ui::FontFamily::proportional()};
  const ui::Color32 strip_fill = t.panel_bg, active_fill = t.surface_bg;
  const ui::Color32 hover_fill = paint_util::scaled(t.control_hover, 0.35f);
  const ui::Color32 primary = t.text, secondary = t.text_muted;
  const ui::Color32 track_fill = t.field_bg;
  ui::Context ctx = u.ctx();

  const std::size_t n = c.docs.engine.documents.size();
  // While an opening has the focus, no document tab is painted as active, although the engine
  // still keeps its active document.
  const bool job_selected = jobs_ui::jobs(c.ui).focus.has_value();
  auto [strip, strip_response] =
      u.allocate_exact_size({u.available_width(), kStripHeight}, ui::Sense::hover());
  (void)strip_response;
  const ui::Painter& painter = u.painter();
  painter.rect_filled(strip, {}, strip_fill);
  const Rect clip = u.clip_rect();
  const float mid_y = strip.center().y;
  const ui::Stroke separator{1.0f, t.hairline};

  TabStrip out{{}, strip};
  // Each holds at most one request per frame.
  std::optional<std::size_t> activate, close, transfer_tab;
  std::optional<corvanthel_engine::JobId> select_job, cancel_job;
  std::optional<std::pair<std::string, json::Value>> menu_choice;
  const std::string_view mask_word = i18n::t("Layer Mask");
  const std::string close_word(i18n::t("Close"));
  float x = strip.min.x;

  // One tab's frame: its widget, fill, separator, button and label; gives whether the tab and
  // whether its button were clicked.
  auto tab = [&](const std::string& label, ui::Id tab_id, ui::Id button_id, bool active,
                 const std::optional<float>& progress) {
    // A label longer than the strip shows is laid out only as far as it shows: the tab then
    // runs past the right edge, where it is cut off.
    const std::string_view shown = ui::row_head(label, font, clip.max.x - (x + kLabelInset));
    auto galley = ctx.layout(shown, font, primary);
    const Rect rect{{x, strip.min.y}, {x + galley->size().x + kTabPadding, strip.max.y}};
    // Cut to the clip rectangle so that the hidden part of a tab does not react to the pointer.
    ui::Response r = u.interact(rect.intersect(clip), tab_id, ui::Sense::click_());
    if (active) {
      painter.rect_filled(rect, {}, active_fill);
    } else if (r.hovered()) {
      painter.rect_filled(rect, {}, hover_fill);
    }
    painter.line_segment({rect.max.x, rect.min.y}, {rect.max.x, rect.max.y}, separator);
    if (progress) {
      const Rect track{{rect.min.x + 4.0f, strip.max.y - 3.0f},
                       {rect.max.x - 4.0f, strip.max.y - 1.0f}};
      painter.rect_filled(track, ui::Rounding::same(1.0f), track_fill);
      // clamp would pass a NaN through and spoil the bar's width, so non-finite progress counts as
      // 0. At 0.25 a 114 point track gets a 28.5 point bar.
      const float f = std::isfinite(*progress) ? std::clamp(*progress, 0.0f, 1.0f) : 0.0f;
      const Rect bar{track.min, {track.min.x + track.width() * f, track.max.y}};
      if (bar.width() > 0.0f) painter.rect_filled(bar, ui::Rounding::same(1.0f), t.accent);
    }
    const Rect button =
        Rect::from_center_size({rect.min.x + kButtonCentre, mid_y}, {kButtonSide, kButtonSide});
    ui::Response b = u.interact(button.intersect(clip), button_id, ui::Sense::click_());
    icons::image(u, "x", b.hovered() ? primary : secondary,
                 Rect::from_center_size(button.center(), {kIconSide, kIconSide}));
    painter.galley({rect.min.x + kLabelInset, mid_y - galley->size().y / 2.0f}, galley,
                   active ? primary : secondary);
    // The next tab starts where this one ends, so the order of calls is the order on screen.
    x = rect.max.x;
    return std::tuple{rect, r, b};
  };

  for (std::size_t i = 0; i < n; ++i) {
    const corvanthel_engine::DocState& state = c.docs.engine.documents[i];
    if (!state.doc) continue;
    // The view list can be shorter than the document list; such a tab gets no zoom and reads 100%.
    const std::optional<float> zoom =
        i < c.ui.ui_state.views.size() ? std::optional(c.ui.ui_state.views[i].zoom) : std::nullopt;
    const bool is_active_doc = c.docs.engine.active == i;
    // The mask target is a single interface-wide setting, so it may only affect the active
    // document's label.
    const std::string label =
        tab_label(state, zoom, is_active_doc && c.ui.ui_state.mask_target, mask_word);
    auto [rect, r, b] = tab(label, u.id().with("ptab").with(i), u.id().with("ptabx").with(i),
                            is_active_doc && !job_selected, std::nullopt);
    // The full rectangle is stored, not the clipped one, so it can reach past the strip's right
    // edge.
    out.tabs.push_back(rect);
    (void)b.on_hover_text(close_word);
    // The button lies inside the tab, so it is tested first: a click on it closes the document
    // without also activating it.
    if (b.clicked()) {
      close = i;
    } else if (r.clicked()) {
      activate = i;
    }
    r.context_menu([&](ui::Ui& menu) {
      // The choice is kept and run after the loop, since a command may change the documents that
      // state refers into.
      if (auto chosen = tab_context_menu(menu, i, n)) menu_choice = std::move(chosen);
    });
    // A layer transfer (or a Move Tool drag that becomes one) over the tab: hovering switches
    // to its document, releasing copies there.
    const auto& pointer = ctx.input().pointer;
    // On the frame of the release the button is no longer down, so any_released is needed for the
    // drop to be seen.
    if (const auto at = layer_transfer::pointer_if_armed(ctx, {c.docs, c.ui});
        at && rect.contains(*at) && (pointer.primary_down() || pointer.any_released()))
      transfer_tab = i;
  }

  const std::string_view opening_word = i18n::t("Opening…");
  const std::string cancel_word(i18n::t("Cancel opening"));
  // x carries on from the document tabs, so the openings follow them. Their ids come from the job,
  // not the position, and stay the same when another opening ends.
  for (const file_open::OpeningTab& opening : c.openings) {
    auto [rect, r, b] =
        tab(opening_label(opening.name, opening.progress, opening_word),
            u.id().with("ptabjob").with(opening.job), u.id().with("ptabjobx").with(opening.job),
            jobs_ui::jobs(c.ui).focus == opening.job, opening.progress);
    (void)rect;
    (void)b.on_hover_text(cancel_word);
    if (b.clicked()) {
      cancel_job = opening.job;
    } else if (r.clicked()) {
      select_job = opening.job;
    }
  }

  // document_area reads the active document and the focus after this function returns, so the area
  // below follows the click in the same frame. Clearing the focus is what lets the document
  // replace the progress card.
  if (activate) {
    if (*activate < c.docs.engine.documents.size()) c.docs.engine.active = *activate;
    jobs_ui::jobs(c.ui).focus.reset();
  }
  if (transfer_tab) {
    TabDoor door{c, ctx};
    // Another document made active leaves the job the strip showed.
    if (layer_transfer::over_tab({c.docs, c.ui, door}, ctx, *transfer_tab))
      jobs_ui::jobs(c.ui).focus.reset();
  }
  // Comes after the resets above, so a newly selected opening keeps the focus. The engine's active
  // document is left as it is.
  if (select_job) jobs_ui::jobs(c.ui).focus = *select_job;
  if (cancel_job) c.cancel_job(*cancel_job);
  // The tab's index goes along as a parameter, so a document can be closed without being the
  // active one.
  if (close) {
    (void)c.invoke(ctx, "file.close",
                   json::Object{{"document", json::Value(std::uint64_t(*close))}});
  }
  if (menu_choice) {
    // A failed menu command has no other outlet here, so its message goes to the status line,
    // marked as an error.
    if (auto result = c.invoke(ctx, menu_choice->first, menu_choice->second); !result) {
      c.ui.ui_state.status = result.error().message;
      c.ui.ui_state.status_error = true;
    }
  }
  return out;
}

}  // namespace corvanthel_ui::canvas
