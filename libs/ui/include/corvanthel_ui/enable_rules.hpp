// The interface's own refusals that depend on the document's layers (the Background layer, the
// kind of the active layer, its effects and masks), which the engine's availability rules of the
// commands do not cover. Pure reads; interface thread.
#pragma once

#include <string_view>

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc

namespace corvanthel_ui::enable_rules {

// True when the interface refuses `id` for `doc` with `layer` (null: no active layer) active.
[[nodiscard]] bool disabled_for(const corvanthel_doc::Document& doc,
                                const corvanthel_doc::Layer* layer, std::string_view id);

}  // namespace corvanthel_ui::enable_rules
