// The automatic selection commands and the composite sampler they read.
#include "select/smartselect_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/typed_run.hpp"
#include "corvanthel_algo/matting.hpp"
#include "corvanthel_algo/segment/focus.hpp"
#include "corvanthel_algo/segment/grabcut.hpp"
#include "corvanthel_algo/segment/quick.hpp"
#include "corvanthel_algo/segment/subject.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/session.hpp"
#include "select/channel_cmds.hpp"
#include "select/selection_cmds.hpp"

namespace corvanthel_engine::smartselect_cmds {

namespace {

namespace sel = corvanthel_algo::selection;
namespace seg = corvanthel_algo::segment;
namespace matting = corvanthel_algo::matting;
using corvanthel_doc::Document;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;
using sel::CombineMode;
using sel::MaskRegion;

// Turns a brush stroke, a rectangle, the picture itself or its sharpness into a selection region,
// and refines the edge of an existing selection. Parameters are declared once as constants,
// gathered by the field tables into plain argument structs and handed to the run functions. The
// four selectors share one path: take the active document, pick a sampler over one layer or the
// composite, compute a region, then let `apply` combine it with the selection as a single edit.
// Refine Edge shares the sampler but makes its own edits, because its result may become a
// selection, a layer mask or a new layer. Pixels are read and regions computed before an edit
// begins, so a run that fails earlier leaves the document as it was.
constexpr std::string_view kSelect[] = {"Select"};
constexpr std::span<const std::string_view> kNone{};

// The working budget of Quick Selection and Object Selection: about 400 × 400 pixels.
constexpr std::uint64_t kWorkingBudget = 160'000;

// The words of Quick Selection's modes: it adds by default.
constexpr std::string_view kQuickModes[] = {"add", "subtract", "replace"};

// The sampling flag of the selectors that read one layer by default: a value that is no
// boolean samples one layer.
constexpr params::Decl kOneLayer = params::flag("sampleAllLayers", false).wrong_is_false();
// The same flag of the selectors that read every layer by default.
constexpr params::Decl kAllLayers = params::flag("sampleAllLayers", true);

using selection_cmds::kModeDecl;

constexpr params::Decl kPoints = params::typed("points", "[[x,y],…]");
// Limits the declared diameter range to 1..5000, so a size of 0 counts as 1 and 9000 as 5000.
constexpr params::Decl kBrushSize = params::typed("size", "px", 30).clamped(1, 5000);
// Separate from `kModeDecl` because the words and the default differ: there is no "intersect"
// here, and a stroke without a mode adds instead of replacing.
constexpr params::Decl kQuickMode = params::choice("mode", kQuickModes, "add");
constexpr params::Decl kEnhance = params::flag("enhanceEdge", false).wrong_is_false();
constexpr params::Decl kQuickParams[] = {kPoints, kBrushSize, kQuickMode, kOneLayer, kEnhance};
constexpr params::Decl kRect = params::typed("rect", "[x,y,w,h]");
constexpr params::Decl kObjectParams[] = {kRect, kModeDecl, kOneLayer};
constexpr params::Decl kSubjectParams[] = {kAllLayers, kModeDecl};
// `refine_run` compares these words and `read_output` repeats them in its error text, so a renamed
// or added output has to be changed in all three places. `RefineArgs::output` holds an index into
// this array.
constexpr std::string_view kOutputs[] = {"selection", "layerMask", "newLayer", "newLayerWithMask"};
constexpr params::Decl kRadius = params::typed("radius", "px", 0).clamped(0, 250);
constexpr params::Decl kSmartRadius = params::flag("smartRadius", false).wrong_is_false();
constexpr params::Decl kSmooth = params::number("smooth", 0, 100, 0);
constexpr params::Decl kFeather = params::typed("feather", "px", 0).clamped(0, 1000);
constexpr params::Decl kContrast = params::number("contrast", 0, 100, 0);
constexpr params::Decl kShiftEdge = params::number("shiftEdge", -100, 100, 0);
constexpr params::Decl kDecontaminate = params::flag("decontaminate", false).wrong_is_false();
constexpr params::Decl kAmount = params::number("amount", 0, 100, 100);
constexpr params::Decl kOutput = params::choice("output", kOutputs, "selection");
// Describes the parameters for the command record, while `kRefineFields` says which member each
// one is read into. A new parameter needs an entry in both tables.
constexpr params::Decl kRefineParams[] = {kRadius,    kSmartRadius,   kSmooth, kFeather, kContrast,
                                          kShiftEdge, kDecontaminate, kAmount, kOutput,  kOneLayer};
constexpr params::Decl kRange = params::number("range", 0, 1, 0.5f);
constexpr params::Decl kNoise = params::number("noise", 0, 1, 0);
constexpr params::Decl kFocusParams[] = {kRange, kNoise, kAllLayers, kModeDecl};

// "new" is another name of "replace"; any other word adds.
std::optional<CombineMode> parse_quick_mode(std::string_view word) {
  // "intersect" is no mode here: like an unknown word it gives nullopt, while the member
  // `QuickArgs::mode` starts at Add.
  if (word == "add") return CombineMode::Add;
  if (word == "subtract") return CombineMode::Subtract;
  if (word == "replace" || word == "new") return CombineMode::Replace;
  return std::nullopt;
}

// What the selectors read of their parameters.
struct QuickArgs {
  std::vector<std::array<double, 2>> points;
  float size = 0;
  CombineMode mode = CombineMode::Add;
  bool enhance = false;
  bool all = false;
};
// Read by both `quick_run` and `quick_work`, so the work estimate sees the same points and size as
// the run it stands for.
const params::Field<QuickArgs> kQuickFields[] = {
    params::field<&QuickArgs::points>(kPoints),
    params::field<&QuickArgs::size>(kBrushSize),
    params::field<&QuickArgs::mode, parse_quick_mode>(kQuickMode),
    params::field<&QuickArgs::enhance>(kEnhance),
    params::field<&QuickArgs::all>(kOneLayer),
};

struct ObjectArgs {
  // Stays empty when no rectangle was read, which `object_run` reports as an error. The width and
  // height may be negative.
  std::optional<std::array<double, 4>> rect;  // x, y, w, h
  CombineMode mode = CombineMode::Replace;
  bool all = false;
};
const params::Field<ObjectArgs> kObjectFields[] = {
    params::field<&ObjectArgs::rect>(kRect),
    params::field<&ObjectArgs::mode>(kModeDecl),
    params::field<&ObjectArgs::all>(kOneLayer),
};

struct SubjectArgs {
  // The initialiser is not the command's default: `kAllLayers` declares true, so the subject is
  // looked for in the composite unless the caller says otherwise.
  bool all = false;
  CombineMode mode = CombineMode::Replace;
};
const params::Field<SubjectArgs> kSubjectFields[] = {
    params::field<&SubjectArgs::all>(kAllLayers),
    params::field<&SubjectArgs::mode>(kModeDecl),
};

// The members follow the parameter table, not the order of `matting::RefineParams`, so
// `refine_run` has to rearrange them when it fills that struct.
struct RefineArgs {
  float radius = 0;
  bool smart_radius = false;
  float smooth = 0;
  float feather = 0;
  float contrast = 0;
  float shift_edge = 0;
  bool decontaminate = false;
  // Declared with a default of 100 in `kAmount`; the 0 here is just the value before the fields
  // are read. It matters only when `decontaminate` is set.
  float amount = 0;
  std::size_t output = 0;  // in `kOutputs`
  bool all = false;
};

// Reads the output word as its index in `kOutputs`. The returned string is an error message and
// nullopt means success, the reverse of `parse_quick_mode`, where nullopt means no match. On an
// error `out.output` is left untouched.
std::optional<std::string> read_output(RefineArgs& out, const json::Value& params,
                                       const params::Decl& d) {
  const auto chosen = params::read_choice(params, d);
  if (!chosen) return "output must be selection|layerMask|newLayer|newLayerWithMask";
  out.output = *chosen;
  return std::nullopt;
}

const params::Field<RefineArgs> kRefineFields[] = {
    params::field<&RefineArgs::radius>(kRadius),
    params::field<&RefineArgs::smart_radius>(kSmartRadius),
    params::field<&RefineArgs::smooth>(kSmooth),
    params::field<&RefineArgs::feather>(kFeather),
    params::field<&RefineArgs::contrast>(kContrast),
    params::field<&RefineArgs::shift_edge>(kShiftEdge),
    params::field<&RefineArgs::decontaminate>(kDecontaminate),
    params::field<&RefineArgs::amount>(kAmount),
    params::field(kOutput, read_output),
    params::field<&RefineArgs::all>(kOneLayer),
};

struct FocusArgs {
  float range = 0;
  float noise = 0;
  bool all = false;
  CombineMode mode = CombineMode::Replace;
};
const params::Field<FocusArgs> kFocusFields[] = {
    params::field<&FocusArgs::range>(kRange),
    params::field<&FocusArgs::noise>(kNoise),
    params::field<&FocusArgs::all>(kAllLayers),
    params::field<&FocusArgs::mode>(kModeDecl),
};

// A double as a 32-bit integer: NaN gives 0, the rest saturates.
std::int32_t sat32(double v) {
  // NaN has to be caught first, because `std::clamp` would pass it through and converting it to an
  // integer is undefined.
  if (std::isnan(v)) return 0;
  // Clamping before the cast keeps it defined: 3e9 becomes 2147483647 and -infinity becomes
  // -2147483648. Both limits are exact as doubles.
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Gives [x, y, width, height] from a rectangle stored as two corners. A rectangle from (10, 20) to
// (50, 25) becomes [10, 20, 40, 5].
json::Value bounds_of(const Rect& r) {
  // Widened before subtracting, since edges at both ends of the 32-bit range differ by 4294967295,
  // which a 32-bit integer can't hold. A reversed edge gives a negative width, which is reported
  // as 0 below.
  const auto w = static_cast<std::int64_t>(r.x1) - r.x0;
  const auto h = static_cast<std::int64_t>(r.y1) - r.y0;
  return json::Value(json::Array{
      json::Value(static_cast<std::int64_t>(r.x0)), json::Value(static_cast<std::int64_t>(r.y0)),
      json::Value(std::max<std::int64_t>(w, 0)), json::Value(std::max<std::int64_t>(h, 0))});
}

// A new layer mask: the region's coverage, or everything hidden without a region.
corvanthel_doc::LayerMask mask_of(const std::optional<MaskRegion>& region) {
  // Starts from a ready-made mask for its other settings; the surface is then replaced in both
  // cases, so nothing of "reveal all" remains in the coverage.
  corvanthel_doc::LayerMask mask = corvanthel_doc::LayerMask::reveal_all();
  mask.surface =
      region
          ? matting::region_surface(*region)
          : corvanthel_raster::Surface(corvanthel_color::PixelFormat{
                corvanthel_color::ColorMode::Grayscale, corvanthel_color::SampleType::U8, false});
  return mask;
}

}  // namespace

std::vector<std::array<float, 4>> CompositeSampler::rgba(const Rect& rect) const {
  // An empty rectangle gives no pixels at all and skips the rendering.
  if (rect.is_empty()) return {};
  return corvanthel_compose::render_tiled(document_, rect, 256).pixels;
}

seg::RgbImage CompositeSampler::rgb(const Rect& rect) const {
  // Returns before the size casts below, which would turn a negative width or height into a huge
  // unsigned number.
  if (rect.is_empty()) return {};
  return seg::flatten(rgba(rect), static_cast<std::size_t>(rect.width()),
                      static_cast<std::size_t>(rect.height()));
}

// Falls back step by step: the layer's own surface is used only if one layer was asked for, a
// layer is active, it exists in the document and it holds pixels. Failing any of these, the
// composite is sampled, so the result is never null and callers use it unchecked.
std::unique_ptr<seg::Sampler> sampler_for(const Document& document, std::optional<LayerId> layer,
                                          bool all_layers) {
  if (!all_layers && layer)
    if (const corvanthel_doc::Layer* l = document.layer(*layer))
      if (const corvanthel_raster::Surface* px = l->content.pixels())
        return std::make_unique<seg::SurfaceSampler>(*px);
  return std::make_unique<CompositeSampler>(document);
}

// The common end of the four selectors: combines the region with the old selection under `label`
// and builds the reply. A missing region means that nothing was found, and what follows then
// depends on the mode.
Result<json::Value> apply(Session& session, const RunCtx& run, std::string_view label,
                          const std::optional<MaskRegion>& region, CombineMode mode) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // Adding or subtracting nothing can't alter the selection, so the command answers without an
  // edit. With an old selection in place, the reply is changed false and selected true. Replace
  // and Intersect go on even without a region, since for them an empty find still affects the old
  // selection.
  if (!region && (mode == CombineMode::Add || mode == CombineMode::Subtract))
    return json::Value(json::Object{{"changed", json::Value(false)},
                                    {"selected", json::Value(d->doc->selection.has_value())}});
  bool selected = false;
  CORVANTHEL_TRY(
      session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        doc.selection = sel::combine_region(doc.selection, region, mode);
        // Taken from the combined result, not from the region: a region may be found and yet leave
        // no selection, as when an intersection has no overlap.
        selected = doc.selection.has_value();
        return json::Value();
      }));
  // The bounds are those of the newly found region, not of the combined selection, and are null
  // when none was found. "changed" says that an edit was made; the old and new selections are not
  // compared.
  return json::Value(json::Object{{"bounds", region ? bounds_of(region->rect) : json::Value()},
                                  {"changed", json::Value(true)},
                                  {"selected", json::Value(selected)}});
}

