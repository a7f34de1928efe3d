// Shadows/Highlights, Replace Color, Match Color and HDR Toning on the active document, the list
// of the built-in looks, and the Color Lookup and Selective Color readers.
#include "adjust/adjust_cmds.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "core/band_write.hpp"
#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_cms/lutfile.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::adjust_cmds {

namespace {

namespace tone = corvanthel_algo::tone;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;
using corvanthel_raster::PixelFormat;

constexpr std::string_view kImageAdjustments[] = {"Image", "Adjustments"};
constexpr std::span<const std::string_view> kNoMenu{};
constexpr std::string_view kMatchId = "image.adjustments.matchColor";

// ---- declarations ----

constexpr params::Decl kShadowsHighlights[] = {
    params::number("shadowAmount", 0, 100, 35),     params::number("shadowTone", 0, 100, 50),
    params::number("shadowRadius", 0, 2500, 30),    params::number("highlightAmount", 0, 100, 0),
    params::number("highlightTone", 0, 100, 50),    params::number("highlightRadius", 0, 2500, 30),
    params::number("color", -100, 100, 20),         params::number("midtone", -100, 100, 0),
    params::number("blackClip", 0, 50, 0.01f),      params::number("whiteClip", 0, 50, 0.01f),
};
using SH = tone::ShadowsHighlightsParams;
const params::Field<SH> kShadowsHighlightsFields[] = {
    params::field<&SH::shadow_amount>(kShadowsHighlights[0]),
    params::field<&SH::shadow_tone>(kShadowsHighlights[1]),
    params::field<&SH::shadow_radius>(kShadowsHighlights[2]),
    params::field<&SH::highlight_amount>(kShadowsHighlights[3]),
    params::field<&SH::highlight_tone>(kShadowsHighlights[4]),
    params::field<&SH::highlight_radius>(kShadowsHighlights[5]),
    params::field<&SH::color>(kShadowsHighlights[6]),
    params::field<&SH::midtone>(kShadowsHighlights[7]),
    params::field<&SH::black_clip>(kShadowsHighlights[8]),
    params::field<&SH::white_clip>(kShadowsHighlights[9]),
};

constexpr params::Decl kReplaceColor[] = {
    params::json("color"),
    params::number("fuzziness", 0, 200, 40),
    params::number("hue", -180, 180, 0),
    params::number("saturation", -100, 100, 0),
    params::number("lightness", -100, 100, 0),
};
constexpr std::string_view kReplaceNote = R"((color: "#rrggbb", default the foreground colour))";
struct ReplaceArgs {
  std::optional<std::array<float, 4>> color;
  float fuzziness = 40, hue = 0, saturation = 0, lightness = 0;
};
const params::Field<ReplaceArgs> kReplaceFields[] = {
    params::field<&ReplaceArgs::color>(kReplaceColor[0]),
    params::field<&ReplaceArgs::fuzziness>(kReplaceColor[1]),
    params::field<&ReplaceArgs::hue>(kReplaceColor[2]),
    params::field<&ReplaceArgs::saturation>(kReplaceColor[3]),
    params::field<&ReplaceArgs::lightness>(kReplaceColor[4]),
};

constexpr params::Decl kMatchColor[] = {
    params::typed("source", "doc"),
    params::json("sourceLayer"),
    params::number("luminance", 1, 200, 100),
    params::number("intensity", 1, 200, 100),
    params::number("fade", 0, 100, 0),
    params::flag("neutralize", false),
    params::flag("useSelectionInSource", false),
    params::flag("useSelectionInTarget", false),
};
constexpr std::string_view kMatchNote =
    "(source: document index; sourceLayer: layer id, default the merged image)";
struct MatchArgs {
  const json::Value* source = nullptr;
  std::optional<std::uint64_t> source_layer;
  float luminance = 100, intensity = 100, fade = 0;
  bool neutralize = false, in_source = false, in_target = false;
};
const params::Field<MatchArgs> kMatchFields[] = {
    params::field<&MatchArgs::source>(kMatchColor[0]),
    params::field<&MatchArgs::source_layer>(kMatchColor[1]),
    params::field<&MatchArgs::luminance>(kMatchColor[2]),
    params::field<&MatchArgs::intensity>(kMatchColor[3]),
    params::field<&MatchArgs::fade>(kMatchColor[4]),
    params::field<&MatchArgs::neutralize>(kMatchColor[5]),
    params::field<&MatchArgs::in_source>(kMatchColor[6]),
    params::field<&MatchArgs::in_target>(kMatchColor[7]),
};

constexpr params::Decl kHdrToning[] = {
    params::number("radius", 1, 500, 30),
    params::number("strength", 0.1f, 4, 0.5f),
    params::number("gamma", 0.1f, 2, 1),
    params::number("exposure", -5, 5, 0),
    params::number("detail", -100, 300, 30),
    params::number("shadow", -100, 100, 0),
    params::number("highlight", -100, 100, 0),
    params::number("vibrance", -100, 100, 0),
    params::number("saturation", -100, 100, 20),
    params::typed("curve", "[[in,out],\u2026]").noted("0..255"),
};
constexpr std::string_view kHdrNote = "(flattens the image)";
struct HdrArgs {
  float radius = 30, strength = 0.5f, gamma = 1, exposure = 0, detail = 30, shadow = 0,
        highlight = 0, vibrance = 0, saturation = 20;
  std::vector<std::array<double, 2>> curve;
};
const params::Field<HdrArgs> kHdrFields[] = {
    params::field<&HdrArgs::radius>(kHdrToning[0]),
    params::field<&HdrArgs::strength>(kHdrToning[1]),
    params::field<&HdrArgs::gamma>(kHdrToning[2]),
    params::field<&HdrArgs::exposure>(kHdrToning[3]),
    params::field<&HdrArgs::detail>(kHdrToning[4]),
    params::field<&HdrArgs::shadow>(kHdrToning[5]),
    params::field<&HdrArgs::highlight>(kHdrToning[6]),
    params::field<&HdrArgs::vibrance>(kHdrToning[7]),
    params::field<&HdrArgs::saturation>(kHdrToning[8]),
    params::field<&HdrArgs::curve>(kHdrToning[9]),
};

// What Color Lookup is given, each only when of its type: the look, the file's text and name, the
// file, the interpolation and the flags.
struct LookupArgs {
  std::optional<std::string_view> lut;
  std::optional<std::string_view> data;
  std::optional<std::string_view> file_name;
  std::optional<std::string_view> file;
  std::optional<std::string_view> interpolation;
  std::optional<bool> tetrahedral;
  std::optional<bool> dither;
};
const params::Field<LookupArgs> kLookupFields[] = {
    params::field<&LookupArgs::lut>(decls::kLut),
    params::field<&LookupArgs::data>(decls::kLutData),
    params::field<&LookupArgs::file_name>(decls::kLutFileName),
    params::field<&LookupArgs::file>(decls::kLutFile),
    params::field<&LookupArgs::interpolation>(decls::kLutInterpolation),
    params::field<&LookupArgs::tetrahedral>(decls::kLutTetrahedral),
    params::field<&LookupArgs::dither>(decls::kLutDither),
};

// What Selective Color is given besides the nine ranges: the method and the flag that overrides
// it, the range the inks go to and the inks, each only when of its type.
struct SelectiveArgs {
  std::optional<std::string_view> method;
  std::optional<bool> relative;
  std::optional<std::string_view> colors;
  std::optional<double> cyan;
  std::optional<double> magenta;
  std::optional<double> yellow;
  std::optional<double> black;
};
const params::Field<SelectiveArgs> kSelectiveFields[] = {
    params::field<&SelectiveArgs::method>(decls::kSelectiveMethod),
    params::field<&SelectiveArgs::relative>(decls::kSelectiveRelative),
    params::field<&SelectiveArgs::colors>(decls::kSelectiveColors),
    params::field<&SelectiveArgs::cyan>(decls::kInks[0]),
    params::field<&SelectiveArgs::magenta>(decls::kInks[1]),
    params::field<&SelectiveArgs::yellow>(decls::kInks[2]),
    params::field<&SelectiveArgs::black>(decls::kInks[3]),
};

// A parameter struct whose fields never refuse.
template <typename P, std::size_t N>
P read_all(std::string_view command, const json::Value& params, const params::Field<P> (&fields)[N]) {
  auto out = params::read<P>(command, params, std::span<const params::Field<P>>(fields));
  return out ? *out : P{};
}

std::string last_component(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// ---- the destructive steps ----

// A pixel function that leaves its first and last passes to the reading and the write-back: the
// data, the straight RGBA floats, their luma (`tone::luma_of`, one float a pixel, which it may
// change) and the rectangle; it answers the stretch to make of every pixel as it is written back,
// none when that would change nothing.
using UnstretchedFn = std::optional<tone::ToneStretch> (*)(const void* data,
                                                           std::span<float> pixels,
                                                           std::span<float> plane, const Rect& r);

// The pixel function of one command with its data, and the same work with its luma and its last
// stretch left to the reading and the write-back, where it has that form.
struct PixelWork {
  const void* data;
  PixelFn fn;
  UnstretchedFn unstretched = nullptr;
};

// `process_surface` over `r`, the content rectangle of `surface`.
void process_content(Surface& surface, const Rect& r, const std::optional<Surface>& selection,
                     PixelWork work);

// `process_content` of the content of `surface`, once the lists it holds fit: its samples and
// two copies of four floats a pixel. (The content rectangle is found once: on a large layer its
// search reads every border tile.)
Result<void> process_if_it_fits(Surface& surface, const std::optional<Surface>& selection,
                                PixelWork work) {
  const Rect r = surface.content_bounds();
  const double samples = static_cast<double>(surface.format().samples_per_pixel());
  CORVANTHEL_TRY(memory::fits(r, (samples + 8) * sizeof(float), "adjusting", "over"));
  process_content(surface, r, selection, work);
  return {};
}

// Runs `work` on the surface the run targets (a channel, else the active layer's pixels) inside
// the selection, as one undo step labelled `label`.
Result<json::Value> destructive(Session& session, const RunCtx& run, std::string_view label,
                                PixelWork work) {
  auto layer = commands::layer_param(session, json::Value());
  const std::optional<LayerId> known = layer ? std::optional<LayerId>(*layer) : std::nullopt;
  using Kind = channel_cmds::ParamTarget::Kind;
  const bool channel = run.target.kind != Kind::Pixels;
  if (!channel && !known) return std::unexpected(std::move(layer.error()));
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  return session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    const std::optional<Surface> selection = doc.selection;
    if (channel) {
      auto surface = channel_cmds::channel_surface_for_filter(doc, known, run.target);
      if (!surface) return std::unexpected(std::move(surface.error()));
      if (*surface) {
        CORVANTHEL_TRY(process_if_it_fits(**surface, selection, work));
        (*surface)->prune();
      }
      return json::Value();
    }
    CORVANTHEL_TRY_ASSIGN(Surface* surface, commands::paint_surface(doc, *known, RunCtx{}));
    CORVANTHEL_TRY(process_if_it_fits(*surface, selection, work));
    return json::Value();
  });
}

