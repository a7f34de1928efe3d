// Any bytes as a Txt2 block, applied to a small layer through blocks whose TextIndex is the
// first byte (0 to 7) and -1, and kept in step with an edited layer and a new box layer through
// built blocks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
  // Patching object `index` for an edited layer, and appending an object for a box layer.
  const std::int32_t index = size > 0 ? static_cast<std::int32_t>(data[0] % 8) : 0;
  T::TextLayer layer;
  layer.text = "ab";
  layer.runs = {{2, T::CharStyle{}}};
  const auto kept = set_text_index(build_tysh(layer, std::nullopt, 72), index);
  layer.text = "a\nbc";
  layer.runs = {{4, T::CharStyle{}}};
  layer.runs.back().style.size_pt = 20;
  const auto edited = set_text_index(build_tysh(layer, std::nullopt, 72), index);
  const auto count = txt2_object_count(bytes);
  layer.shape.value = T::TextShape::Box{0, 0, 50, 20};
  const auto boxed = set_text_index(build_tysh(layer, std::nullopt, 72), count ? static_cast<std::int64_t>(*count) : 0);
  if (kept && edited && boxed) {
    auto tree = *root;
    (void)patch_txt2(tree, layer, *kept, *edited, 72);
    const std::vector<corvanthel_psd::Bytes> candidates{*kept};
    (void)append_txt2(tree, *root, layer, candidates, *boxed, 72);
  }
  return 0;
}
