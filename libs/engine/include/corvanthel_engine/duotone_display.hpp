// The copy of a duotone document that the canvas draws instead of the document itself.
//
// A pure function of the document: it may run on any thread, needs no lock, and shares every
// pixel tile with the document, so it can be built for every frame.
#pragma once

#include <optional>

namespace corvanthel_doc {
struct Document;
}  // namespace corvanthel_doc

namespace corvanthel_engine::mode_cmds {

// The copy of a duotone document that the canvas draws: the document with a Gradient Map layer
// "Duotone" on top painting every grey with its duotone colour. None for any other document.
// The copy is only drawn: it never replaces the document, is never saved and records nothing.
[[nodiscard]] std::optional<corvanthel_doc::Document> display_document(
    const corvanthel_doc::Document& doc);

}  // namespace corvanthel_engine::mode_cmds
