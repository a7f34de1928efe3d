// Variables and data sets by command: variables bind names to layers (visibility, text or
// pixels), data sets give them values; a data set is applied as one undo step, data sets are
// imported from delimited text files and each is written out as an image file.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::variables_cmds {

// The invalid-parameters error of command `id` with `message`.
[[nodiscard]] EngineError bad(std::string_view id, std::string message);

// {"defs", "dataSets", "active"} of the active document, or the no-document error.
[[nodiscard]] Result<corvanthel_base::json::Value> list(const Session& session);

// Writes `values` into the layers of `document` by `defs`: visibility, text of text layers and
// the pixels of raster layers replaced by placed image files. The first failure ends the pass.
[[nodiscard]] Result<void> apply_to_doc(corvanthel_doc::Document& document,
                                        std::span<const corvanthel_doc::variables::VariableDef> defs,
                                        std::span<const corvanthel_doc::variables::DataValue> values);

// The fields of one line of delimited text: quotes make the delimiter ordinary, two quotes in a
// row inside them stand for one, nothing is trimmed.
[[nodiscard]] std::vector<std::string> split_csv(std::string_view line, std::string_view delimiter);

// The data sets a delimited text file gives over the definitions `defs`; "empty CSV" (invalid
// parameters of `id`) without a header.
[[nodiscard]] Result<std::vector<corvanthel_doc::variables::DataSet>> parse_data_sets(
    std::string_view text, std::string_view delimiter,
    std::span<const corvanthel_doc::variables::VariableDef> defs, std::string_view id);

// The records of the variable commands, in the table's order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::variables_cmds
