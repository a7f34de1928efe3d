// Multichannel documents: the inks of the document's channels, drawn on white paper, form the
// backdrop the layers of every tile composite onto.
#pragma once

#include "corvanthel_compose/buffer.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_compose::multichannel {

// The document's ink channels over `rect` on opaque white: each channel's coverage multiplies the
// picture by its ink colour, and its solidity replaces that share with the flat ink colour. A
// channel without an ink colour draws as black with solidity 0.
[[nodiscard]] Buffer inks(const corvanthel_doc::Document& document, const Rect& rect);

}  // namespace corvanthel_compose::multichannel