namespace {

// Narrows the points to the float pairs the stroke functions take. The estimate and the run both
// convert through here, so they work on identical points.
std::vector<seg::quick::Point> quick_points(const QuickArgs& args) {
  std::vector<seg::quick::Point> points;
  points.reserve(args.points.size());
  for (const auto& [x, y] : args.points)
    points.push_back({static_cast<float>(x), static_cast<float>(y)});
  return points;
}

// The pixels the stroke's seeds take to paint in the working window; the analysis after them is
// bounded by the working budget whatever the points.
double quick_work(const Session& session, const QuickArgs& args) {
  // Without a document the work counts as 0, which leaves it to `quick_run` to report the missing
  // document.
  const DocState* d = session.active_doc();
  if (!d) return 0.0;
  return seg::quick::stroke_work(channel_cmds::canvas(*d->doc), quick_points(args),
                                 kWorkingBudget, args.size);
}

// A stroke whose seeds pass this holds the interface for several seconds; a person's strokes
// paint a few million at most.
constexpr WorkBudget kQuickWork{params::typed_work<kQuickFields, quick_work>, 1'000'000'000.0,
                                "working pixels of seed painting"};

Result<json::Value> quick_run(Session& session, const QuickArgs& args, const RunCtx& run) {
  // Checked before the document, so a call lacking both is told about the points.
  if (args.points.empty())
    return std::unexpected(channel_cmds::bad("select.quick", "needs at least one point"));
  const std::vector<seg::quick::Point> points = quick_points(args);
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  const auto source = sampler_for(doc, d->active_layer(), args.all);
  const Rect image = channel_cmds::canvas(doc);
  std::optional<MaskRegion> region =
      seg::quick::quick_select(*source, image, points, kWorkingBudget, args.size);
  // Refines the found edge with fixed settings. Going by the order `refine_run` fills the struct
  // in, these are radius 4, smooth 15, feather 0, contrast 25, edge shift 0 and smart radius on.
  // The reader looks at the old region, which is replaced only once the refined one is complete.
  if (args.enhance && region)
    region = matting::refine_mask(*source, matting::region_reader(*region), region->rect, image,
                                  matting::RefineParams{4, 15, 0, 25, 0, true});
  return apply(session, run, "Quick Selection", region, args.mode);
}

Result<json::Value> object_run(Session& session, const ObjectArgs& args, const RunCtx& run) {
  if (!args.rect)
    return std::unexpected(channel_cmds::bad("select.object", "needs \"rect\": [x, y, w, h]"));
  const auto [x, y, w, h] = *args.rect;
  // Sorts the corners, so a rectangle dragged to the left or upwards works too: x 50 with w -20
  // spans 30 to 50. Rounding goes outwards to take in partly covered pixels: x 10.4 with w 5 spans
  // 10 to 16. If w is NaN, `fmin` and `fmax` ignore the NaN sum and both return x.
  const Rect rect{sat32(std::floor(std::fmin(x, x + w))), sat32(std::floor(std::fmin(y, y + h))),
                  sat32(std::ceil(std::fmax(x, x + w))), sat32(std::ceil(std::fmax(y, y + h)))};
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto source = sampler_for(*d->doc, d->active_layer(), args.all);
  auto region = seg::grabcut::object_select(*source, channel_cmds::canvas(*d->doc), rect, kWorkingBudget);
  return apply(session, run, "Object Selection", region, args.mode);
}

Result<json::Value> subject_run(Session& session, const SubjectArgs& args, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // The active layer counts only when the caller turns `sampleAllLayers` off, as the flag is true
  // by default for this command.
  const auto source = sampler_for(*d->doc, d->active_layer(), args.all);
  auto region = seg::subject::select_subject(*source, channel_cmds::canvas(*d->doc));
  return apply(session, run, "Select Subject", region, args.mode);
}

Result<json::Value> focus_run(Session& session, const FocusArgs& args, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto source = sampler_for(*d->doc, d->active_layer(), args.all);
  // Range and noise are passed on in the 0..1 scale they are declared in.
  auto region =
      seg::focus::focus_area(*source, channel_cmds::canvas(*d->doc), args.range, args.noise);
  return apply(session, run, "Focus Area", region, args.mode);
}

// Refines the current selection and delivers it in one of four forms. Each form has its own edit,
// and all of them are labelled "Select and Mask". The branches run from the least demanding to the
// most: a selection needs no layer, a mask needs an active layer, and the new-layer outputs also
// need that layer to have pixels.
Result<json::Value> refine_run(Session& session, const RefineArgs& args, const RunCtx& run) {
  // Filled by position, so the order matters: smooth, feather, contrast and edge shift come before
  // the smart radius flag, unlike in `RefineArgs`.
  const matting::RefineParams refine{args.radius,   args.smooth,     args.feather,
                                     args.contrast, args.shift_edge, args.smart_radius};
  const float amount = args.amount;
  const bool all = args.all;
  std::string output(kOutputs[args.output]);
  // Decontaminating changes pixel colours, which neither a selection nor a mask can carry, so
  // these two outputs are turned into a new layer with a mask. The reply names the output actually
  // used, not the one requested.
  if (args.decontaminate && (output == "selection" || output == "layerMask"))
    output = "newLayerWithMask";
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto keep = d->doc;  // the snapshot the sampler and the selection reader look at
  const std::optional<LayerId> active = d->active_layer();
  const auto source = sampler_for(*keep, active, all);
  std::optional<MaskRegion> refined;
  // Without a selection `refined` stays empty, and each output below handles that in its own way:
  // the selection is cleared, a mask hides everything, and a new layer gets an empty region.
  if (keep->selection)
    refined = matting::refine_mask(*source, matting::surface_reader(*keep->selection),
                                   keep->selection->content_bounds(), channel_cmds::canvas(*keep), refine);

  if (output == "selection") {
    CORVANTHEL_TRY(session.edit(run, "Select and Mask",
                                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                  if (refined)
                                    doc.selection = matting::region_surface(*refined);
                                  else
                                    doc.selection.reset();
                                  return json::Value();
                                }));
    return json::Value(json::Object{{"output", json::Value(output)},
                                    {"selected", json::Value(refined.has_value())}});
  }
  // Points into the read-only snapshot and serves for reading only. The edits below look the layer
  // up again by its id in the document they are given.
  const corvanthel_doc::Layer* layer = active ? keep->layer(*active) : nullptr;
  if (!layer) return std::unexpected(EngineError::failed("no active layer"));
  const LayerId target = *active;
  if (output == "layerMask") {
    CORVANTHEL_TRY(session.edit(run, "Select and Mask",
                                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                  corvanthel_doc::Layer* l = doc.layer_mut(target);
                                  if (!l)
                                    return std::unexpected(EngineError::no_such_layer(target));
                                  // Replaces the layer's mask as a whole; an earlier mask is not
                                  // combined with the new one.
                                  l->mask = mask_of(refined);
                                  // The shape now lives in the mask, so the selection is dropped
                                  // in the same edit, and one undo brings both back. This is why
                                  // the reply has selected false.
                                  doc.selection.reset();
                                  return json::Value();
                                }));
    return json::Value(json::Object{{"layer", json::Value(target.value)},
                                    {"output", json::Value(output)},
                                    {"selected", json::Value(false)}});
  }
  // Tested only after the mask output has returned, so a layer without pixels can still be given a
  // mask but can't be copied into a new layer.
  const corvanthel_raster::Surface* own = layer->content.pixels();
  if (!own)
    return std::unexpected(EngineError::failed(
        fmt::format("the active layer is a {} layer without pixels", kind_name(*layer))));
  const MaskRegion region = refined.value_or(MaskRegion{});
  // Works on a separate surface in either case, so the original layer keeps its colours. `amount`
  // plays a part only when decontaminating.
  corvanthel_raster::Surface pixels =
      args.decontaminate ? matting::decontaminate(*own, region, refine.radius, amount) : *own;
  // Takes just the name and the pixels from the original layer. For "newLayer" the region is
  // worked into the pixels themselves; for "newLayerWithMask" the pixels stay whole and the region
  // goes into the mask set below.
  corvanthel_doc::Layer copy(
      layer->name + " copy",
      corvanthel_doc::LayerContent::raster(
          output == "newLayer" ? matting::masked_copy(pixels, region) : std::move(pixels)));
  if (output == "newLayerWithMask") copy.mask = mask_of(refined);
  // Declared outside the edit so that the reply can name the layer whose id is known only after
  // the insertion.
  LayerId made;
  CORVANTHEL_TRY(
      session.edit(run, "Select and Mask",
                   [&](Document& doc, std::optional<LayerId>& slot) -> Result<json::Value> {
                     corvanthel_doc::Layer* l = doc.layer_mut(target);
                     if (!l) return std::unexpected(EngineError::no_such_layer(target));
                     // The original is hidden, not removed, so the copy above it is seen on its
                     // own. This is done before the insertion, so `l` needn't stay valid after the
                     // layer list changes.
                     l->visible = false;
                     made = doc.insert_above(target, copy);
                     doc.selection.reset();
                     // Hands the new layer's id back to `session.edit`, which the other edits here
                     // leave alone.
                     slot = made;
                     return json::Value();
                   }));
  return json::Value(json::Object{{"layer", json::Value(made.value)},
                                  {"output", json::Value(output)},
                                  {"selected", json::Value(false)}});
}

}  // namespace