// Float working copies of a rectangle: four floats a pixel.
Result<void> float_fits(const Rect& r, std::string_view what) {
  return memory::fits(r, 2.0 * 4 * sizeof(float), what, "over");
}

void shadows_highlights_fn(const void* data, std::span<float> px, const Rect& r) {
  tone::shadows_highlights(px, static_cast<std::size_t>(std::max<std::int64_t>(r.width(), 0)),
                           static_cast<std::size_t>(std::max<std::int64_t>(r.height(), 0)),
                           *static_cast<const SH*>(data));
}
std::optional<tone::ToneStretch> shadows_highlights_unstretched(const void* data,
                                                                std::span<float> px,
                                                                std::span<float> plane,
                                                                const Rect& r) {
  return tone::shadows_highlights_unstretched(
      px, plane, static_cast<std::size_t>(std::max<std::int64_t>(r.width(), 0)),
      static_cast<std::size_t>(std::max<std::int64_t>(r.height(), 0)),
      *static_cast<const SH*>(data));
}
// Shadows/Highlights of `record`.
PixelWork shadows_highlights_work(const SH& record) {
  return {&record, shadows_highlights_fn, shadows_highlights_unstretched};
}

struct ReplaceWork {
  std::array<float, 3> color;
  ReplaceArgs args;
};
void replace_color_fn(const void* data, std::span<float> px, const Rect&) {
  const auto& w = *static_cast<const ReplaceWork*>(data);
  (void)tone::replace_color(px, w.color, w.args.fuzziness, w.args.hue, w.args.saturation,
                            w.args.lightness);
}

