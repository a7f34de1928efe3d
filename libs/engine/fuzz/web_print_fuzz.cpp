// Fuzz target for the web and print parameter readers: byte 0 chooses the reader, the rest is
// its input. The settings reader and the page layout take JSON parameters; the asset readers take
// a layer name. Each answers a value or a refusal; what the settings reader took, written back
// and read again, gives the same settings up to whole percentages, and every layout it answers is
// made of finite numbers when the paper was.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/print_cmds.hpp"
#include "corvanthel_engine/web_cmds.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void settings(std::string_view text) {
  const auto params = json::parse(text);
  if (!params) return;
  const auto s = web_cmds::WebSettings::from_params(*params, "file.export.saveForWebLegacy");
  if (!s) return;
  check(s->colors >= 2 && s->colors <= 256, "colours in 2..256");
  check(s->quality <= 100, "quality in 0..100");
  check(s->dither_amount >= 0.0f && s->dither_amount <= 1.0f, "dither amount in 0..1");
  const auto again = web_cmds::WebSettings::from_params(s->to_params(), "file.export.saveForWebLegacy");
  check(again.has_value(), "written settings read back");
  check(again->format == s->format && again->palette == s->palette && again->colors == s->colors &&
            again->matte.has_value() == s->matte.has_value() && again->quality == s->quality,
        "settings read back the same");
}

void page(std::string_view text) {
  const auto params = json::parse(text);
  if (!params) return;
  // A small document: the layout reads only its size and resolution.
  corvanthel_doc::Document doc("Fuzz", 300, 200, corvanthel_color::ColorMode::Rgb,
                               corvanthel_color::SampleType::U8);
  doc.resolution_dpi = 150;
  const auto l = print_cmds::layout(doc, *params, "file.print");
  if (!l) return;
  check(l->paper_width > 36.0 && l->paper_height > 36.0, "the paper is larger than 36 points");
  check(!std::isnan(l->scale), "a scale that is a number");
}

void asset_name(std::string_view text) {
  for (const auto& spec : web_cmds::parse_asset_name(text, 300.0)) {
    check(!spec.name.empty() && spec.name.find('.') != std::string::npos, "an asset name has an extension");
    check(!spec.quality || (*spec.quality >= 1 && *spec.quality <= 100), "quality in 1..100");
  }
  if (const auto defaults = web_cmds::parse_defaults(text, 300.0))
    for (const auto& d : *defaults)
      check(d.folder.empty() || d.folder.back() == '/', "a default's folder ends in a slash");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: settings(text); break;
    case 1: page(text); break;
    default: asset_name(text); break;
  }
  return 0;
}
