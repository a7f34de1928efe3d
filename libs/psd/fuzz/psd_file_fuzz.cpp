// Any bytes as a PSD or PSB file: never a crash or an allocation past the limits; what is accepted
// writes back, and the written bytes read back and write again unchanged.
#include "corvanthel_psd/file.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace corvanthel_psd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = PsdFile::from_bytes(std::span(data, size));
  if (!file) return 0;
  const auto bytes = file->to_bytes();
  if (!bytes) __builtin_trap();
  const auto again = PsdFile::from_bytes(*bytes);
  if (!again) __builtin_trap();
  const auto twice = again->to_bytes();
  if (!twice || *twice != *bytes) __builtin_trap();
  (void)file->layer_tree();
  (void)file->merged_has_alpha();
  // Decoding is bounded by what the data can expand to; small images keep each run short.
  const Header& h = file->header;
  if (std::uint64_t{h.width} * h.height <= (1u << 20)) (void)file->composite_rgba8();
  if (file->layer_info)
    for (const LayerRecord& rec : file->layer_info->records) {
      (void)rec.name();
      (void)rec.layer_id();
      for (const ChannelData& c : rec.channels) {
        const auto s = rec.rect.size();
        if (s && s->first * s->second <= (1u << 20)) (void)rec.decode_channel(c.id, h.depth, h.psb);
      }
      for (const TaggedBlock& b : rec.blocks) (void)b.parsed();
    }
  for (const ImageResource& r : file->resources) (void)r.parsed();
  return 0;
}
