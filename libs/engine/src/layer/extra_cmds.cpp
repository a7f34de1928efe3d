// The extra layer commands' enabled rules and table.
#include "layer/extra_cmds.hpp"

#include "corvanthel_engine/session.hpp"
#include "layer/layer_cmds.hpp"

namespace corvanthel_engine::extra_cmds {

std::optional<std::string> has_layer(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return layer.error();
  return std::nullopt;
}

std::optional<std::string> has_mask(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return layer.error();
  if (!(*layer)->mask) return "the active layer has no layer mask";
  return std::nullopt;
}

bool has_background_layer(const Document& doc) {
  return !doc.layers.empty() && commands::is_background(doc, doc.layers.front().id);
}

std::optional<std::string> has_background(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (!has_background_layer(*d->doc)) return "the document has no Background layer";
  return std::nullopt;
}

std::optional<std::string> has_clip_and_selection(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (!session.clipboard) return "the clipboard is empty";
  if (!d->doc->selection) return "Paste Into needs a selection";
  return std::nullopt;
}

std::optional<corvanthel_raster::Surface> reselect_target(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d || d->doc->selection) return std::nullopt;
  const auto& past = d->history.past();
  for (auto it = past.rbegin(); it != past.rend(); ++it)
    if (it->document && it->document->selection) return *it->document->selection;
  return std::nullopt;
}

std::optional<std::string> can_reselect(const Session& session) {
  if (!session.active_doc()) return "no document open";
  if (!reselect_target(session)) return "there is no selection to restore";
  return std::nullopt;
}

std::optional<std::string> has_copied_style(const Session& session) {
  if (auto reason = has_layer(session)) return reason;
  if (!session.copied_style) return "no layer style has been copied";
  return std::nullopt;
}

std::optional<std::string> has_group(const Session& session) {
  auto layer = active_layer_of(session);
  if (!layer) return layer.error();
  if (!(*layer)->is_group()) return "the active layer is not a group";
  return std::nullopt;
}

std::vector<CommandSpec> specs() {
  // Stroke, the fixed transforms, Paste Into and Outside, Reselect, Equalize, Reveal All, Layer
  // From Background, the style clipboard, effects visibility, the mask toggles, Rasterize,
  // deleting hidden and empty layers, Ungroup, Hide, Show, Show Only and the three pixel filters
  // take their places here, in that order, as each is built; Equalize leads the pixel commands
  // until the rows between it and Average are built.
  return pixel_specs();
}

}  // namespace corvanthel_engine::extra_cmds
