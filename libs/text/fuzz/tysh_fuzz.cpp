// Any bytes as a type-tool block: what reads writes back and reads again, imports as a text
// layer, and the layer's own block imports again; its style sheets read, and a document's named
// styles written into it read again, and its runs serve to patch a Txt2 object.
#include <cstddef>
#include <cstdint>
#include <span>

#include "corvanthel_doc/text_styles.hpp"
#include "corvanthel_text/psd.hpp"
#include "corvanthel_text/psd_styles.hpp"

using namespace corvanthel_text::psd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span bytes(data, size);
  const auto block = parse_tysh(bytes);
  if (!block) return 0;
  if (!parse_tysh(write_tysh(*block))) __builtin_trap();
  (void)engine_text_is_blank(bytes);
  (void)box_bounds(bytes);
  const auto layer = text_layer_from_tysh(bytes, 72);
  if (!layer) __builtin_trap();
  (void)tysh_text_box(bytes, layer->text);
  auto kept = *layer;
  kept.psd_raw = corvanthel_base::share_bytes(corvanthel_psd::Bytes(bytes.begin(), bytes.end()));
  if (!text_layer_from_tysh(build_tysh(kept, std::nullopt, 300), 300)) __builtin_trap();

  const bool has_sheets = read_style_sheets(bytes, 72).has_value();
  (void)has_named_sheets(bytes);
  corvanthel_doc::text_styles::TextStyles styles;
  styles.character.push_back({1, "Heading", {}});
  styles.paragraph.push_back({2, "Quote", {}, {}});
  auto styled = kept;
  for (auto& run : styled.runs) run.style.style_sheet = 1;
  // Sheets that read are still there once the document's styles are written in.
  if (const auto written = write_style_sheets(bytes, styled, styles, 72)) {
    if (has_sheets && !read_style_sheets(*written, 72)) __builtin_trap();
  }
  (void)ed_runs(bytes, RunKind::Style);
  (void)ed_runs(bytes, RunKind::Paragraph);
  if (const auto indexed = set_text_index(bytes, 0)) {
    auto txt2 = parse_txt2(corvanthel_psd::Bytes{' ', '/', '0', ' ', '<', '<', ' ', '/', '1', ' ', '<', '<', ' ', '/', '0',
                                                 ' ', '[', ' ', ']', ' ', '>', '>', ' ', '>', '>'});
    if (txt2) (void)patch_txt2(*txt2, *layer, *indexed, *indexed, 72);
  }
  return 0;
}
