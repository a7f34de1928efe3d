/*
 * Answers a fixed object whose "ask" entry is false, without reading the settings or the document.
 */
#include "corvanthel_engine/open_policy.hpp"

#include "corvanthel_engine/color_state.hpp"

namespace corvanthel_engine::color_cmds {

corvanthel_base::json::Value open_policy(const ColorSettings&, corvanthel_doc::Document&) {
  return corvanthel_base::json::Object{{"ask", false}};
}

}  // namespace corvanthel_engine::color_cmds
