// The fill commands with hostile parameters: every content, blend mode, opacity, history state,
// colour and target of any shape, against a small document whose layer may carry a selection,
// a mask, an alpha channel, the Quick Mask, a transparency lock or a few history steps.
//
// Input: byte 0 chooses the command (an index into the list below), byte 1 the document: a
// selection of part of the canvas (bit 0), a layer mask (bit 1), an alpha channel (bit 2), the
// Quick Mask (bit 3), the layer's transparency locked (bit 4), two fills already recorded
// (bit 5), a 16-bit document (bit 6), an opaque Background (bit 7); the rest is the parameter
// text (when it is not JSON it is passed as a JSON string).
//
// Work per input is bounded: the canvas is 48 × 40, so every fill, pattern rendering and
// content-aware completion visits at most that many pixels, and the memory estimates refuse
// anything above 32 MB. A command either fails and leaves the document and its history as they
// were, or records at most one undo step, which brings the document back exactly.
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
    "edit.fill",
    "edit.fillForeground",
    "edit.fillBackground",
    "edit.fillForegroundPreserve",
    "edit.fillBackgroundPreserve",
};

const corvanthel_color::PixelFormat kMaskFormat{ColorMode::Grayscale, SampleType::U8, false};

Surface mask_square(const Rect& r, float value) {
  Surface s(kMaskFormat);
  s.fill_rect(r, std::vector<float>{value});
  return s;
}

// A 48 × 40 RGB document with a half-transparent layer over (6, 4)-(30, 28), dressed as byte 1
// says.
Document fill_document(std::uint8_t flags) {
  const SampleType depth = (flags & 64) ? SampleType::U16 : SampleType::U8;
  Document doc("Doc", 48, 40, ColorMode::Rgb, depth);
  if (flags & 128) {
    doc = Document::with_background("Doc", 48, 40, ColorMode::Rgb, depth,
                                    corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  }
  Surface px({ColorMode::Rgb, depth, true});
  px.fill_rect({6, 4, 30, 28}, std::vector<float>{0.9f, 0.3f, 0.1f, 0.6f});
  Layer layer("Layer 1", LayerContent::raster(std::move(px)));
  if (flags & 2) {
    layer.mask = corvanthel_doc::LayerMask::reveal_all();
    layer.mask->surface.fill_rect({10, 10, 20, 36}, std::vector<float>{0.25f});
  }
  layer.locks.transparency = (flags & 16) != 0;
  doc.layers.push_back(std::move(layer));
  if (flags & 4)
    doc.channels.push_back(corvanthel_doc::AlphaChannel{
        "Alpha 1", mask_square({2, 2, 20, 30}, 1.0f), std::nullopt,
        corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}, 0.5f,
        corvanthel_doc::ColorIndicates::MaskedAreas});
  if (flags & 8)
    doc.quick_mask = corvanthel_doc::AlphaChannel{
        "Quick Mask", mask_square({0, 0, 16, 16}, 0.5f),
        std::nullopt, corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1},
        0.5f,         corvanthel_doc::ColorIndicates::MaskedAreas};
  if (flags & 1) doc.selection = mask_square({8, 6, 26, 22}, 1.0f);
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  if (data[0] >= std::size(kCommands)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  json::Value params;
  if (auto parsed = json::parse(text))
    params = std::move(*parsed);
  else
    params = json::Value(std::string(text));
  const std::string_view id = kCommands[data[0]];

  const memory::ScopedLimit limit(32e6);
  Session s;
  s.add_document(fill_document(data[1]), std::nullopt);
  if (data[1] & 32) {
    (void)s.dispatch("edit.fill", json::parse(R"({"contents":"white","opacity":40})").value(),
                     false);
    (void)s.dispatch("edit.fill", json::parse(R"({"contents":"black","mode":"dissolve"})").value(),
                     false);
  }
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
