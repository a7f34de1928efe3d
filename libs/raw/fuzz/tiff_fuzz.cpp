// Fuzz target for the TIFF structure reader and the readers built on it: every directory that
// the walk reaches, every value of every entry as integer, number and text, the DNG colour tags
// and the opcode lists. No read may touch a byte outside the input (the sanitizers watch), and
// the walk stays within its caps.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_raw/color.hpp"
#include "corvanthel_raw/opcodes.hpp"
#include "corvanthel_raw/tiff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto tiff = corvanthel_raw::Tiff::open(std::span<const std::uint8_t>(data, size));
  if (!tiff) return 0;
  const std::vector<corvanthel_raw::Ifd> dirs = tiff->all_ifds();
  if (dirs.size() > 64) std::abort();
  for (const corvanthel_raw::Ifd& d : dirs) {
    if (d.entries.size() > 4096) std::abort();
    for (const corvanthel_raw::Entry& e : d.entries) {
      // A few values of each entry: the list readers below read up to 2^20 of them.
      for (std::uint32_t i = 0; i < 4; ++i) {
        (void)tiff->uint(e, i);
        (void)tiff->float_(e, i);
      }
      (void)tiff->ascii(e);
      if (e.count <= 65536) (void)tiff->uints(e);
    }
    (void)tiff->tag_floats(d.entries, 50714);
    (void)corvanthel_raw::dng::color_info(*tiff, d.entries);
    std::vector<std::string> notices;
    (void)corvanthel_raw::dng::read_opcode_lists(*tiff, d.entries, notices);
  }
  return 0;
}