// Each of these ties a field table to its run function, so the run functions receive a filled
// struct and never touch the JSON parameters themselves.
const RunFn quick_selection = params::typed_run<kQuickFields, quick_run>;
const RunFn object_selection = params::typed_run<kObjectFields, object_run>;
const RunFn select_subject = params::typed_run<kSubjectFields, subject_run>;
const RunFn focus_area = params::typed_run<kFocusFields, focus_run>;
const RunFn refine_edge = params::typed_run<kRefineFields, refine_run>;

// Refine Edge is the one record conditioned on a selection; the others ask for a document. Quick
// Selection alone carries a work budget, since the cost of painting its seeds grows with the
// stroke.
std::vector<CommandSpec> specs() {
  using color_cmds::has_doc;
  return {
      {"select.quick", "Quick Selection", kNone, kDeclared, has_doc, quick_selection, std::nullopt,
       true, kQuickParams, {}, &kQuickWork},
      {"select.object", "Object Selection", kNone, kDeclared, has_doc, object_selection,
       std::nullopt, true, kObjectParams},
      {"select.subject", "Subject", kSelect, kDeclared, has_doc, select_subject, std::nullopt, true,
       kSubjectParams},
      {"select.refineEdge", "Refine Edge", kNone, kDeclared, vector_cmds::has_selection,
       refine_edge, std::nullopt, true, kRefineParams},
      {"select.focusArea", "Focus Area…", kSelect, kDeclared, has_doc, focus_area, std::nullopt,
       true, kFocusParams},
  };
}

}  // namespace corvanthel_engine::smartselect_cmds
