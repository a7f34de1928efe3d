#include "corvanthel_compose/multichannel.hpp"

namespace corvanthel_compose::multichannel {

Buffer inks(const corvanthel_doc::Document& /*document*/, const Rect& rect) {
  // The channel inks are not rendered yet: the layers composite onto transparency.
  return Buffer::transparent(rect);
}

}  // namespace corvanthel_compose::multichannel
