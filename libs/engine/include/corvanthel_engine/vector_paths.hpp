// What the interface's path and shape tools share with the vector commands: the JSON form of a
// path that the path commands read, and the outline "shape.create" draws for its parameters,
// which the shape tools show while a drag goes on.
#pragma once

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/vector.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine::vector_cmds {

// The JSON form of a path: every knot as {"anchor", "in", "out", "smooth"}.
[[nodiscard]] corvanthel_base::json::Value path_json(const corvanthel_doc::vector::Path& path);
// The outline "shape.create" would draw for `params`, for the shape tool's preview.
[[nodiscard]] Result<corvanthel_doc::vector::Path> shape_path(
    const corvanthel_base::json::Value& params);

}  // namespace corvanthel_engine::vector_cmds
