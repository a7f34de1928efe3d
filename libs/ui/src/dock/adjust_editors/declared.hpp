// The adjustment editors read the keys they draw by the declarations of the adjustment's command,
// as the command reads them.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_ui::adjust_editors {

// The declaration of `key` among the parameters of the command that applies the adjustment
// `kind` ("image.adjustments.<kind>"); the command must declare it.
[[nodiscard]] const corvanthel_engine::params::Decl& declared(std::string_view kind,
                                                              std::string_view key);

}  // namespace corvanthel_ui::adjust_editors
