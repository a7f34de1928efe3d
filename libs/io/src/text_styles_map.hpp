// The named character and paragraph style sheets of a PSD file's type layers, brought into the
// document's style definitions, with every run of those layers pointed at the definition it uses.
#pragma once

#include <string>
#include <vector>

#include "corvanthel_doc/document.hpp"

namespace corvanthel_io::text_styles_map {

// Imports the sheets of every text layer that keeps its PSD type data; the notices name the
// sheets left out because the style id space is exhausted.
[[nodiscard]] std::vector<std::string> import(corvanthel_doc::Document& document);

}  // namespace corvanthel_io::text_styles_map