struct MatchWork {
  tone::MatchColorParams record;
  std::optional<tone::LabStats> source;
  std::optional<Surface> target_selection;
};
void match_color_fn(const void* data, std::span<float> px, const Rect& r) {
  const auto& w = *static_cast<const MatchWork*>(data);
  std::optional<std::vector<float>> weights;
  if (w.target_selection)
    weights = corvanthel_algo::selection::mask_from_surface(w.target_selection, r);
  const auto target = tone::lab_stats(
      px, weights ? std::optional<std::span<const float>>(*weights) : std::nullopt);
  if (!target) return;
  tone::match_color(px, *target, w.source, w.record);
}

// The source statistics of Match Color; none without a usable "source".
Result<std::optional<tone::LabStats>> match_source(const Session& session, const MatchArgs& a) {
  const json::Value* v = a.source;
  std::optional<std::uint64_t> index;
  if (v && v->kind() == json::Kind::UInt) index = v->as_uint();
  if (v && v->kind() == json::Kind::Int && v->as_int() >= 0)
    index = static_cast<std::uint64_t>(v->as_int());
  if (!index) return std::optional<tone::LabStats>();
  if (*index >= session.documents.size())
    return std::unexpected(EngineError::invalid_params(std::string(kMatchId),
                                                       fmt::format("no document {}", *index)));
  const Document& source = *session.documents[*index].doc;
  const Rect rect = channel_cmds::canvas(source);
  CORVANTHEL_TRY(float_fits(rect, "matching colours"));
  corvanthel_compose::Buffer buffer;
  if (a.source_layer) {
    const LayerId id{*a.source_layer};
    const auto path = source.path_of(id);
    const Layer* layer = path ? source.layer_at(*path) : nullptr;
    if (!layer) return std::unexpected(EngineError::no_such_layer(id));
    buffer = corvanthel_compose::render_layer(*layer, rect);
  } else {
    buffer = corvanthel_compose::render_tiled(source, rect, 256);
  }
  std::optional<std::vector<float>> weights;
  if (a.in_source && source.selection)
    weights = corvanthel_algo::selection::mask_from_surface(source.selection, rect);
  const std::span<const float> px(buffer.pixels.data()->data(), buffer.pixels.size() * 4);
  auto stats = tone::lab_stats(
      px, weights ? std::optional<std::span<const float>>(*weights) : std::nullopt);
  if (!stats)
    return std::unexpected(
        EngineError::invalid_params(std::string(kMatchId), "the source has no opaque pixels"));
  return stats;
}

