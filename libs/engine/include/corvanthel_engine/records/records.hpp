// Every record JSON codec of the engine's commands, and `read<T>`, which reads any of them.
#pragma once

#include "corvanthel_engine/records/adjustment.hpp"
#include "corvanthel_engine/records/basic.hpp"
#include "corvanthel_engine/records/camera_raw.hpp"
#include "corvanthel_engine/records/effect_parts.hpp"
#include "corvanthel_engine/records/effects.hpp"
#include "corvanthel_engine/records/filter.hpp"
#include "corvanthel_engine/records/geometric.hpp"
#include "corvanthel_engine/records/kinds.hpp"
#include "corvanthel_engine/records/lens.hpp"
#include "corvanthel_engine/records/path.hpp"
#include "corvanthel_engine/records/text.hpp"
#include "corvanthel_engine/records/warp.hpp"

namespace corvanthel_engine::records {

// The record of type T read from `v` (object or array form), or the reader's one error.
template <typename T>
[[nodiscard]] json::Result<T> read(const json::Value& v) {
  T out{};
  CORVANTHEL_TRY(from_json(v, json::Source::Tree, out));
  return out;
}

}  // namespace corvanthel_engine::records
