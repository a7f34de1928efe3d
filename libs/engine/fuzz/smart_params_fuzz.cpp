// The smart-filter and layer-comp commands with hostile parameters, and their parameter readers
// (the "index" rule, the merge of filter parameters, the opacity reading, the choice of a comp),
// against a small document holding a smart object with a few filters and a few comps.
//
// The smart-object commands run too; every "path" they are given is confined to a folder of the
// target's own.
//
// Input: byte 0 chooses the command (an index into the list below), byte 1 the document: the
// number of smart filters (bits 0-1), a filter mask (bit 2), contents that cannot be read (bit
// 3), the number of comps (bits 4-5), a comp applied last (bit 6), a comp recording a layer that
// is gone (bit 7); the rest is the parameter text (when it is not JSON it is passed as a JSON
// string).
//
// Work per input is bounded: the canvas is 8 × 8 and the lists hold at most three items. A
// command either fails and leaves the document and its history as they were, or records at most
// one undo step, which brings the document back exactly.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/memory_budget.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/comps_cmds.hpp"
#include "layer/smart_cmds.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

constexpr const char* kCommands[] = {
    "layer.smartFilter.disableSmartFilters", "layer.smartFilter.deleteFilterMask",
    "layer.smartFilter.disableFilterMask",   "layer.smartFilter.blendingOptions",
    "layer.smartFilter.clearSmartFilters",   "layer.smartFilter.setVisible",
    "layer.smartFilter.setParams",           "layer.smartFilter.delete",
    "layer.smartFilter.move",                "layerComp.new",
    "layerComp.update",                      "layerComp.apply",
    "layerComp.previous",                    "layerComp.next",
    "layerComp.delete",                      "layerComp.duplicate",
    "layerComp.rename",                      "layerComp.setComment",
    "layerComp.setOptions",                  "layerComp.restoreLastDocumentState",
    "layerComp.updateWarnings",              "layerComp.list",
    "layer.smartObjects.convertToSmartObject", "filter.convertForSmartFilters",
    "layer.smartObjects.newSmartObjectViaCopy", "layer.smartObjects.rasterize",
    "layer.smartObjects.editContents",       "layer.smartObjects.saveContents",
    "layer.smartObjects.replaceContents",    "layer.smartObjects.exportContents",
    "layer.smartObjects.relinkToFile",       "layer.smartObjects.updateModifiedContent",
    "layer.smartObjects.updateAllModifiedContent", "layer.smartObjects.convertToLayers",
    "layer.smartObjects.convertToEmbedded",  "layer.smartObjects.convertToLinked",
};

// The folder every path the input names is moved into, so that the commands that read and
// write files only ever touch files of their own; removed when the process ends.
struct FuzzFolder {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("smart_params_fuzz." + std::to_string(::getpid())))
                         .string();
  FuzzFolder() { std::filesystem::create_directories(path); }
  ~FuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& fuzz_folder() {
  static const FuzzFolder folder;
  return folder.path;
}

// A "path" text kept as a file name inside the fuzz folder (its last component, slashes and
// dots at the front dropped); the name may be empty, which the commands refuse.
void confine_path(json::Value& params) {
  if (!params.is_object()) return;
  json::Value* path = params.as_object().find("path");
  if (path == nullptr || !path->is_string()) return;
  std::string name = path->as_string();
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
    name = name.substr(slash + 1);
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  *path = json::Value(name.empty() ? std::string() : fuzz_folder() + "/" + name.substr(0, 64));
}

Document smart_document(std::uint8_t flags) {
  Document doc("Doc", 8, 8, ColorMode::Rgb, SampleType::U8);
  corvanthel_raster::Surface pixels(corvanthel_color::PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  pixels.fill_rect({1, 1, 6, 5}, std::vector<float>{0.8f, 0.2f, 0.6f, 1.0f});
  auto smart = smart_cmds::layer_to_smart(doc, Layer("P", LayerContent::raster(std::move(pixels))));
  check(smart.has_value(), "the smart object is made");
  auto& content = std::get<LayerContent::Smart>(smart->content.kind);
  for (int i = 0; i < (flags & 3); ++i) {
    corvanthel_doc::SmartFilter f;
    f.command = i == 1 ? "filter.stylize.solarize" : "psd.unsupportedFilter";
    f.params = json::Value(json::Object{{"radius", std::uint64_t(2)}});
    content.smart_filters.push_back(std::move(f));
  }
  if (flags & 4) content.filter_mask = corvanthel_doc::LayerMask::reveal_all();
  if (flags & 8)
    content.source.kind = corvanthel_doc::SmartSource::Linked{"/nonexistent/contents.png"};
  doc.layers.push_back(std::move(*smart));
  const auto states = corvanthel_doc::comps::capture_states(doc);
  for (std::uint32_t i = 0; i < ((flags >> 4) & 3u); ++i) {
    corvanthel_doc::comps::LayerComp c;
    c.id = i == 2 ? 4294967295u : i + 1;
    c.name = i == 1 ? "" : "Comp";
    c.apply_visibility = c.apply_position = c.apply_appearance = true;
    c.states = states;
    if (flags & 128) c.states.push_back({corvanthel_doc::LayerId{999999}, false, {{3, 3}}, {}});
    doc.layer_comps.push_back(std::move(c));
  }
  if (flags & 64) doc.last_applied_comp = 1;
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
  confine_path(params);
  const memory::ScopedLimit limit(32e6);

  // The readers alone.
  for (std::size_t count : {std::size_t{0}, std::size_t{3}}) {
    auto at = smart_cmds::filter_index("fuzz", params, count);
    check(!at || *at < count, "an index inside the chain");
  }
  const float opacity = smart_cmds::filter_opacity(
      params.is_number() ? commands::number_of(params) : 0.5);
  check(opacity >= 0 && opacity <= 1, "an opacity within 0..1");
  (void)smart_cmds::merged_params(json::Value(json::Object{{"a", std::uint64_t(1)}}), params);

  Session s;
  s.add_document(smart_document(data[1]), std::nullopt);
  const Document& doc = *s.active_doc()->doc;
  if (auto id = comps_cmds::comp_param(doc, params, "fuzz"))
    check(std::ranges::any_of(doc.layer_comps, [&](const auto& c) { return c.id == *id; }),
          "a comp of the document");

  DocState* d = s.active_doc();
  const auto before = d->doc;
  const std::size_t steps = d->history.past().size();
  auto result = s.dispatch(kCommands[data[0]], params, false);
  // Edit Contents opens the contents beside the document, which stays the first one.
  check(!s.documents.empty(), "the document stays open");
  s.active = 0;
  d = s.active_doc();
  const auto& h = d->history;
  const bool unchanged = d->doc == before && h.past().size() == steps && h.future().empty();
  if (!result) {
    check(unchanged, "a failure changes nothing");
    return 0;
  }
  if (h.past().size() == steps) {
    check(d->doc == before, "no step, no change");
    return 0;
  }
  check(h.past().size() == steps + 1 && h.future().empty() && h.past().back().document == before,
        "one undo step");
  check(s.undo(), "undo");
  check(s.active_doc()->doc == before, "undo restores the document");
  return 0;
}
