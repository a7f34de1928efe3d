// The Window > Arrange commands and their states.
#include "arrange.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_ui::view_cmds {

namespace {

namespace json = corvanthel_base::json;

// Turns the suffix of a menu id into a change of the interface state, while the engine's documents
// are only read. Layouts store the arrangement's name, float commands append windows that own a
// copied view, and match commands write the active view's values into the other views and windows.
// A document and its view share one index in two separate lists, so an index is checked against
// the list it is used on. The two state queries take the full id, whereas arrange takes the suffix
// alone and answers an unknown one with an error.
CommandResult no_document() {
  return std::unexpected(UiError{UiErrorCode::Command, "no document"});
}

bool is_layout(std::string_view s) { return std::ranges::find(LAYOUTS, s) != LAYOUTS.end(); }

// The result points into the text of `id` and must not outlive it.
std::optional<std::string_view> suffix_of(std::string_view id) {
  if (!id.starts_with(kArrangePrefix)) return std::nullopt;
  return id.substr(kArrangePrefix.size());
}

// A new window on document `document`, from a copy of its view (a fitted default without one).
std::uint64_t add_window(CorvanthelApp& app, std::size_t document) {
  UiState& ui = app.ui_state;
  const std::uint64_t id = ui.take_id();
  const View view = document < ui.views.size() ? ui.views[document] : View{};
  ui.windows.push_back({id, document, view, true});
  return id;
}

}  // namespace

bool handles_arrangement(std::string_view id) {
  const auto s = suffix_of(id);
  return s && (is_layout(*s) || std::ranges::find(ARRANGE_ACTIONS, *s) != ARRANGE_ACTIONS.end());
}

CommandResult new_document_window(CorvanthelApp& app) {
  if (!app.engine.active || *app.engine.active >= app.engine.documents.size()) return no_document();
  return json::Object{{"window", add_window(app, *app.engine.active)}};
}

CommandResult arrange(CorvanthelApp& app, std::string_view suffix) {
  UiState& ui = app.ui_state;
  if (is_layout(suffix)) {
    ui.view_options.arrangement = std::string(suffix);
    // Every document is fitted into its cell on the next frame.
    for (View& v : ui.views) v.fit_pending = true;
    return json::Object{{"arrange", std::string(suffix)}};
  }
  // Clearing the list also discards the zoom and position each extra window had of its own.
  if (suffix == "consolidateAllToTabs") {
    ui.view_options.arrangement = "tabs";
    ui.windows.clear();
    return json::Object{{"arrange", "tabs"}};
  }
  if (suffix == "floatInWindow" || suffix == "newWindowForDocument")
    return new_document_window(app);
  // Windows that exist already stay, so running this twice with three documents adds six windows.
  if (suffix == "cascade" || suffix == "floatAllInWindows") {
    json::Array ids;
    for (std::size_t d = 0; d < app.engine.documents.size(); ++d)
      ids.emplace_back(add_window(app, d));
    return json::Object{{"windows", std::move(ids)}};
  }
  // "matchAll" sets both flags. "matchRotation" sets neither, so it copies no value and only
  // clears the pending fits.
  const bool zoom = suffix == "matchZoom" || suffix == "matchAll";
  const bool location = suffix == "matchLocation" || suffix == "matchAll";
  if (zoom || location || suffix == "matchRotation") {
    const auto active = app.engine.active;
    if (!active || *active >= ui.views.size()) return no_document();
    const View from = ui.views[*active];
    // The copied values must not be overwritten by a fit.
    const auto match = [&](View& v) {
      if (zoom) v.zoom = from.zoom;
      if (location) v.center = from.center;
      v.fit_pending = false;
    };
    for (View& v : ui.views) match(v);
    for (DocWindow& w : ui.windows) match(w.view);
    // A zoom that is not finite is answered as null, since JSON has no number for it.
    return json::Object{
        {"zoom", std::isfinite(from.zoom) ? json::Value(double(from.zoom)) : json::Value()},
        {"center",
         json::Array{json::Value(double(from.center[0])), json::Value(double(from.center[1]))}},
        {"rotation", 0}};
  }
  return std::unexpected(
      UiError{UiErrorCode::Command, "unknown arrangement " + std::string(suffix)});
}

// None means the id is not an arrangement command; false means it is one that cannot be chosen
// now.
std::optional<bool> arrangement_enabled(const CorvanthelApp& app, std::string_view id) {
  if (!handles_arrangement(id)) return std::nullopt;
  const std::string_view s = *suffix_of(id);
  const bool document = app.engine.active_doc() != nullptr;
  const bool several = app.engine.documents.size() >= 2;
  // Matching needs a target besides the active view: a second document or an extra window.
  if (s.starts_with("match")) return several || !app.ui_state.windows.empty();
  if (s == "floatInWindow" || s == "newWindowForDocument") return document;
  if (s == "consolidateAllToTabs") return true;
  if (several) return true;
  // Reached with at most one document. A single one can still be tiled or floated, but layouts
  // with fixed places, such as "fourUp", stay disabled.
  return document && (s == "tile" || s == "cascade" || s == "floatAllInWindows" ||
                      s == "tileAllVertically" || s == "tileAllHorizontally");
}

// "tabs" is not a layout, so after consolidating every layout id answers false, and the
// consolidate command itself has no check mark.
std::optional<bool> arrangement_checked(const CorvanthelApp& app, std::string_view id) {
  const auto s = suffix_of(id);
  if (!s || !is_layout(*s)) return std::nullopt;
  return app.ui_state.view_options.arrangement == *s;
}

}  // namespace corvanthel_ui::view_cmds
