// Multichannel documents: the inks of the document's channels form the backdrop the layers
// composite onto. Ink rendering is not built yet: `inks` gives a transparent backdrop.
#pragma once

#include "corvanthel_compose/buffer.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_compose::multichannel {

// The backdrop of a tile of a Multichannel document over `rect`. Today: transparent.
[[nodiscard]] Buffer inks(const corvanthel_doc::Document& document, const Rect& rect);

}  // namespace corvanthel_compose::multichannel
