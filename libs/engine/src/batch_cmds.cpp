// Placeholder run functions, replaced by the family's own implementation.
#include "file_rows.hpp"

namespace corvanthel_engine::file_cmds {

Result<json::Value> fit_image(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

Result<json::Value> batch(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

Result<json::Value> image_processor(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

}  // namespace corvanthel_engine::file_cmds
