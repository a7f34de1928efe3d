#include "corvanthel_raw/tiffep.hpp"

#include "make.hpp"

namespace corvanthel_raw::tiffep {

bool is_sony_non_cfa(const Tiff& tiff, std::span<const Ifd> dirs) {
  bool sony_tag = false, sony_make = false;
  for (const Ifd& d : dirs) {
    sony_tag |= d.find(0x7000) != nullptr;
    if (const Entry* e = d.find(kMakeTag))
      if (const auto make = tiff.ascii(*e)) sony_make |= upper_ascii(*make).starts_with("SONY");
  }
  return sony_tag && sony_make;
}

}  // namespace corvanthel_raw::tiffep
