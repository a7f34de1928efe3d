// The colour-management policy applied to a document as it opens, and its answer to the
// interface. Pure function on the caller's thread.
#pragma once

#include "corvanthel_base/json.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_engine {
struct ColorSettings;
}

namespace corvanthel_engine::color_cmds {

// Applies the opening policy to `document` and answers {"ask": bool, and "mismatch" and
// "missing" when the user must be asked}. The policy keeps the file's own profile (or its
// absence) and asks nothing: {"ask": false}.
[[nodiscard]] corvanthel_base::json::Value open_policy(const ColorSettings& settings,
                                                       corvanthel_doc::Document& document);

}  // namespace corvanthel_engine::color_cmds
