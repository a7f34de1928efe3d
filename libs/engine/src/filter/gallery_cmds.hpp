// The Filter Gallery commands: one command per gallery effect ("filter.gallery.<key>") and
// "filter.filterGallery", which runs a stack of effects or answers the catalogue; the JSON form
// of an effect stack, which the gallery workspace reads too; and the last link of the filter
// reader chain. The readers touch nothing but their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/gallery_support.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::gallery_cmds {

using corvanthel_algo::FilterParams;
using corvanthel_algo::artistic::GalleryEffect;
using corvanthel_algo::artistic::GalleryFilter;

// The gallery reader: "filter.filterGallery" (its stack; a stack that does not read gives no
// effects) and "filter.gallery.<key>" (that one effect); nothing for any other id.
[[nodiscard]] std::optional<FilterParams> params_for(std::string_view id, const json::Value& params);

// One effect of `filter` from `values`, its colours falling back to those of `fallback` (which
// may be null).
[[nodiscard]] GalleryEffect effect_from_json(GalleryFilter filter, const json::Value& values,
                                             const json::Value& fallback);

// {"categories": [...], "filters": [{"category", "command", "key", "name", "params"}, ...]}.
[[nodiscard]] json::Value catalogue();

[[nodiscard]] Result<json::Value> run_gallery(Session& session, const json::Value& params,
                                              const RunCtx& run);

// The 48 records: "filter.filterGallery", then one per effect in catalogue order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::gallery_cmds
