// The helpers that the web output's sources share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_engine/error.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_engine::web_cmds {

// A decimal number (optional sign, digits with an optional point, optional exponent) that is
// finite; none for any other text.
[[nodiscard]] std::optional<double> read_decimal(std::string_view text);
// The parent folder of a path as text (invalid UTF-8 replaced); empty when there is none.
[[nodiscard]] std::string parent_text(std::string_view path);
// Refuses a document whose composite the machine cannot hold, with the engine's memory message.
[[nodiscard]] Result<void> fits_for_web(const corvanthel_doc::Document& document,
                                        std::string_view what);

}  // namespace corvanthel_engine::web_cmds
