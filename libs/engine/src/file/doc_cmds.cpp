// The document commands: create, close, activate and reorder the open documents.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "core/own_cmds.hpp"
#include "core/own_params.hpp"
#include "core/param_decl.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine::own_cmds {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

constexpr std::uint64_t kMaxSide = 300000;

// The mode words of a new document, in the order of `kNewModes`.
constexpr std::string_view kModeWords[] = {"rgb", "gray", "cmyk", "lab"};
constexpr ColorMode kNewModes[] = {ColorMode::Rgb, ColorMode::Grayscale, ColorMode::Cmyk, ColorMode::Lab};
// The bit depths, in the order of `kDepths`.
constexpr std::string_view kDepthWords[] = {"8", "16", "32"};
constexpr std::pair<std::uint64_t, SampleType> kDepths[] = {
    {8, SampleType::U8}, {16, SampleType::U16}, {32, SampleType::F32}};
// The background words; any other text is read as a hex colour ("#rrggbb" stands for those).
constexpr std::string_view kBackgrounds[] = {"white", "black", "backgroundColor", "transparent", "#rrggbb"};

// The parameters of "file.new" in the order its grammar lists them.
constexpr params::Decl kNewParams[] = {params::typed("width", "u32", 1920),
                                       params::typed("height", "u32", 1080),
                                       params::choice("mode", kModeWords, kModeWords[0]),
                                       params::number_choice("depth", kDepthWords, kDepthWords[0]),
                                       params::choice("background", kBackgrounds, kBackgrounds[0]),
                                       params::typed("resolution", "ppi", 72),
                                       params::typed("name", "str")};

// A canvas side: a non-negative integer clamped to 1..300000, another number rounded half away
// from zero and clamped, anything else the default.
std::uint32_t side(const json::Value& params, std::string_view key, std::uint32_t fallback) {
  const json::Value* v = params.find(key);
  if (!v) return fallback;
  switch (v->kind()) {
    case json::Kind::UInt: return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(v->as_uint(), 1, kMaxSide));
    case json::Kind::Int: return 1;
    case json::Kind::Float: {
      const double f = v->as_float();
      if (std::isnan(f)) return 1;
      return static_cast<std::uint32_t>(std::clamp(std::round(f), 1.0, static_cast<double>(kMaxSide)));
    }
    default: return fallback;
  }
}

// A mode word (and "grayscale" as "gray"); RGB for anything else.
ColorMode mode_param(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  if (!v || !v->is_string()) return ColorMode::Rgb;
  const std::string_view m = v->as_string() == "grayscale" ? std::string_view("gray") : v->as_string();
  for (std::size_t i = 0; i < std::size(kModeWords); ++i)
    if (m == kModeWords[i]) return kNewModes[i];
  return ColorMode::Rgb;
}

// A depth given as the integer 8, 16 or 32; 8 bits for anything else.
SampleType depth_param(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  if (v && v->kind() == json::Kind::UInt)
    for (const auto& [bits, sample] : kDepths)
      if (v->as_uint() == bits) return sample;
  return SampleType::U8;
}

// The pixel format of layers made from nothing: alpha, the document's depth, and its mode with
// Bitmap and Duotone as Grayscale and Indexed and Multichannel as Rgb.
corvanthel_color::PixelFormat layer_format(ColorMode mode, SampleType depth) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone: mode = ColorMode::Grayscale; break;
    case ColorMode::Indexed:
    case ColorMode::Multichannel: mode = ColorMode::Rgb; break;
    default: break;
  }
  return {mode, depth, true};
}

corvanthel_color::Color rgb(float r, float g, float b, float a) {
  return corvanthel_color::Color{ColorMode::Rgb, {r, g, b, 0.0f}, a};
}

// An optional tab index under `key`: absent gives none, a non-negative integer the index,
// anything else "`{key}` must be a tab index".
Result<std::optional<std::size_t>> tab_index(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  if (!v) return std::optional<std::size_t>{};
  if (v->kind() != json::Kind::UInt)
    return std::unexpected(EngineError::invalid_params("document.move", "`" + std::string(key) + "` must be a tab index"));
  return std::optional<std::size_t>(static_cast<std::size_t>(v->as_uint()));
}

}  // namespace

std::span<const params::Decl> file_new_decls() { return kNewParams; }

