// The document commands: create, close, activate and reorder the open documents.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "core/own_cmds.hpp"
#include "core/own_params.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::own_cmds {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

constexpr std::uint32_t kMaxSide = 300000;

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
constexpr params::Decl kNewWidth = params::typed("width", "u32", 1920);
constexpr params::Decl kNewHeight = params::typed("height", "u32", 1080);
constexpr params::Decl kNewMode = params::choice("mode", kModeWords, kModeWords[0]);
constexpr params::Decl kNewDepth = params::number_choice("depth", kDepthWords, kDepthWords[0]);
constexpr params::Decl kNewBackground = params::choice("background", kBackgrounds, kBackgrounds[0]);
constexpr params::Decl kNewResolution = params::typed("resolution", "ppi", 72);
constexpr params::Decl kNewName = params::typed("name", "str");
constexpr params::Decl kNewParams[] = {kNewWidth,      kNewHeight,     kNewMode, kNewDepth,
                                       kNewBackground, kNewResolution, kNewName};

// A mode word (and "grayscale" as "gray"); none for any other word.
std::optional<ColorMode> parse_new_mode(std::string_view word) {
  if (word == "grayscale") word = "gray";
  for (std::size_t i = 0; i < std::size(kModeWords); ++i)
    if (word == kModeWords[i]) return kNewModes[i];
  return std::nullopt;
}

// What "file.new" reads of its parameters. The sides are rounded into 1..300000 (a negative
// number or NaN is 1); a mode that names none is RGB.
struct NewArgs {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ColorMode mode = ColorMode::Rgb;
  std::optional<std::uint64_t> depth;
  std::string_view background;
  std::optional<double> resolution;
  std::optional<std::string> name;
};
const params::Field<NewArgs> kNewFields[] = {
    params::whole<&NewArgs::width, 1, kMaxSide>(kNewWidth),
    params::whole<&NewArgs::height, 1, kMaxSide>(kNewHeight),
    params::field<&NewArgs::mode, parse_new_mode>(kNewMode),
    params::field<&NewArgs::depth>(kNewDepth),
    params::field<&NewArgs::background>(kNewBackground),
    params::field<&NewArgs::resolution>(kNewResolution),
    params::field<&NewArgs::name>(kNewName),
};

// A depth given as the integer 8, 16 or 32; 8 bits for anything else.
SampleType depth_of(std::optional<std::uint64_t> bits) {
  for (const auto& [b, sample] : kDepths)
    if (bits == b) return sample;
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

// A document by its tab index: absent (or no tab index, for the commands that do not refuse one)
// gives none.
struct TabArgs {
  std::optional<std::uint64_t> index;
};
const params::Field<TabArgs> kCloseFields[] = {
    params::field<&TabArgs::index>(decls::kDocumentOrActive)};
// The document moved (its tab index, else the active one) and the place it goes to, whose
// refusal (missing, or no tab index) comes after the moved document is found.
struct MoveArgs {
  std::optional<std::uint64_t> moved;
  params::Checked<std::uint64_t> to;
};

std::optional<std::string> fill_move_to(MoveArgs& out, const json::Value& params,
                                        const params::Decl& d) {
  TabArgs to;
  if (auto refused = params::detail::fill<&TabArgs::index>(to, params, d))
    out.to = std::unexpected(std::move(*refused));
  else if (!to.index)
    out.to = std::unexpected("missing `" + std::string(d.key) + "`");
  else
    out.to = to.index;
  return std::nullopt;
}

const params::Field<MoveArgs> kMoveFields[] = {params::field<&MoveArgs::moved>(decls::kMoved),
                                               params::field(decls::kTo, fill_move_to)};
// The document made active: a tab index it requires.
struct ActivateArgs {
  std::uint64_t index = 0;
};
const params::Field<ActivateArgs> kActivateFields[] = {
    params::field<&ActivateArgs::index>(decls::kDocument)};

Result<json::Value> new_run(Session& s, const NewArgs& args, const RunCtx&) {
  const std::uint32_t width = args.width;
  const std::uint32_t height = args.height;
  const ColorMode mode = args.mode;
  const SampleType depth = depth_of(args.depth);
  std::string name = args.name.value_or("Untitled");
  // Resolutions are kept within 1..30000 pixels per inch.
  const double resolution = args.resolution ? std::fmin(std::fmax(*args.resolution, 1.0), 30000.0)
                                            : kNewResolution.fallback;
  const std::string background(args.background);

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

Result<json::Value> close_run(Session& s, const TabArgs& args, const RunCtx&) {
  std::optional<std::size_t> index = s.active;
  if (args.index) index = static_cast<std::size_t>(*args.index);
  if (!index) return std::unexpected(EngineError::no_document());
  if (auto closed = s.close_document(*index); !closed) return std::unexpected(std::move(closed.error()));
  return json::Value{};
}

Result<json::Value> activate_run(Session& s, const ActivateArgs& args, const RunCtx&) {
  if (args.index >= s.documents.size()) return std::unexpected(EngineError::no_document());
  s.active = static_cast<std::size_t>(args.index);
  return json::Value{};
}

}  // namespace

std::span<const params::Decl> file_new_decls() { return kNewParams; }

const RunFn file_new = params::typed_run<kNewFields, new_run>;
const RunFn file_close = params::typed_run<kCloseFields, close_run>;
const RunFn document_activate = params::typed_run<kActivateFields, activate_run>;

namespace {

// The moved document is found before the target is checked: with none, the move is refused as
// such whatever the target says.
Result<json::Value> move_run(Session& s, const MoveArgs& args, const RunCtx& run) {
  std::optional<std::size_t> source =
      args.moved ? std::optional<std::size_t>(*args.moved) : s.active;
  if (!source) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const auto to, params::checked(args.to, run.id));
  const auto [moved, at] = s.move_document(*source, static_cast<std::size_t>(*to));
  if (!moved) return std::unexpected(EngineError::no_document());
  return json::Value(json::Object{{"document", at}});
}

}  // namespace

const RunFn document_move = params::typed_run<kMoveFields, move_run>;

}  // namespace corvanthel_engine::own_cmds
