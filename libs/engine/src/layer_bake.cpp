// Placeholder run functions, replaced by the family's own implementation.
#include "file_rows.hpp"

namespace corvanthel_engine::file_cmds {

Result<json::Value> flatten_all_layer_effects(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

Result<json::Value> flatten_all_masks(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

}  // namespace corvanthel_engine::file_cmds
