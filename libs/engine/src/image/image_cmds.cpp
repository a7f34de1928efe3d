// Image commands: the layer and surface visitors, effect scaling and Image Size.
#include "image/image_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "core/registry.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "image/canvas_geom.hpp"
#include "image/color_convert.hpp"
#include "image/geom_params.hpp"
#include "image/mode_params.hpp"

namespace corvanthel_engine::image_cmds {

namespace {

using corvanthel_algo::resample::ResizeFilter;
using corvanthel_doc::LayerContent;
using corvanthel_geom::Affine;
using corvanthel_raster::Surface;
namespace fx = corvanthel_doc::effects;

constexpr std::string_view kImage[] = {"Image"};
constexpr std::string_view kImageMode[] = {"Image", "Mode"};
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

// Document sides and resolutions the commands bring every request into.
constexpr double kMaxSide = 300000.0;
constexpr float kMinResolution = 1.0f;
constexpr float kMaxResolution = 10000.0f;

// A side rounded half away from zero into 1 … 300000.
std::uint32_t side(double v) {
  // Rounding comes before the clamp, so 0.4 becomes 0 and is then lifted to 1, and 2.5 becomes 3.
  // The clamp also keeps the cast to an unsigned integer within range.
  return static_cast<std::uint32_t>(std::clamp(std::round(v), 1.0, kMaxSide));
}

// The resampling words in their order.
enum class Resample : std::uint8_t { Bicubic, Bilinear, Nearest, Lanczos, PreserveDetails, None };

// The sides and resolution as any number (an infinity clamped to the range later, NaN as
// absent), and the resampling: bicubic when "resample" is absent or not a text, a word that names
// no method refused.
struct SizeArgs {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> resolution;
  Resample resample = Resample::Bicubic;
};
// Reads the "resample" word into `out`. The returned text is the refusal; no text means success,
// which includes the case of no word, where `out` keeps its bicubic default.
std::optional<std::string> fill_resample(SizeArgs& out, const json::Value& params,
                                         const params::Decl& d) {
  const std::optional<std::string_view> word = params::read_text(params, d);
  if (!word) return std::nullopt;
  const std::optional<std::size_t> method = decls::resample_index(*word);
  if (!method) return decls::unknown_resample(*word);
  // The cast holds only while `Resample` lists its values in the order of `decls::kResampleWords`,
  // and `size_run` uses the same number to index `decls::kResampleMethods`. "lanczos" is index 3
  // in all three; "none" is 5, whose method is empty. A new word has to go into the same place in
  // each.
  out.resample = static_cast<Resample>(*method);
  return std::nullopt;
}
const params::Field<SizeArgs> kSizeFields[] = {
    params::not_nan<&SizeArgs::width>(decls::kWidth),
    params::not_nan<&SizeArgs::height>(decls::kHeight),
    params::not_nan<&SizeArgs::resolution>(decls::kResolution),
    {&decls::kResample, &fill_resample},
};

// Of the paint kinds only a pattern is changed here; a paint of another kind passes through as it
// was.
void scale_pattern(fx::FxPaint& paint, float factor) {
  if (auto* pattern = std::get_if<fx::FxPaint::Pattern>(&paint.kind)) pattern->scale *= factor;
}

// `surface` scaled by (sx, sy), its taps clamped to the canvas of `canvas_w` × `canvas_h` widened
// to any content beyond it.
Surface resized(const Surface& surface, ResizeFilter method, std::uint32_t canvas_w,
                std::uint32_t canvas_h, double sx, double sy) {
  const Rect canvas = Rect::from_size(0, 0, canvas_w, canvas_h);
  // Content may hang over the canvas edge: with a canvas 100 wide and content from x = -20 to 50,
  // the clamp runs from -20 to 100, so the overhanging pixels are still sampled.
  const Rect clamp = canvas.union_(surface.content_bounds());
  return corvanthel_algo::resample::resize(surface, method, clamp, sx, sy);
}

// Bytes of the pixels that resizing `surface` by (sx, sy) stores: the scaled area of its stored
// tiles within its content. Tiles left to the default stay unstored, so a sparse layer counts
// only what it holds.
double resized_bytes(const Surface& surface, double sx, double sy) {
  // Tiles at the rim of the content are counted only for the part inside these bounds. For
  // example, 10000 stored pixels scaled by 0.5 both ways at 8 bytes each come to 20000 bytes.
  const Rect bounds = surface.content_bounds();
  double area = 0;
  for (const auto& [coord, tile] : surface.tiles()) {
    const Rect r = corvanthel_geom::tile_rect(coord).intersect(bounds);
    if (!r.is_empty()) area += static_cast<double>(r.width()) * static_cast<double>(r.height());
  }
  return area * sx * sy * static_cast<double>(surface.format().bytes_per_pixel());
}

// The mode is a template argument so that each instance has the signature `params::typed_run`
// takes, and one function serves the four mode commands of `specs`.
template <ColorMode M>
Result<json::Value> run_mode(Session& s, const color_cmds::ConvertArgs& args, const RunCtx& run) {
  return color_cmds::convert_mode(s, run, M, args);
}

// Takes the parameters only to fit the command signature and ignores them; the target depth is
// fixed by the template argument.
template <SampleType T>
Result<json::Value> run_depth(Session& s, const json::Value&, const RunCtx& run) {
  return convert_depth(s, run, T);
}

}  // namespace

// The children are asked for after the visit returns, so a visitor that replaces a group's content
// has the new children walked.
void for_each_layer(corvanthel_doc::LayerList& layers, const std::function<void(Layer&)>& visit) {
  for (Layer& layer : layers.mut_all()) {
    visit(layer);
    if (auto* children = layer.children()) for_each_layer(*children, visit);
  }
}

// Hands out references, so a visitor replaces a surface by assigning to it. The resize, the moves
// and the depth change all reach layer pixels through this walk. A content kind that matches no
// branch below compiles to nothing, so a new kind that holds pixels needs a branch here, or those
// edits would leave its surface at the old size, place or depth.
void for_each_surface(corvanthel_doc::LayerList& layers, bool include_masks,
                      const std::function<void(Surface&, bool)>& visit) {
  for (Layer& layer : layers.mut_all()) {
    if (include_masks && layer.mask) visit(layer.mask->surface, true);
    if (layer.fill_cache) visit(layer.fill_cache->surface, false);
    std::visit(
        [&](auto& content) {
          using K = std::decay_t<decltype(content)>;
          if constexpr (std::is_same_v<K, Surface>) {
            visit(content, false);
          } else if constexpr (std::is_same_v<K, LayerContent::Group>) {
            for_each_surface(content.children, include_masks, visit);
          } else if constexpr (std::is_same_v<K, corvanthel_doc::text::TextLayer> ||
                               std::is_same_v<K, corvanthel_doc::vector::ShapeLayer>) {
            if (content.cache) visit(*content.cache, false);
          } else if constexpr (std::is_same_v<K, LayerContent::Smart>) {
            if (content.cache) visit(*content.cache, false);
            // The smart filters' mask is a mask in document pixels like the layer's own.
            if (include_masks && content.filter_mask) visit(content.filter_mask->surface, true);
          }
        },
        layer.content.kind);
  }
}

// The effect kinds share no common size member, so each is matched by type, and one that matches
// no branch keeps its settings. With a factor of 0.5, a drop shadow of distance 10 and size 8
// becomes 5 and 4.
void scale_effects(Layer& layer, float factor) {
  for (fx::Effect& effect : layer.effects.items) {
    std::visit(
        [&](auto& e) {
          using K = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<K, fx::Effect::DropShadow> ||
                        std::is_same_v<K, fx::Effect::InnerShadow> ||
                        std::is_same_v<K, fx::Effect::Satin>) {
            e.distance *= factor;
            e.size *= factor;
          } else if constexpr (std::is_same_v<K, fx::Effect::OuterGlow> ||
                               std::is_same_v<K, fx::Effect::InnerGlow>) {
            e.size *= factor;
          } else if constexpr (std::is_same_v<K, fx::Effect::Stroke>) {
            e.size *= factor;
            scale_pattern(e.paint, factor);
          } else if constexpr (std::is_same_v<K, fx::Effect::PatternOverlay>) {
            e.scale *= factor;
          } else if constexpr (std::is_same_v<K, fx::Effect::BevelEmboss>) {
            e.size *= factor;
            e.soften *= factor;
          }
        },
        effect.kind);
  }
  // Multiplying by exactly 1 changes no setting, so the kept block still describes the effects and
  // stays.
  if (factor != 1.0f) layer.effects.psd_raw = {};
}