Result<json::Value> file_new(Session& s, const json::Value& p, const RunCtx&) {
  const auto& [width_d, height_d, mode_d, depth_d, background_d, resolution_d, name_d] = kNewParams;
  const std::uint32_t width = side(p, width_d.key, static_cast<std::uint32_t>(width_d.fallback));
  const std::uint32_t height = side(p, height_d.key, static_cast<std::uint32_t>(height_d.fallback));
  const ColorMode mode = mode_param(p, mode_d.key);
  const SampleType depth = depth_param(p, depth_d.key);
  const json::Value* name_v = p.find(name_d.key);
  std::string name = name_v && name_v->is_string() ? name_v->as_string() : std::string("Untitled");
  // Resolutions are kept within 1..30000 pixels per inch.
  double resolution = resolution_d.fallback;
  if (const json::Value* r = p.find(resolution_d.key); r && r->is_number())
    resolution = std::fmin(std::fmax(commands::number_of(*r), 1.0), 30000.0);
  const json::Value* bg = p.find(background_d.key);
  const std::string background = bg && bg->is_string() ? bg->as_string() : std::string(background_d.choice_default);

  // An opaque background is one uniform fill, a few shared tiles whatever the size; only its
  // tile map grows with the canvas. Refused before anything is allocated when even that is more
  // than the machine has.
  if (background != "transparent") {
    const double bytes =
        memory::uniform_fill_bytes(layer_format(mode, depth), Rect::from_size(0, 0, width, height));
    if (auto refused =
            memory::refuse_beyond(bytes, fmt::format("a new {} × {} document", width, height)))
      return std::unexpected(std::move(*refused));
  }
  std::optional<Document> doc;
  if (background == "transparent") {
    doc.emplace(std::move(name), width, height, mode, depth);
    doc->layers.emplace_back("Layer 1", corvanthel_doc::LayerContent::raster(
                                            corvanthel_raster::Surface(layer_format(mode, depth))));
  } else {
    corvanthel_color::Color color = rgb(1, 1, 1, 1);
    if (background == "backgroundColor") {
      color = rgb(s.tool.background[0], s.tool.background[1], s.tool.background[2], 1);
    } else if (background == "black") {
      color = rgb(0, 0, 0, 1);
    } else if (auto hex = commands::parse_hex(background)) {
      color = rgb((*hex)[0], (*hex)[1], (*hex)[2], (*hex)[3]);
    }
    doc.emplace(Document::with_background(std::move(name), width, height, mode, depth, color));
  }
  doc->resolution_dpi = static_cast<float>(resolution);
  const std::size_t index = s.add_document(std::move(*doc), std::nullopt);
  return json::Value(json::Object{{"document", index}});
}

Result<json::Value> file_close(Session& s, const json::Value& p, const RunCtx&) {
  std::optional<std::size_t> index = s.active;
  if (const json::Value* v = params::value_of(p, decls::kDocumentOrActive);
      v && v->kind() == json::Kind::UInt)
    index = static_cast<std::size_t>(v->as_uint());
  if (!index) return std::unexpected(EngineError::no_document());
  if (!s.close(*index)) return std::unexpected(EngineError::no_document());
  return json::Value{};
}

Result<json::Value> document_activate(Session& s, const json::Value& p, const RunCtx&) {
  const json::Value* v = params::value_of(p, decls::kDocument);
  if (!v || v->kind() != json::Kind::UInt)
    return std::unexpected(EngineError::invalid_params(
        "document.activate", "missing `" + std::string(decls::kDocument.key) + "`"));
  if (v->as_uint() >= s.documents.size()) return std::unexpected(EngineError::no_document());
  s.active = static_cast<std::size_t>(v->as_uint());
  return json::Value{};
}

Result<json::Value> document_move(Session& s, const json::Value& p, const RunCtx&) {
  auto from = tab_index(p, decls::kDocumentOrActive.key);
  if (!from) return std::unexpected(std::move(from.error()));
  std::optional<std::size_t> source = *from ? *from : s.active;
  if (!source) return std::unexpected(EngineError::no_document());
  if (!params::value_of(p, decls::kTo))
    return std::unexpected(EngineError::invalid_params(
        "document.move", "missing `" + std::string(decls::kTo.key) + "`"));
  auto to = tab_index(p, decls::kTo.key);
  if (!to) return std::unexpected(std::move(to.error()));
  const auto [moved, at] = s.move_document(*source, **to);
  if (!moved) return std::unexpected(EngineError::no_document());
  return json::Value(json::Object{{"document", at}});
}

}  // namespace corvanthel_engine::own_cmds
