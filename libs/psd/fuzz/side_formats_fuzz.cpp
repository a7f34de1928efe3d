// Any bytes through the readers of the structures inside PSD files and beside them, the first byte
// choosing the reader: never a crash or an allocation past the limits, and what reads writes back
// and reads back equal where the format is written as read.
#include "corvanthel_psd/filter_effects.hpp"
#include "corvanthel_psd/layer.hpp"
#include "corvanthel_psd/metadata.hpp"
#include "corvanthel_psd/path.hpp"
#include "corvanthel_psd/patterns.hpp"
#include "corvanthel_psd/resources.hpp"
#include "corvanthel_psd/slices.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

using namespace corvanthel_psd;

// Input that a reader rejects is simply passed over. A trap marks a broken round trip, which the
// fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span bytes(data + 1, size - 1);
  // The remainder maps every first byte to a reader: 13 % 9 = 4 picks the slices.
  switch (data[0] % 9) {
    case 0:
      if (const auto p = parse_pat_file(bytes)) {
        const auto again = parse_pat_file(*write_pat_file(*p));
        if (!again || *again != *p) __builtin_trap();
      }
      break;
    case 1: (void)parse_pattern_block(bytes); break;
    case 2:
      if (const auto fx = FilterEffects::parse(bytes)) {
        const auto again = FilterEffects::parse(fx->to_bytes());
        if (!again || !(*again == *fx)) __builtin_trap();
        for (const auto& item : fx->items) (void)item.decoded_mask();
      }
      break;
    case 3:
      if (const auto items = parse_shmd(bytes)) {
        const auto again = parse_shmd(write_shmd(*items));
        if (!again || *again != *items) __builtin_trap();
      }
      break;
    case 4:
      if (const auto s = SlicesResource::from_bytes(bytes)) {
        // Checks only that the written bytes can be read again, not that they give an equal value.
        if (!SlicesResource::from_bytes(s->to_bytes())) __builtin_trap();
      }
      break;
    case 5:
      // Nothing in the input tells which layout it uses, so the same bytes are tried as both.
      for (const bool psb : {false, true})
        if (const auto info = LayerInfo::read_body(bytes, psb)) {
          Bytes out, twice;
          if (!info->write_body(out, psb)) __builtin_trap();
          const auto again = LayerInfo::read_body(out, psb);
          // Compares the first and second writing, not the input, so input that is stored
          // differently from how it is written back is no failure.
          if (!again || !again->write_body(twice, psb) || twice != out) __builtin_trap();
        }
      break;
    case 6: {
      Reader r(bytes);
      // The flag comes from the parity of the full size, selector byte included: 11 bytes give
      // true.
      if (const auto run = read_blocks(r, (size & 1) != 0)) {
        for (const TaggedBlock& b : run->first) (void)b.parsed();
      }
      break;
    }
    case 7: {
      Reader r(bytes);
      while (!r.at_end()) {
        const auto res = ImageResource::read(r);
        if (!res) break;
        (void)res->parsed();
        if (res->id == 1045) (void)unicode_names(res->data);
      }
      break;
    }
    default: {
      PathData path;
      // Each record takes 26 bytes, a big-endian selector and 24 bytes of data. A shorter tail is
      // dropped: 60 bytes make two records and leave 8 unused.
      for (std::size_t at = 0; at + 26 <= bytes.size(); at += 26) {
        PathRecord rec;
        rec.selector = static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
        std::memcpy(rec.data.data(), bytes.data() + at + 2, 24);
        path.records.push_back(rec);
      }
      const auto subpaths = path.subpaths();
      (void)PathData::from_subpaths(subpaths, true).to_bytes();
      break;
    }
  }
  return 0;
}
