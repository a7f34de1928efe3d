// The transform and warp commands with hostile parameters: matrices and quads that scale by huge
// factors, collapse, throw corners past the horizon or hold non-finite numbers, warp meshes and
// grids of any size, and interpolation and target names of any kind, against a small document
// whose layer may carry a selection, masks, alpha channels, the Quick Mask, a smart object or a
// group around it. The same input feeds the quad and warp parameter readers directly.
//
// Input: byte 0 chooses the command (an index into the list below; past its end the readers
// alone run), byte 1 the document: a selection of part of the canvas (bit 0), a linked mask with
// content on the layer (bit 1), an unlinked one instead (bit 2), an alpha channel (bit 3), the
// Quick Mask (bit 4), the layer turned into a smart object (bit 5), the layer inside a group
// (bit 6), an opaque Background (bit 7); the rest is the parameter text (when it is not JSON it is
// passed as a JSON string).
//
// Work per input is bounded by memory: the machine is taken to have 8 MB, so every estimate of
// the commands refuses what would make more, as it refuses on a real machine what cannot fit
// (the most a transform may then make, a wedge of tiles thrown across the horizon, is resampled
// in seconds here).
// A command either fails and leaves the document and its history as they were, or records at
// most one undo step, which brings the document back exactly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory_budget.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "distort/transform_cmds.hpp"
#include "distort/warp_cmds.hpp"
#include "layer/smart_cmds.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

constexpr const char* kCommands[] = {
    "edit.transform",
    "edit.transform.again",
    "edit.transform.warp",
    "edit.transform.splitWarpCrosswise",
    "edit.transform.splitWarpHorizontally",
    "edit.transform.splitWarpVertically",
    "edit.transform.removeWarpSplit",
    "edit.transform.warpGrid",
    "layer.smartObjects.warp",
    "select.transformSelection",
    "image.rotation.arbitrary",
};

const corvanthel_color::PixelFormat kGray{ColorMode::Grayscale, SampleType::U8, false};

Surface gray_square(const Rect& r, float value) {
  Surface s(kGray);
  s.fill_rect(r, std::vector<float>{value});
  return s;
}

// A 48 × 40 RGB document with a half-transparent layer over (6, 4)-(30, 28), dressed as byte 1
// says.
Document document(std::uint8_t flags) {
  Document doc("Doc", 48, 40, ColorMode::Rgb, SampleType::U8);
  if (flags & 128) {
    doc = Document::with_background("Doc", 48, 40, ColorMode::Rgb, SampleType::U8,
                                    corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  }
  Surface px({ColorMode::Rgb, SampleType::U8, true});
  px.fill_rect({6, 4, 30, 28}, std::vector<float>{0.9f, 0.3f, 0.1f, 0.6f});
  Layer layer("Layer 1", LayerContent::raster(std::move(px)));
  if (flags & 6) {
    layer.mask = corvanthel_doc::LayerMask::reveal_all();
    layer.mask->surface.fill_rect({10, 10, 20, 36}, std::vector<float>{0.25f});
    layer.mask->linked = (flags & 2) != 0;
  }
  if (flags & 32) {
    auto smart = smart_cmds::layer_to_smart(doc, layer);
    check(smart.has_value(), "smart object");
    layer = std::move(*smart);
  }
  if (flags & 64) layer = Layer("Group", LayerContent::group({std::move(layer)}));
  doc.layers.push_back(std::move(layer));
  if (flags & 8)
    doc.channels.push_back(
        corvanthel_doc::AlphaChannel{"Alpha 1", gray_square({2, 2, 20, 30}, 1.0f), std::nullopt,
                                     corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}, 0.5f,
                                     corvanthel_doc::ColorIndicates::MaskedAreas});
  if (flags & 16)
    doc.quick_mask = corvanthel_doc::AlphaChannel{
        "Quick Mask", gray_square({0, 0, 16, 16}, 0.5f),
        std::nullopt, corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1},
        0.5f,         corvanthel_doc::ColorIndicates::MaskedAreas};
  if (flags & 1) doc.selection = gray_square({8, 6, 26, 22}, 1.0f);
  return doc;
}

// The readers alone: a quad's corners, and a warp over a box the input's first numbers give.
void read_directly(const json::Value& params) {
  if (const auto corners = transform_cmds::corner_points(params)) (void)corners->size();
  corvanthel_geom::warp::Bounds box{0, 0, 64, 64};
  if (params.is_object())
    if (const json::Value* r = params.find("rect");
        r && r->is_array() && r->as_array().size() == 4) {
      double v[4]{};
      for (std::size_t i = 0; i < 4; ++i)
        if (r->as_array()[i].is_number()) v[i] = commands::number_of(r->as_array()[i]);
      box = {v[0], v[1], v[2], v[3]};
    }
  if (auto w = warp_cmds::warp_from_params("edit.transform.warp", params, box); !w)
    check(w.error().is<EngineError::InvalidParams>(), "a warp reader fails as invalid parameters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  json::Value params;
  if (auto parsed = json::parse(text))
    params = std::move(*parsed);
  else
    params = json::Value(std::string(text));
  read_directly(params);
  if (data[0] >= std::size(kCommands)) return 0;
  const std::string_view id = kCommands[data[0]];

  const memory::ScopedLimit limit(8e6);
  Session s;
  s.add_document(document(data[1]), std::nullopt);
  DocState* d = s.active_doc();
  const auto before = d->doc;
  const std::size_t steps = d->history.past().size();
  auto result = s.dispatch(id, params, false);
  d = s.active_doc();
  check(d != nullptr, "the document stays open");
  const auto& h = d->history;
  const bool unchanged = d->doc == before && h.past().size() == steps && h.future().empty();
  if (!result) {
    check(unchanged, "a failure changes nothing");
    return 0;
  }
  if (unchanged) return 0;
  check(h.past().size() == steps + 1 && h.future().empty() && h.past().back().document == before,
        "one undo step");
  check(s.undo(), "undo");
  check(s.active_doc()->doc == before, "undo restores the document");
  return 0;
}