// ---- run functions on their parameter structs ----

Result<json::Value> shadows_highlights_run(Session& session, const SH& record, const RunCtx& run) {
  return destructive(session, run, "Shadows/Highlights", shadows_highlights_work(record));
}

Result<json::Value> replace_color_run(Session& session, const ReplaceArgs& args,
                                      const RunCtx& run) {
  const auto rgba = args.color.value_or(session.tool.foreground);
  const ReplaceWork work{{rgba[0], rgba[1], rgba[2]}, args};
  return destructive(session, run, "Replace Color", {&work, replace_color_fn});
}

Result<json::Value> match_color_run(Session& session, const MatchArgs& args, const RunCtx& run) {
  MatchWork work{{args.luminance, args.intensity, args.fade, args.neutralize}, std::nullopt,
                 std::nullopt};
  CORVANTHEL_TRY_ASSIGN(work.source, match_source(session, args));
  if (const DocState* d = session.active_doc(); d && args.in_target && d->doc->selection)
    work.target_selection = d->doc->selection;
  return destructive(session, run, "Match Color", {&work, match_color_fn});
}

Result<json::Value> hdr_toning_run(Session& session, const HdrArgs& a, const RunCtx& run) {
  tone::HdrToningParams record{a.radius,    a.strength, a.gamma,    a.exposure,   a.detail,
                               a.shadow,    a.highlight, a.vibrance, a.saturation, {}};
  for (const auto& [in, out] : a.curve)
    record.curve.push_back({static_cast<float>(in / 255.0), static_cast<float>(out / 255.0)});
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  const Rect rect = channel_cmds::canvas(doc);
  // The composite, its float list and the layer's samples.
  CORVANTHEL_TRY(memory::fits(rect, 3.0 * 4 * sizeof(float), "toning", "over"));
  corvanthel_compose::Buffer buffer = corvanthel_compose::render_tiled(doc, rect, 256);
  std::vector<float> px(buffer.pixels.size() * 4);
  for (std::size_t i = 0; i < buffer.pixels.size(); ++i) {
    const auto& c = buffer.pixels[i];
    for (std::size_t k = 0; k < 3; ++k) px[i * 4 + k] = (1.0f - c[3]) + c[3] * c[k];
    px[i * 4 + 3] = 1.0f;
  }
  buffer = {};
  tone::hdr_toning(px, static_cast<std::size_t>(std::max<std::int64_t>(rect.width(), 0)),
                   static_cast<std::size_t>(std::max<std::int64_t>(rect.height(), 0)), record);
  const PixelFormat format{corvanthel_color::pixel_mode(doc.mode), doc.depth, true};
  const std::size_t stride = format.samples_per_pixel();
  std::vector<float> values(px.size() / 4 * stride);
  for (std::size_t i = 0; i < px.size() / 4; ++i)
    (void)corvanthel_raster::from_rgba_into(
        format, {px[i * 4], px[i * 4 + 1], px[i * 4 + 2], px[i * 4 + 3]},
        std::span<float>(values.data() + i * stride, stride));
  px = {};
  Surface surface(format);
  surface.write_region(rect, values);
  values = {};
  Layer background("Background", LayerContent::raster(std::move(surface)));
  background.locks.transparency = true;
  background.locks.position = true;
  const LayerId id = background.id;
  return session.edit(run, "HDR Toning",
                      [&](Document& clone, std::optional<LayerId>& active) -> Result<json::Value> {
                        clone.layers.clear();
                        clone.layers.push_back(std::move(background));
                        clone.selection.reset();
                        active = id;
                        return json::Value();
                      });
}

}  // namespace

