// Placeholder run functions, replaced by the family's own implementation.
#include "file_rows.hpp"

namespace corvanthel_engine::file_cmds {

Result<json::Value> layers_to_files(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

Result<json::Value> load_files_into_stack(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

Result<json::Value> conditional_mode_change(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

}  // namespace corvanthel_engine::file_cmds
