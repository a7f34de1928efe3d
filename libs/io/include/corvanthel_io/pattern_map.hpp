// Document patterns and PSD patterns: the conversion of one pattern each way, the document's
// global pattern blocks ("Patt", "Pat2", "Pat3"; written back byte for byte while the patterns
// are unchanged) and PAT files. Pure functions on the caller's thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>
#include "corvanthel_base/expected.hpp"
#include "corvanthel_io/map_error.hpp"

#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_psd/patterns.hpp"

namespace corvanthel_io::pattern_map {

[[nodiscard]] corvanthel_psd::PsdPattern to_psd(const corvanthel_doc::Pattern& pattern);
// Nothing for an empty size, an indexed pattern without a palette, too few planes, or pixels
// that do not fit in memory.
[[nodiscard]] std::optional<corvanthel_doc::Pattern> from_psd(
    const corvanthel_psd::PsdPattern& psd);

// The patterns of the document's stored global pattern blocks, in block order.
[[nodiscard]] std::vector<corvanthel_doc::Pattern> from_global_blocks(
    const corvanthel_doc::Document& doc);
// The global blocks to write: the stored ones when they still hold the document's patterns,
// else with the first pattern block rebuilt from the document and the others dropped.
[[nodiscard]] std::vector<corvanthel_doc::PsdGlobalBlock> export_global_blocks(
    const corvanthel_doc::Document& doc);

[[nodiscard]] corvanthel_base::Expected<std::vector<corvanthel_doc::Pattern>, MapError> read_pat(
    std::span<const std::uint8_t> bytes);
[[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, MapError> write_pat(
    std::span<const corvanthel_doc::Pattern> patterns);

}  // namespace corvanthel_io::pattern_map
