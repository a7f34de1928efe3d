// Fuzz target for the brush readers: the brush reader from text and from the parsed value tree,
// the preset list reader and the stored-tip decoder are fed the input. A reader either fails
// with a message or gives a value whose written forms (value tree and compact text) read back
// equal. A number beyond the 32-bit float range is held as an infinity and written as null, so
// values holding such numbers are only checked for failing cleanly.
#include <algorithm>
#include <string>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "corvanthel_paint/brush.hpp"

namespace json = corvanthel_base::json;
namespace brush = corvanthel_paint::brush;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A brush holding a float that is not finite writes it as null, which the readers refuse; in
// the compact text a null can only follow ":", "[" or "," (base64 tile data holds none of them).
bool writes_null(const brush::BrushSettings& b) {
  const std::string text = brush::brush_to_text(b);
  return text.find(":null") != std::string::npos || text.find("[null") != std::string::npos ||
         text.find(",null") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)brush::decode_tips(std::vector<brush::StoredTip>{std::vector<std::uint8_t>(data, data + size)});
  if (json::nesting_depth(text) > 64) return 0;
  auto from_text = brush::read_brush_text(text);
  auto parsed = json::parse(text);
  if (!parsed) {
    check(!from_text);
    return 0;
  }
  auto from_tree = brush::read_brush(*parsed);
  // Text refuses a key given twice, which the value tree has already reduced to its last value;
  // read front to back, it may also fail first at the value given before the repetition. Written
  // again from the tree, without repetitions, the text reads as the tree does.
  if (from_text) check(from_tree && *from_text == *from_tree);
  if (from_tree && !from_text) {
    auto again = brush::read_brush_text(json::write_compact(*parsed));
    check(again && *again == *from_tree);
  }
  if (from_tree) {
    auto back = brush::read_brush(brush::brush_to_json(*from_tree));
    auto back_text = brush::read_brush_text(brush::brush_to_text(*from_tree));
    if (!writes_null(*from_tree)) {
      check(back && *back == *from_tree);
      check(back_text && *back_text == *from_tree);
    }
  } else {
    check(!from_tree.error().message.empty());
  }
  auto presets = brush::read_presets(*parsed);
  if (!presets) {
    check(!presets.error().message.empty());
  } else if (std::none_of(presets->begin(), presets->end(),
                          [](const brush::BrushPreset& p) { return writes_null(p.brush); })) {
    json::Array written;
    for (const brush::BrushPreset& p : *presets) written.push_back(brush::preset_to_json(p));
    auto again = brush::read_presets(json::Value(std::move(written)));
    check(again && *again == *presets);
  }
  return 0;
}