Result<json::Value> list_looks(Session&, const json::Value&, const RunCtx&) {
  json::Array out;
  for (const Look& look : kLookTable)
    out.emplace_back(json::Object{{"id", json::Value(look.id)}, {"label", json::Value(look.label)}});
  return json::Value(std::move(out));
}

namespace {

// HDR Toning's curve is looked up for every pixel through its points: the work grows with the
// pixels times the points.
double hdr_toning_work(const Session& session, const json::Value& params) {
  return commands::canvas_pixels(session) * commands::list_length(params, kHdrToning[std::size(kHdrToning) - 1]);
}

// A curve whose work passes this holds the interface for several seconds; a person's curve of a
// few points stays far below it on the largest canvases.
constexpr WorkBudget kHdrToningWork{hdr_toning_work, 60'000'000'000.0,
                                    "pixel and curve point visits"};

}  // namespace

std::vector<CommandSpec> specs() {
  return {
      {"image.adjustments.shadowsHighlights", "Shadows/Highlights\u2026", kImageAdjustments,
       kDeclared, has_pixels, shadows_highlights, std::nullopt, true, kShadowsHighlights},
      {"image.adjustments.replaceColor", "Replace Color\u2026", kImageAdjustments, kDeclared,
       has_pixels, replace_color, std::nullopt, true, kReplaceColor, kReplaceNote},
      {"image.adjustments.matchColor", "Match Color\u2026", kImageAdjustments, kDeclared,
       has_pixels, match_color, std::nullopt, true, kMatchColor, kMatchNote},
      {"image.adjustments.hdrToning", "HDR Toning\u2026", kImageAdjustments, kDeclared,
       color_cmds::has_doc, hdr_toning, std::nullopt, true, kHdrToning, kHdrNote,
       &kHdrToningWork},
      {"image.adjustments.colorLookup.list", "List Color Lookup Looks", kNoMenu, "{}",
       brush_cmds::always, list_looks, std::nullopt, false},
  };
}

std::optional<std::string> has_pixels(const Session& session) {
  return commands::has_pixel_or_channel(session);
}

tone::ShadowsHighlightsParams shadows_highlights_params(const json::Value& params) {
  return read_all<SH>("image.adjustments.shadowsHighlights", params, kShadowsHighlightsFields);
}