namespace {

// The target size is worked out from the active document before the edit opens; the changes
// themselves are made only on the document the edit hands to the lambda.
Result<json::Value> size_run(Session& session, const SizeArgs& args, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (!state) return std::unexpected(EngineError::no_document());
  const double W = state->doc->size.width;
  const double H = state->doc->size.height;

  const auto width = args.width;
  const auto height = args.height;
  double tw = W, th = H;
  // Two given sides are taken as they are, even if they change the proportions. With one side the
  // other follows: 4000 × 3000 with width 1000 gives 1000 * 3000 / 4000 = 750. The `std::max`
  // calls keep a zero side from dividing.
  if (width && height) {
    tw = *width;
    th = *height;
  } else if (width) {
    tw = *width;
    th = *width * H / std::max(W, 1.0);
  } else if (height) {
    th = *height;
    tw = *height * W / std::max(H, 1.0);
  }
  const std::uint32_t w = side(tw);
  const std::uint32_t h = side(th);

  std::optional<float> resolution;
  if (const auto r = args.resolution)
    resolution = static_cast<float>(std::clamp(*r, double{kMinResolution}, double{kMaxResolution}));
  const std::optional<ResizeFilter> method =
      decls::kResampleMethods[static_cast<std::size_t>(args.resample)];

  auto done = session.edit(run, "Image Size", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        // Set ahead of the early returns below, so that a request with "none", or one that keeps
        // the pixel size, still changes the resolution.
        if (resolution) doc.resolution_dpi = *resolution;
        if (!method) return json::Value{};
        const std::uint32_t old_w = doc.size.width, old_h = doc.size.height;
        // The factors come from the rounded sides, not from the request, so the scaled content
        // fits the new canvas exactly. 1000 × 333 at width 500 asks for a height of 166.5, which
        // becomes 167, so `sy` is 167 / 333, a little over 0.5.
        const double sx = static_cast<double>(w) / std::max<double>(old_w, 1);
        const double sy = static_cast<double>(h) / std::max<double>(old_h, 1);
        // The tolerance takes in only rounding noise: a change of one pixel on a side of 300000
        // already moves the factor by about 3e-6.
        if (std::abs(sx - 1) < 1e-12 && std::abs(sy - 1) < 1e-12) return json::Value{};

        // Every surface the size change resamples, with its method: layer surfaces with the
        // chosen one, masks and the document's channels, quick mask and selection bilinearly.
        const auto each_surface = [&](const auto& visit) {
          // Both the memory count and the resize go through this lambda, so the two cover the same
          // surfaces. Reading `*method` is valid because an empty method has returned above.
          for_each_surface(doc.layers, true, [&](Surface& surface, bool is_mask) {
            visit(surface, is_mask ? ResizeFilter::Bilinear : *method);
          });
          for (auto& channel : doc.channels) visit(channel.surface, ResizeFilter::Bilinear);
          if (doc.quick_mask) visit(doc.quick_mask->surface, ResizeFilter::Bilinear);
          if (doc.selection) visit(*doc.selection, ResizeFilter::Bilinear);
        };

        // A size whose pixels cannot fit in the machine's memory is refused before anything is
        // resampled: going ahead would end the program with every open document in it.
        if (const auto memory = memory::machine_memory()) {
          // Sums what the resized surfaces will store, the old ones left out. Ten full layers of
          // 20000 × 20000 pixels at 4 bytes come to 16 GB and are refused on a machine with 8 GB.
          // When the memory size is unknown, no check is made.
          double bytes = 0;
          each_surface(
              [&](Surface& surface, ResizeFilter) { bytes += resized_bytes(surface, sx, sy); });
          if (bytes > *memory)
            return std::unexpected(
                EngineError::failed(fmt::format("Could not resize the image to {} × {} pixels "
                                                "because its pixels would need {:.1f} GB and this "
                                                "computer has {:.1f} GB of memory",
                                                w, h, bytes / 1e9, *memory / 1e9)));
        }

        // Each surface is replaced in turn, sampled against the old canvas, whose sides were
        // copied out before `doc.size` changes.
        each_surface([&](Surface& surface, ResizeFilter m) {
          surface = resized(surface, m, old_w, old_h, sx, sy);
        });
        // An effect has one size for both directions, so it takes the mean: factors 2 and 1 give
        // 1.5. Factors 1.5 and 0.5 average to 1 and leave the effects as they are.
        const auto factor = static_cast<float>((sx + sy) / 2);
        for_each_layer(doc.layers, [&](Layer& layer) { scale_effects(layer, factor); });

        // Geometry: vector data, marks, slices and guides scale about the origin.
        const Affine scale{{sx, 0, 0, sy, 0, 0}};
        // Loops over the top-level layers only, unlike the effects pass above, which descends into
        // groups. `doc.resolution_dpi` already holds the new resolution here.
        for (Layer& layer : doc.layers.mut_all())
          canvas_geom::transform_layer_geometry(layer, scale, true, doc.resolution_dpi);
        canvas_geom::transform_doc_marks(doc, scale);
        // The new size has to be in place before the refresh, which reads it.
        doc.size.width = w;
        doc.size.height = h;
        // The refresh reads only the document's mode, depth and size, which it does not change.
        canvas_geom::refresh::rec(doc, doc.layers, true);
        return json::Value{};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"height", json::Value(h)}, {"width", json::Value(w)}});
}

