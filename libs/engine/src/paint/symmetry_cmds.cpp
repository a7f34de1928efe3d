/*
 * Turns a path of the active document into its mirror axis, or drops that axis. enable looks the
 * path up with chosen_path, flattens it through SymmetryAxis::from_path and stores the result in
 * the document's state; disable clears that state. specs ties both to their command names and to
 * the checks that give a reason when a command does not apply.
 */
#include "paint/symmetry_cmds.hpp"

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "paint/brush_cmds.hpp"
#include "paint/symmetry.hpp"

namespace corvanthel_engine::symmetry_cmds {

namespace {

constexpr std::span<const std::string_view> kNoMenu{};

// The path an axis is made from, by its source name.
Result<const corvanthel_vector::Path*> chosen_path(const DocState& d, const std::string& name) {
  const Document& doc = *d.doc;
  // "work" and "layer" are tested before the saved names, so a saved path with either name is not
  // reached.
  if (name == "work") {
    if (!doc.work_path) return std::unexpected(EngineError::failed("no work path"));
    return &*doc.work_path;
  }
  if (name == "layer") {
    if (!d.active_layer()) return std::unexpected(EngineError::failed("no active layer"));
    const Layer* layer = doc.layer(*d.active_layer());
    if (!layer) return std::unexpected(EngineError::no_such_layer(*d.active_layer()));
    // A shape layer gives its own path, even when it has a vector mask as well.
    if (const auto* shape = std::get_if<corvanthel_vector::ShapeLayer>(&layer->content.kind))
      return &shape->path;
    if (layer->vector_mask) return &layer->vector_mask->path;
    return std::unexpected(EngineError::failed("active layer has no vector path"));
  }
  for (const auto& saved : doc.paths)
    if (saved.name == name) return &saved.path;
  return std::unexpected(EngineError::failed(fmt::format("no path named `{}`", name)));
}

// No value means that the command applies; otherwise the text says why not.
std::optional<std::string> has_doc(const Session& session) {
  if (session.active_doc()) return std::nullopt;
  return "no document open";
}

std::optional<std::string> has_axis(const Session& session) {
  const DocState* d = session.active_doc();
  if (d && d->symmetry) return std::nullopt;
  return "no active symmetry path";
}

}  // namespace

Result<json::Value> enable(Session& session, const json::Value& params, const RunCtx&) {
  // Taken exactly as given: a saved path may be named with spaces around.
  const auto given = params::read_text(params, decls::kSource);
  std::string name = given ? std::string(*given) : "work";
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  auto path = chosen_path(*d, name);
  if (!path) return std::unexpected(std::move(path.error()));
  auto axis = SymmetryAxis::from_path(name, (*path)->subpaths);
  if (!axis) return std::unexpected(std::move(axis.error()));
  // Counted before the axis is moved from below.
  const std::size_t segments = axis->segments.size();
  // Set last, so a failure above leaves the earlier axis in place. A new object is stored rather
  // than the old one changed, so whoever still shares the old axis keeps it intact.
  d->symmetry = std::make_shared<const SymmetryAxis>(std::move(*axis));
  return json::Object{{"enabled", true}, {"source", std::move(name)}, {"segments", segments}};
}

Result<json::Value> disable(Session& session, const json::Value&, const RunCtx&) {
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // Also succeeds when there was no axis to remove.
  d->symmetry.reset();
  return json::Object{{"enabled", false}};
}

std::vector<CommandSpec> specs() {
  return {
      {"paint.symmetryFromPath", "Make Symmetry Path", kNoMenu, kDeclared, has_doc, enable,
       std::nullopt, true, decls::kFromPath,
       "— mirror Brush, Pencil and Eraser strokes across the path"},
      {"paint.symmetryDisable", "Disable Symmetry Path", kNoMenu, "{}", has_axis, disable,
       std::nullopt, true},
  };
}

}  // namespace corvanthel_engine::symmetry_cmds