namespace {

// The storage of the largest working copy let go, kept for the next command's: a fresh copy's
// pages cost more to fault in and clear than the read that fills them (Shadows/Highlights on a
// 3-megapixel layer spent two thirds of its read there). Copies of `kKeptFrom` to `kKeptMost`
// bytes are kept, one at a time, for as long as the process lives.
constexpr std::size_t kKeptFrom = std::size_t{8} << 20, kKeptMost = std::size_t{384} << 20;

struct KeptValues {
  std::mutex mutex;
  float* data = nullptr;
  std::size_t count = 0;
};

KeptValues& kept_values() {
  static KeptValues* const kKept = new KeptValues;
  return *kKept;
}

// Gives a working copy's storage back: the larger of it and the kept one stays kept.
struct GiveBack {
  std::size_t count = 0;
  void operator()(float* data) const noexcept {
    const std::size_t bytes = count * sizeof(float);
    if (bytes < kKeptFrom || bytes > kKeptMost) return delete[] data;
    float* other = data;
    {
      KeptValues& k = kept_values();
      const std::lock_guard lock(k.mutex);
      if (count > k.count) {
        other = k.data;
        k.data = data;
        k.count = count;
      }
    }
    delete[] other;
  }
};
using Values = std::unique_ptr<float[], GiveBack>;

// Storage for `count` floats of unspecified values: the kept storage when it holds as many,
// otherwise new (the kept storage is let go first).
Values take_values(std::size_t count) {
  if (count * sizeof(float) >= kKeptFrom) {
    float* data = nullptr;
    std::size_t held = 0;
    {
      KeptValues& k = kept_values();
      const std::lock_guard lock(k.mutex);
      data = std::exchange(k.data, nullptr);
      held = std::exchange(k.count, 0);
    }
    if (held >= count) return Values(data, GiveBack{held});
    delete[] data;
  }
  Values out(new float[count], GiveBack{count});
  corvanthel_base::advise_huge_pages(out.get(), count * sizeof(float));
  return out;
}

// No pass over the rows as they are read.
struct NoPass {
  void operator()(std::span<float>, std::size_t, std::span<const float>) const {}
};

// The values of `surface.read_region(r)` (every one is written over whatever the storage held),
// followed by storage for `extra` floats of unspecified values: runs of rows read side by side,
// each straight into its place, then passed to `after(the extra storage, the run's first pixel,
// its values)` while they are still in the thread's cache. Runs of 16 rows keep every thread busy;
// a pool of one thread reads runs of 256, whose large outputs are written around the caches (its
// stores then skip reading each line from memory first).
template <typename After = NoPass>
Values read_in_bands(const Surface& surface, const Rect& r, std::size_t extra = 0,
                     const After& after = {}) {
  const std::size_t spp = surface.format().samples_per_pixel();
  const std::size_t row = std::size_t(r.width()) * spp;
  const std::size_t height = std::size_t(r.height());
  Values out = take_values(row * height + extra);
  const std::size_t run_rows = tbb::this_task_arena::max_concurrency() > 1 ? 16 : 256;
  const std::size_t runs = (height + run_rows - 1) / run_rows;
  corvanthel_base::pool_for_runs(0, runs, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t run = first; run != last; ++run) {
      const auto y0 = std::int32_t(std::int64_t(r.y0) + std::int64_t(run * run_rows));
      const auto y1 = std::int32_t(std::min<std::int64_t>(r.y1, std::int64_t(y0) + run_rows));
      const std::span<float> values(out.get() + run * run_rows * row, std::size_t(y1 - y0) * row);
      surface.read_region_to(Rect{r.x0, y0, r.x1, y1}, values);
      after(std::span<float>(out.get() + row * height, extra), run * run_rows * row / spp, values);
    }
  });
  return out;
}

// f(i) for every pixel index i below `count`, runs of pixels side by side.
template <typename F>
void each_pixel(std::size_t count, F&& f) {
  corvanthel_base::pool_for_runs(0, count, 16384, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i != last; ++i) f(i);
  });
}

// Rows stretched on their way out are written from storage of about this size, which stays in
// the core's own cache between the stretch and the write.
constexpr std::size_t kStretchedBytes = std::size_t{128} << 10;

// `surface.write_region(r, values)`, the part of `r` in each stored tile written side by side;
// with `stretch`, the values of straight RGBA pixels stretched first (`values` itself unchanged).
// A piece's rows go through storage of about `kStretchedBytes`, which stays in the core's own
// cache between the copy (or the stretch) and the write.
void write_in_bands(Surface& surface, const Rect& r, std::span<const float> values,
                    const std::optional<tone::ToneStretch>& stretch = std::nullopt) {
  const std::size_t spp = surface.format().samples_per_pixel();
  const std::size_t row = std::size_t(r.width()) * spp;
  bands::write_in_tiles(surface, r, [&](Surface& part, const Rect& piece) {
    const std::size_t width = std::size_t(piece.width()) * spp;
    const std::size_t first = std::size_t(piece.x0 - r.x0) * spp;
    const auto row_of = [&](std::int32_t y) {
      return values.subspan(std::size_t(y - r.y0) * row + first, width);
    };
    // A piece as wide as `r` without a stretch is written straight from its rows.
    if (!stretch && width == row)
      return part.write_region(piece, values.subspan(std::size_t(piece.y0 - r.y0) * row,
                                                     std::size_t(piece.height()) * row));
    const auto step = static_cast<std::int32_t>(std::clamp<std::size_t>(
        kStretchedBytes / (width * sizeof(float)), 1, std::size_t(piece.height())));
    // Each thread's storage is kept for its next piece (no pool task runs inside a piece's
    // writes), grown uncleared: every value is written before the write reads it.
    thread_local std::unique_ptr<float[]> kept;
    thread_local std::size_t kept_count = 0;
    if (kept_count < std::size_t(step) * width) {
      kept_count = std::size_t(step) * width;
      kept.reset(new float[kept_count]);
    }
    float* const held = kept.get();
    for (std::int32_t y = piece.y0; y < piece.y1;) {
      const std::int32_t y1 = y + std::min(step, piece.y1 - y);
      for (std::int32_t j = y; j < y1; ++j) {
        const std::span<float> to(held + std::size_t(j - y) * width, width);
        if (stretch)
          stretch->apply(row_of(j), to);
        else
          std::copy_n(row_of(j).data(), width, to.data());
      }
      part.write_region(Rect{piece.x0, y, piece.x1, y1},
                        std::span<const float>(held, std::size_t(y1 - y) * width));
      y = y1;
    }
  });
}

