// Placeholder run functions, replaced by the family's own implementation.
#include "file_rows.hpp"

namespace corvanthel_engine::file_cmds {

Result<json::Value> new_guide_layout(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

Result<json::Value> guides_from_shape(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

Result<json::Value> clear_canvas_guides(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

}  // namespace corvanthel_engine::file_cmds
