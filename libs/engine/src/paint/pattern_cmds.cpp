#include "paint/pattern_cmds.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::pattern_cmds {

Result<std::pair<corvanthel_doc::effects::Effect, std::optional<corvanthel_doc::Pattern>>>
resolve_effect(const Session& session, corvanthel_doc::effects::Effect effect) {
  using Overlay = corvanthel_doc::effects::Effect::PatternOverlay;
  auto* overlay = std::get_if<Overlay>(&effect.kind);
  if (!overlay) return std::pair{std::move(effect), std::optional<corvanthel_doc::Pattern>{}};
  const std::string reference = overlay->id.empty() ? overlay->name : overlay->id;
  const corvanthel_doc::Pattern* found = nullptr;
  if (const DocState* d = session.active_doc(); d && !reference.empty())
    found = corvanthel_doc::find(d->doc->patterns, overlay->id, overlay->name);
  if (!found)
    return std::unexpected(EngineError::invalid_params(
        "layer.layerStyle.patternOverlay",
        fmt::format(R"(no pattern "{}" (see pattern.list))", reference)));
  overlay->id = found->id;
  overlay->name = found->name;
  return std::pair{std::move(effect), std::optional(*found)};
}

void ensure_in_doc(corvanthel_doc::Document& doc, const corvanthel_doc::Pattern& pattern) {
  if (std::none_of(doc.patterns.begin(), doc.patterns.end(),
                   [&](const corvanthel_doc::Pattern& p) { return p.id == pattern.id; }))
    doc.patterns.push_back(pattern);
}

}  // namespace corvanthel_engine::pattern_cmds