void process_content(Surface& surface, const Rect& r, const std::optional<Surface>& selection,
                     PixelWork work) {
  if (r.is_empty()) return;
  const PixelFormat& format = surface.format();
  const std::size_t stride = format.samples_per_pixel();
  const std::size_t count = std::size_t(r.width()) * std::size_t(r.height());
  // RGB values are their own straight RGBA (alpha 1 without an alpha channel): with an alpha
  // channel the function works on the samples themselves.
  const bool rgb = format.mode == corvanthel_color::ColorMode::Rgb;
  const bool direct = rgb && format.alpha && stride == 4;
  // With no selection to blend by, a last stretch is made as the pixels are written back, and the
  // function's plane follows the samples in the same storage (kept for the next command as well).
  if (direct && !selection && work.unstretched) {
    const auto luma_of = [](std::span<float> luma, std::size_t first, std::span<const float> px) {
      tone::luma_of(px, luma.subspan(first, px.size() / 4));
    };
    const Values values = read_in_bands(surface, r, count, luma_of);
    const std::span<float> samples(values.get(), count * 4);
    const auto stretch =
        work.unstretched(work.data, samples, std::span<float>(values.get() + count * 4, count), r);
    write_in_bands(surface, r, samples, stretch);
    return;
  }
  const Values values = read_in_bands(surface, r);
  const std::span<float> samples(values.get(), count * stride);
  std::vector<float> converted;
  if (!direct) {
    converted.resize(count * 4);
    each_pixel(count, [&](std::size_t i) {
      const float* in = samples.data() + i * stride;
      float* out = converted.data() + i * 4;
      if (rgb) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
        out[3] = format.alpha ? in[3] : 1.0f;
      } else {
        const auto rgba = corvanthel_raster::to_rgba(format, std::span<const float>(in, stride));
        std::copy(rgba.begin(), rgba.end(), out);
      }
    });
  }
  const std::span<float> after = direct ? samples : std::span<float>(converted);
  // The pixels as they were, for the blend by the selection; without one every weight is 1 and
  // the result is the function's.
  std::vector<float> before;
  if (selection) before.assign(after.begin(), after.end());
  work.fn(work.data, after, r);
  if (direct && !selection) {
    write_in_bands(surface, r, samples);
    return;
  }
  Values weights;
  std::size_t weight_stride = 1;
  if (selection) {
    weights = read_in_bands(*selection, r);
    weight_stride = selection->format().samples_per_pixel();
  }
  each_pixel(count, [&](std::size_t i) {
    corvanthel_raster::Rgba out;
    if (selection) {
      const float w = weights[i * weight_stride];
      for (std::size_t k = 0; k < 4; ++k)
        out[k] = before[i * 4 + k] + (after[i * 4 + k] - before[i * 4 + k]) * w;
    } else {
      for (std::size_t k = 0; k < 4; ++k) out[k] = after[i * 4 + k];
    }
    // With `direct`, `to` is this pixel of `after`, read whole above.
    float* to = samples.data() + i * stride;
    if (rgb) {
      to[0] = out[0], to[1] = out[1], to[2] = out[2];
      if (format.alpha) to[3] = out[3];
    } else {
      (void)corvanthel_raster::from_rgba_into(format, out, std::span<float>(to, stride));
    }
  });
  write_in_bands(surface, r, samples);
}

}  // namespace

void process_surface(Surface& surface, const std::optional<Surface>& selection, const void* data,
                     PixelFn fn) {
  process_content(surface, surface.content_bounds(), selection, PixelWork{data, fn});
}

void adjust_as_filter(Surface& surface, const std::optional<Surface>& selection,
                      const tone::ShadowsHighlightsParams& record) {
  process_content(surface, surface.content_bounds(), selection, shadows_highlights_work(record));
}

