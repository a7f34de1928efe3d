// Fuzz target for the DNG opcode list reader: the input is one opcode list, held by a directory
// entry of OpcodeList1, 2 or 3 (chosen by the first byte) in a small TIFF built around it. Every
// list gives gain maps and notices without crashing, and every kept map's gains match its size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "corvanthel_raw/opcodes.hpp"
#include "corvanthel_raw/tiff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint16_t tags[] = {51008, 51009, 51022};
  const std::uint16_t tag = tags[data[0] % 3];
  // "II*\0", the directory at 8 with one UNDEFINED entry of the list's length at offset 26.
  std::vector<std::uint8_t> file = {'I', 'I', '*', 0, 8, 0, 0, 0, 1, 0};
  const auto put16 = [&](std::uint32_t v) {
    file.push_back(static_cast<std::uint8_t>(v)), file.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put16(tag), put16(7), put32(static_cast<std::uint32_t>(size - 1)), put32(26), put32(0);
  file.insert(file.end(), data + 1, data + size);
  const auto tiff = corvanthel_raw::Tiff::open(file);
  const auto ifd = tiff->ifd_at(8);
  if (!ifd) return 0;
  std::vector<std::string> notices;
  for (const corvanthel_raw::GainMap& g :
       corvanthel_raw::dng::read_opcode_lists(*tiff, ifd->entries, notices)) {
    if (g.gains.size() != std::size_t{g.points_v} * g.points_h * g.map_planes) std::abort();
    (void)g.row(0, 0.5);
  }
  return 0;
}
