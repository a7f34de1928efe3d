// The document's notes and measurement scale in PSD: the "Anno" global block (text notes read
// into the document, other annotations such as sound notes carried through as their bytes) and
// image resource 1074. Unchanged notes and an unchanged scale are written back as read.
// Pure functions that never report an error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_doc/document.hpp"

namespace corvanthel_io::annotations_map {

using Bytes = std::vector<std::uint8_t>;

// One annotation of an "Anno" block: a text note, or any other annotation as its complete bytes
// (length field included).
using Entry = std::variant<corvanthel_doc::analysis::Note, Bytes>;

// The entries of an "Anno" block; nothing when the block does not read.
[[nodiscard]] std::optional<std::vector<Entry>> parse_entries(std::span<const std::uint8_t> bytes);
// An "Anno" block of the notes followed by the raw entries.
[[nodiscard]] Bytes write_anno(std::span<const corvanthel_doc::analysis::Note> notes,
                               std::span<const Bytes> raw);
// One "txtA" annotation.
[[nodiscard]] Bytes write_note(const corvanthel_doc::analysis::Note& note);
// Appends `text` as a length-prefixed Latin-1 string padded to an even length.
void pascal(Bytes& out, std::string_view text);

// `blocks` with the "Anno" block settled for the document's notes: kept when the stored notes
// still stand for them, rewritten, appended or removed otherwise.
[[nodiscard]] std::vector<corvanthel_doc::PsdGlobalBlock> export_blocks(
    const corvanthel_doc::Document& document, std::vector<corvanthel_doc::PsdGlobalBlock> blocks);

[[nodiscard]] std::optional<corvanthel_doc::analysis::MeasurementScale> scale_from_resource(
    std::span<const std::uint8_t> bytes);
// Whether the stored resource 1074 (or its absence) still stands for the document's scale.
[[nodiscard]] bool keep_raw_scale(const corvanthel_doc::Document& document);
[[nodiscard]] Bytes write_scale_resource(const corvanthel_doc::analysis::MeasurementScale& scale);

}  // namespace corvanthel_io::annotations_map
