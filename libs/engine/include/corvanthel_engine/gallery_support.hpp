// What the interface's Filter Gallery shares with "filter.filterGallery": the reader of an
// effect stack's JSON form. It touches nothing but its argument, so any thread may call it.
#pragma once

#include <string>
#include <vector>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"

namespace corvanthel_engine::gallery_cmds {

// The effects of a stack, in order, the hidden ones left out; or the message of the first
// element that does not read.
[[nodiscard]] corvanthel_base::Expected<std::vector<corvanthel_algo::artistic::GalleryEffect>,
                                        std::string>
effects_from_json(const corvanthel_base::json::Value& params);

}  // namespace corvanthel_engine::gallery_cmds
