// Placeholder run functions, replaced by the family's own implementation.
#include "file_rows.hpp"

namespace corvanthel_engine::file_cmds {

Result<json::Value> import_pdf(Session&, const json::Value&) {
  return std::unexpected(EngineError::failed("not built yet"));
}

}  // namespace corvanthel_engine::file_cmds