Result<Adjustment> lookup_from_params(const json::Value& params,
                                      const Adjustment::ColorLookup* current) {
  Adjustment::ColorLookup out = current ? *current : Adjustment::ColorLookup{};
  const auto bad = [](std::string message) {
    return EngineError::invalid_params("colorLookup", std::move(message));
  };
  const auto take = [&](corvanthel_cms::lutfile::LutFile lut, std::string name) {
    out.lut = std::make_shared<const std::vector<float>>(std::move(lut.data));
    out.size = static_cast<std::uint32_t>(lut.size);
    out.name = std::move(name);
  };
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<LookupArgs>("colorLookup", params, kLookupFields));
  if (const auto lut = args.lut) {
    const std::string_view id = *lut;
    if (id.empty() || id == kLooks[0]) {
      out.lut.reset();
      out.size = 0;
      out.name.clear();
    } else if (auto look = corvanthel_cms::lutfile::builtin(id)) {
      std::string title = look->title;
      take(std::move(*look), std::move(title));
    } else {
      return std::unexpected(bad(fmt::format("unknown look `{}` (built-ins: {})", id,
                                             fmt::join(std::span(kLooks).subspan(1), ", "))));
    }
  }
  if (const auto data = args.data) {
    const std::string name(args.file_name.value_or("lut.cube"));
    const std::string_view text = *data;
    auto parsed = corvanthel_cms::lutfile::parse(
        name, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size()));
    if (!parsed) return std::unexpected(bad(parsed.error().message));
    take(std::move(*parsed), last_component(name));
  }
  if (const auto file = args.file; file && !file->empty()) {
    const std::string path(*file);
    // Only regular files of a size a lookup file can have: a device or pipe named here would
    // never end.
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(path, ec);
    const auto size = regular ? std::filesystem::file_size(path, ec) : 0;
    if (!regular || ec) return std::unexpected(bad(fmt::format("can't read {}", path)));
    if (size > kMaxLookupFile)
      return std::unexpected(
          bad(fmt::format("{}: the file is larger than a lookup file can be", path)));
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(bad(fmt::format("can't read {}", path)));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(bad(fmt::format("can't read {}", path)));
    auto parsed = corvanthel_cms::lutfile::parse(path, bytes);
    if (!parsed) return std::unexpected(bad(fmt::format("{}: {}", path, parsed.error().message)));
    take(std::move(*parsed), last_component(path));
  }
  if (const auto interp = args.interpolation) out.tetrahedral = *interp == kInterpolations[1];
  if (args.tetrahedral) out.tetrahedral = *args.tetrahedral;
  if (args.dither) out.dither = *args.dither;
  return Adjustment{std::move(out)};
}

Adjustment selective_from_params(const json::Value& params,
                                 const Adjustment::SelectiveColor* current) {
  Adjustment::SelectiveColor out;
  out.relative = true;
  if (current) out = *current;
  const auto clamp100 = [](double v) {
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? std::clamp(f, -100.0f, 100.0f) : (f > 0 ? 100.0f : -100.0f);
  };
  const auto args = read_all<SelectiveArgs>("selectiveColor", params, kSelectiveFields);
  if (const auto m = args.method) out.relative = *m != kMethods[1];
  if (args.relative) out.relative = *args.relative;
  for (std::size_t i = 0; i < std::size(kSelectiveKeys); ++i) {
    const json::Value* v = params.find(kSelectiveKeys[i]);
    if (!v || !v->is_array()) continue;
    const auto& a = v->as_array();
    for (std::size_t k = 0; k < std::min<std::size_t>(4, a.size()); ++k)
      out.adjustments[i][k] = a[k].is_number() ? clamp100(commands::number_of(a[k])) : 0.0f;
  }
  if (const auto c = args.colors) {
    const auto it = std::find(std::begin(kSelectiveKeys), std::end(kSelectiveKeys), *c);
    if (it != std::end(kSelectiveKeys)) {
      auto& range = out.adjustments[static_cast<std::size_t>(it - std::begin(kSelectiveKeys))];
      const std::optional<double> inks[] = {args.cyan, args.magenta, args.yellow, args.black};
      for (std::size_t k = 0; k < 4; ++k)
        if (inks[k]) range[k] = clamp100(*inks[k]);
    }
  }
  return Adjustment{out};
}

Result<json::Value> shadows_highlights(Session& session, const json::Value& params,
                                       const RunCtx& run) {
  return params::typed_run<kShadowsHighlightsFields, shadows_highlights_run>(session, params, run);
}
Result<json::Value> replace_color(Session& session, const json::Value& params, const RunCtx& run) {
  return params::typed_run<kReplaceFields, replace_color_run>(session, params, run);
}
Result<json::Value> match_color(Session& session, const json::Value& params, const RunCtx& run) {
  return params::typed_run<kMatchFields, match_color_run>(session, params, run);
}
Result<json::Value> hdr_toning(Session& session, const json::Value& params, const RunCtx& run) {
  return params::typed_run<kHdrFields, hdr_toning_run>(session, params, run);
}

}  // namespace corvanthel_engine::adjust_cmds
