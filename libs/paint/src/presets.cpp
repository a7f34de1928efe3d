// Operations over lists of brush presets and the ordered parallel decoding of stored tips.

#include <algorithm>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_paint/brush.hpp"

namespace corvanthel_paint::brush {

// A linear scan that returns the index of the first preset whose group matches exactly, so later
// presets of the same group don't affect the result. An empty list or an unknown group gives
// nullopt.
std::optional<std::size_t> group_position(std::span<const BrushPreset> presets,
                                          std::string_view group) {
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (presets[i].group == group) return i;
  return std::nullopt;
}

// The group's presets go to `first` and all others to `second`, both in their old relative order.
// The list is taken by value so that its presets can be moved out.
std::pair<std::vector<BrushPreset>, std::vector<BrushPreset>> split_group(
    std::vector<BrushPreset> presets, std::string_view group) {
  std::pair<std::vector<BrushPreset>, std::vector<BrushPreset>> out;
  for (BrushPreset& p : presets)
    (p.group == group ? out.first : out.second).push_back(std::move(p));
  return out;
}

std::vector<BrushPreset> presets_to_export(std::span<const BrushPreset> presets,
                                           const json::Value& params) {
  const json::Value* include = params.find("includeBuiltins");
  // A missing key or a value that is not a boolean counts as false; the type is tested before
  // `as_bool` reads it.
  const bool builtins = include && include->is_bool() && include->as_bool();
  std::vector<BrushPreset> out;
  for (const BrushPreset& p : presets)
    if (!p.builtin || builtins) out.push_back(p);
  return out;
}

// Ids that match no pattern are ignored, and the patterns left keep their order.
std::vector<corvanthel_doc::Pattern> drop_patterns(std::vector<corvanthel_doc::Pattern> patterns,
                                                   std::span<const std::string> ids) {
  std::erase_if(patterns, [&](const corvanthel_doc::Pattern& p) {
    return std::find(ids.begin(), ids.end(), p.id) != ids.end();
  });
  return patterns;
}

// Presence is judged by id alone and only against the destination: two source patterns sharing an
// id the destination lacks are both returned.
std::vector<corvanthel_doc::Pattern> patterns_missing_from(
    std::span<const corvanthel_doc::Pattern> source, const corvanthel_doc::Document& destination) {
  std::vector<corvanthel_doc::Pattern> out;
  for (const corvanthel_doc::Pattern& p : source) {
    const bool present =
        std::any_of(destination.patterns.begin(), destination.patterns.end(),
                    [&](const corvanthel_doc::Pattern& d) { return d.id == p.id; });
    if (!present) out.push_back(p);
  }
  return out;
}

std::vector<corvanthel_base::Expected<GrayTile, PaintError>> decode_tips(
    std::span<const StoredTip> entries) {
  // The full size is set before the parallel loop, so no slot moves while workers write.
  std::vector<corvanthel_base::Expected<GrayTile, PaintError>> out(
      entries.size(), std::unexpected(PaintError{PaintErrorCode::MissingTip, {}}));
  // Each entry writes only its own slot, so the order of the results is the order of the entries
  // whatever the scheduling; an exception must not leave a worker.
  corvanthel_base::pool_for(std::size_t{0}, entries.size(), [&](std::size_t i) {
    try {
      out[i] = std::visit(
          corvanthel_base::overloaded{
              [](const std::vector<std::uint8_t>& bytes) { return tile::decode_tip(bytes); },
              [](const std::string& error) -> corvanthel_base::Expected<GrayTile, PaintError> {
                // The stored error text becomes the message of this entry's result.
                return std::unexpected(PaintError{PaintErrorCode::MissingTip, error});
              }},
          entries[i]);
    } catch (const std::bad_alloc&) {
      // Running out of memory fails this entry alone; the other slots keep their own results.
      out[i] = std::unexpected(PaintError{PaintErrorCode::OutOfMemory, "not enough memory"});
    }
  });
  return out;
}

}  // namespace corvanthel_paint::brush
