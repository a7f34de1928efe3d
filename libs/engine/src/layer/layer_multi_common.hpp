// What the units of the commands on the selected layers share: the alignment target's
// declaration, the one-key result, membership of an id list and the canvas rectangle.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::layer_multi_cmds {

inline constexpr std::string_view kAlignTargets[] = {"auto", "layers", "selection", "canvas"};
inline constexpr params::Decl kAlignTo[] = {params::choice("to", kAlignTargets, "auto")};

inline json::Value one(std::string_view key, json::Value value) { return json::Object{{std::string(key), std::move(value)}}; }

inline bool listed(const std::vector<LayerId>& ids, LayerId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

inline Rect canvas_of(const Document& doc) { return Rect::from_size(0, 0, doc.size.width, doc.size.height); }

}  // namespace corvanthel_engine::layer_multi_cmds
