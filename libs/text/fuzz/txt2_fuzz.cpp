// Any bytes as a Txt2 block, applied to a small layer through blocks whose TextIndex is the
// first byte (0 to 255) and -1.
#include <cstddef>
#include <cstdint>
#include <span>

#include "corvanthel_text/psd.hpp"

using namespace corvanthel_text::psd;
namespace T = corvanthel_doc::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span bytes(data, size);
  (void)txt2_object_count(bytes);
  const auto root = parse_txt2(bytes);
  if (!root) return 0;
  for (const std::int32_t index : {size > 0 ? static_cast<std::int32_t>(data[0] % 8) : 0, -1}) {
    TySh block;
    block.text.with("TextIndex", corvanthel_psd::Value{corvanthel_psd::Value::Integer{index}});
    const auto block_bytes = write_tysh(block);
    for (const char* text : {"ab", "Hello\nWorld", ""}) {
      T::TextLayer layer;
      layer.text = text;
      layer.runs = {{layer.text.size(), T::CharStyle{}}};
      apply_txt2(layer, block_bytes, *root);
      apply_txt2_frame(layer, block_bytes, *root);
      (void)txt2_frame(*root, static_cast<std::size_t>(index < 0 ? 0 : index));
    }
  }
  return 0;
}