// Ties the field list to `size_run`. The command table and `image_size` both call this one, so a
// request is read and refused the same way from either.
constexpr RunFn run_image_size = params::typed_run<kSizeFields, size_run>;

}  // namespace

Result<json::Value> image_size(Session& session, const json::Value& params, const RunCtx& run) {
  return run_image_size(session, params, run);
}

// Rows marked `kDeclared` end with the list of declarations their grammar is written from; rows
// with "{}" take no parameters. A new parameter needs an entry both in that list and in the field
// table its run function reads, for Image Size `decls::kImageSize` and `kSizeFields`; with only
// the first it would be announced but not read.
std::vector<CommandSpec> specs() {
  const std::span<const params::Decl> kModeParams = color_cmds::decls::kModeChange;
  return with_grammars({
      {"image.imageSize", "Image Size…", kImage, kDeclared, color_cmds::has_doc, run_image_size,
       std::nullopt, true, decls::kImageSize},
      {"image.canvasSize", "Canvas Size…", kImage, kDeclared, color_cmds::has_doc, canvas_size,
       std::nullopt, true, decls::kCanvasSize},
      {"image.crop", "Crop", kImage, kDeclared, color_cmds::has_doc, crop, std::nullopt, true,
       decls::kCrop},
      {"image.trim", "Trim…", kImage, kDeclared, color_cmds::has_doc, trim, std::nullopt, true,
       decls::kTrim},
      {"image.mode.rgb", "RGB Color", kImageMode, kDeclared, color_cmds::has_doc,
       params::typed_run<color_cmds::kConvertFields, run_mode<ColorMode::Rgb>>, std::nullopt, true,
       kModeParams},
      {"image.mode.grayscale", "Grayscale", kImageMode, kDeclared, color_cmds::has_doc,
       params::typed_run<color_cmds::kConvertFields, run_mode<ColorMode::Grayscale>>, std::nullopt,
       true, kModeParams},
      {"image.mode.cmyk", "CMYK Color", kImageMode, kDeclared, color_cmds::has_doc,
       params::typed_run<color_cmds::kConvertFields, run_mode<ColorMode::Cmyk>>, std::nullopt, true,
       kModeParams},
      {"image.mode.lab", "Lab Color", kImageMode, kDeclared, color_cmds::has_doc,
       params::typed_run<color_cmds::kConvertFields, run_mode<ColorMode::Lab>>, std::nullopt, true,
       kModeParams},
      {"image.mode.bits8", "8 Bits/Channel", kImageMode, "{}", color_cmds::has_doc,
       run_depth<SampleType::U8>, std::nullopt, true},
      {"image.mode.bits16", "16 Bits/Channel", kImageMode, "{}", color_cmds::has_doc,
       run_depth<SampleType::U16>, std::nullopt, true},
      {"image.mode.bits32", "32 Bits/Channel", kImageMode, "{}", color_cmds::has_doc,
       run_depth<SampleType::F32>, std::nullopt, true},
      {"image.duplicate", "Duplicate…", kImage, kDeclared, color_cmds::has_doc, duplicate,
       std::nullopt, true, decls::kDuplicate},
  });
}

}  // namespace corvanthel_engine::image_cmds
