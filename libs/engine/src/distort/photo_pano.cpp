// Zirazozaza: overlapping photographs registered, warped into one canvas, cut along seams and
// blended into a new layered document, in a background job; and the fill of its bare edges.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/jobs.hpp"
#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/content_aware.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_doc/masks.hpp"
#include "distort/photo_cmds.hpp"
#include "file/file_rows.hpp"

namespace corvanthel_engine::photo_cmds {

// Builds a layered panorama from overlapping photographs and can fill the bare edges around it.
// zirazozaza checks the arguments and loads the sources, then hands a self-contained PanoJob to a
// background job. There pano_work registers the images, has pano_canvas size and budget the
// canvas, warps each placed image, and either seams and blends them or stacks them as they are.
// Pixels are dropped as soon as a step has finished with them, and cancellation is tested between
// steps. add_panorama runs last, because only it touches the session and can supply the new
// document's index.
Surface content_aware_fill(const Surface& composite, const Rect& canvas) {
  const std::size_t W = canvas.width() > 0 ? std::size_t(canvas.width()) : 0;
  const std::size_t H = canvas.height() > 0 ? std::size_t(canvas.height()) : 0;
  const auto format = composite.format();
  Surface out(format);
  if (W == 0 || H == 0) return out;
  const std::size_t spp = format.samples_per_pixel(), colours = spp - 1;
  // The fill works on a grid of at most about 1.5 million cells, each Q × Q pixels. A 6000 × 4000
  // canvas has 24 million pixels, so Q = sqrt(16) = 4 and the grid is 1500 × 1000; a canvas of up
  // to 1.5 million pixels keeps Q = 1.
  const auto Q = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::ceil(std::sqrt(double(W) * double(H) / 1500000.0))));
  const std::size_t pw = (W + Q - 1) / Q, ph = (H + Q - 1) / Q, cells = pw * ph;
  const std::vector<float> px = composite.read_region(canvas);
  std::vector<float> colour(cells * colours, 0.0f), alpha(cells, 0.0f), count(cells, 0.0f);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      const float* p = &px[(y * W + x) * spp];
      const std::size_t cell = (y / Q) * pw + x / Q;
      const float a = p[colours];
      // Colours are summed weighted by alpha, so transparent pixels don't darken the mean of a
      // cell that is partly covered. The division by the summed alpha comes further down.
      for (std::size_t c = 0; c < colours; ++c) colour[cell * colours + c] += a * p[c];
      alpha[cell] += a;
      count[cell] += 1.0f;
    }
  std::vector<std::uint8_t> hole(cells), source(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    for (std::size_t c = 0; c < colours; ++c)
      colour[i * colours + c] = alpha[i] > 0.0f ? colour[i * colours + c] / alpha[i] : 0.0f;
    // A cell counts as a hole when its mean coverage is under 99 percent. With Q = 4, one bare
    // pixel of 16 gives 0.9375 and makes the cell a hole, so edge cells are filled rather than
    // used as a source. A cell is either hole or source, not both.
    hole[i] = alpha[i] / std::max(count[i], 1.0f) < 0.99f ? 1 : 0;
    source[i] = hole[i] ? 0 : 1;
  }
  corvanthel_algo::content_aware::FillParams settings;
  settings.seed = 1;
  settings.color = 0.35f;
  auto filled = corvanthel_algo::content_aware::fill_with(pw, ph, colours, colour, hole, source,
                                                          settings, {});
  // If the fill gives no result, the cell averages stand in for it, and cells without any coverage
  // are then zero in each colour.
  const std::vector<float>& grid = filled ? *filled : colour;
  std::vector<float> values(W * H * spp);
  for (std::size_t y = 0; y < H; ++y) {
    // Converts a pixel centre to grid coordinates in which whole numbers are cell centres. With Q
    // = 4, row 5 gives 5.5 / 4 - 0.5 = 0.875, so it takes 12.5 percent of cell row 0 and the rest
    // of row 1. Clamping holds the outermost half cells at the edge value.
    const double v = std::clamp((double(y) + 0.5) / double(Q) - 0.5, 0.0, double(ph - 1));
    // The second row is clamped as well, since at the last cell r0 + 1 would read past the grid.
    // Its weight fv is 0 there.
    const auto r0 = static_cast<std::size_t>(v), r1 = std::min(r0 + 1, ph - 1);
    const double fv = v - double(r0);
    for (std::size_t x = 0; x < W; ++x) {
      const double u = std::clamp((double(x) + 0.5) / double(Q) - 0.5, 0.0, double(pw - 1));
      const auto c0 = static_cast<std::size_t>(u), c1 = std::min(c0 + 1, pw - 1);
      const double fu = u - double(c0);
      const float* own = &px[(y * W + x) * spp];
      const float a = own[colours];
      float* o = &values[(y * W + x) * spp];
      for (std::size_t c = 0; c < colours; ++c) {
        const double top =
            (1 - fu) * grid[(r0 * pw + c0) * colours + c] + fu * grid[(r0 * pw + c1) * colours + c];
        const double bottom =
            (1 - fu) * grid[(r1 * pw + c0) * colours + c] + fu * grid[(r1 * pw + c1) * colours + c];
        const auto f = static_cast<float>((1 - fv) * top + fv * bottom);
        // The fill shows through only as far as the composite is transparent: at alpha 1 the pixel
        // stays exactly its own, and at alpha 0.25 three quarters of it come from the fill. That
        // hides the coarse grid beneath the sharp image.
        o[c] = f * (1.0f - a) + own[c] * a;
      }
      o[colours] = 1.0f;
    }
  }
  out.write_region(canvas, values);
  out.prune();
  return out;
}

namespace {

namespace pano = corvanthel_algo::panorama;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;

constexpr std::string_view kPano = "file.automate.zirazozaza";
constexpr std::string_view kPanoInputKey[] = {"input"};
// The field tables below refer to these entries by index, so the order here and the numbers there
// must change together.
constexpr params::Decl kPanoDecls[] = {
    params::typed("paths", "[str]|folder").also_quietly(kPanoInputKey),
    params::flag("useOpenDocuments", false),
    params::choice("layout", pano::kLayoutNames),
    params::flag("blend", true),
    params::flag("vignetteRemoval", false),
    params::flag("geometricCorrection", false),
    params::flag("contentAwareFill", false),
    params::typed("focalLength", "mm", 0).noted("(35 mm equivalent; 0 = EXIF or estimated)")};

// The parsed arguments of the command. The optional members tell a value that was not given from
// one that was; zirazozaza turns a missing layout into Auto.
struct PanoArgs {
  SourceArgs sources;
  std::optional<std::string_view> layout;
  bool blend = true;
  bool vignette = false;
  bool geometric = false;
  bool fill = false;
  std::optional<double> focal;
};
constexpr params::Field<SourceArgs> kPanoSourceFields[] = {
    params::field<&SourceArgs::paths>(kPanoDecls[0]),
    params::field<&SourceArgs::use_open_documents>(kPanoDecls[1]),
};
constexpr params::Field<PanoArgs> kPanoOwnFields[] = {
    params::field<&PanoArgs::layout>(kPanoDecls[2]),
    params::field<&PanoArgs::blend>(kPanoDecls[3]),
    params::field<&PanoArgs::vignette>(kPanoDecls[4]),
    params::field<&PanoArgs::geometric>(kPanoDecls[5]),
    params::field<&PanoArgs::fill>(kPanoDecls[6]),
    params::field<&PanoArgs::focal>(kPanoDecls[7]),
};
constexpr auto kPanoFields =
    params::joined(kPanoOwnFields, params::part<&PanoArgs::sources, kPanoSourceFields>());

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::max(0.0, std::chrono::duration<double>(Clock::now() - start).count());
}

}  // namespace

// Finds the canvas that holds the placed images and refuses it before any warping if it is too
// large. Placements and sizes are matched by index. The dx and dy returned must be applied to each
// warp, as the canvas itself starts at (0, 0).
Result<PanoCanvas> pano_canvas(std::span<const pano::Placement> placed,
                               std::span<const pano::SourceSize> sizes,
                               const corvanthel_color::PixelFormat& format, bool blend) {
  // Starting from opposite infinities lets the first image set all four bounds. With no images the
  // extent stays infinite, and the finiteness test below turns that into an error.
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  double footprint = 0.0;
  for (std::size_t i = 0; i < placed.size() && i < sizes.size(); ++i) {
    const pano::Bounds b = placed[i].bounds(double(sizes[i].width), double(sizes[i].height));
    min_x = std::min(min_x, b.min_x);
    min_y = std::min(min_y, b.min_y);
    max_x = std::max(max_x, b.max_x);
    max_y = std::max(max_y, b.max_y);
    // Bounding boxes are added with their overlaps counted repeatedly, because each warped layer
    // holds its own pixels.
    footprint += (b.max_x - b.min_x) * (b.max_y - b.min_y);
  }
  const double cw = std::ceil(max_x - min_x), ch = std::ceil(max_y - min_y);
  // Both limits are inclusive: 30000 × 20000 is exactly 600 million pixels and passes. Finiteness
  // is tested first because NaN would slip through the comparisons, and because the casts below
  // need finite values.
  if (!std::isfinite(cw) || !std::isfinite(ch) || cw * ch > 600000000.0 || cw > 30000.0 ||
      ch > 30000.0)
    return std::unexpected(
        EngineError::failed(fmt::format("the panorama would be {}×{} px; try another layout",
                                        std::isfinite(cw) ? fmt::format("{}", cw) : "inf",
                                        std::isfinite(ch) ? fmt::format("{}", ch) : "inf")));
  const auto W = static_cast<std::uint32_t>(std::max(cw, 1.0)),
             H = static_cast<std::uint32_t>(std::max(ch, 1.0));
  // The warped layers over their footprints, and the blend's pyramids of the whole canvas (about
  // 4/3 of it, colour channels and a weight, in floats).
  const double canvas = double(W) * double(H);
  // For a 20000 × 5000 canvas in RGBA, the blend's part is 100 million × 4/3 × 5 × 4 × 2, about
  // 5.3 GB, on top of two copies of the layers. Without blending only the layers count.
  const double bytes =
      footprint * double(format.bytes_per_pixel()) * 2.0 +
      (blend ? canvas * 4.0 / 3.0 * double(format.samples_per_pixel() + 1) * 4.0 * 2.0 : 0.0);
  if (auto refused = memory::refuse_beyond(bytes, fmt::format("a panorama of {} × {} pixels", W, H)))
    return std::unexpected(std::move(*refused));
  // The offset is a whole number of pixels: a leftmost bound of -12.3 gives dx = 13, which puts
  // that edge at 0.7.
  return PanoCanvas{W, H, -std::floor(min_x), -std::floor(min_y)};
}

// Does the heavy part away from the session. The job is taken by value so that its source surfaces
// can be emptied along the way, and the document travels back in PanoOut for add_panorama to
// install.
Result<PanoOut> pano_work(PanoJob job, const JobCtx& ctx, const CancelQuery& cancelled) {
  ctx.progress("Zirazozaza: aligning images", 0.0f);
  std::optional<double> focal = job.focal;
  // A focal length from the user wins. Otherwise the middle of the EXIF values is taken, which one
  // odd lens entry can't pull far. If there are none, focal stays empty and registration has to
  // manage without it.
  if (!focal) {
    std::vector<double> known;
    for (const Source& s : job.sources)
      if (s.camera.focal_length_35mm) known.push_back(*s.camera.focal_length_35mm);
    std::sort(known.begin(), known.end(), [](double a, double b) {
      // Maps a double to an integer that sorts in the same order, NaN included. Negative values
      // have all bits but the sign flipped, since their magnitude bits run the other way. A plain
      // < on values with NaN would break the ordering that sort requires.
      const auto key = [](double v) {
        const auto bits = std::bit_cast<std::int64_t>(v);
        return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
      };
      return key(a) < key(b);
    });
    // An even count gives the upper of the two middle values: 24, 28, 35 and 50 give 35.
    if (!known.empty()) focal = known[known.size() / 2];
  }
  std::vector<RegisterImage> images;
  for (const Source& s : job.sources)
    images.push_back(
        {std::make_shared<const Surface>(s.surface),
         Rect{0, 0, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height)}});
  const auto alignment = register_(images, job.layout, std::nullopt, job.geometric, focal);
  // The shared surfaces held for registration are released here; otherwise they would keep pixels
  // alive after the sources are emptied below.
  images.clear();
  if (!alignment)
    return std::unexpected(
        EngineError::failed("Zirazozaza couldn't find enough matching detail between the images"));
  const double register_seconds = seconds_since(job.start);
  if (cancelled()) return std::unexpected(EngineError::cancelled());
  ctx.progress("Zirazozaza: warping images", 0.35f);

  // Maps the position among placed images to the index among all sources. From here on warped,
  // placements and sizes run by the first, while job.sources and the alignment run by the second.
  std::vector<std::size_t> placed;
  json::Array placed_names, failed_names;
  for (std::size_t i = 0; i < job.sources.size(); ++i) {
    if (i < alignment->placements.size() && alignment->placements[i]) {
      placed.push_back(i);
      placed_names.emplace_back(job.sources[i].name);
    } else {
      failed_names.emplace_back(job.sources[i].name);
      // An image that found no place isn't warped, so an empty surface replaces its pixels. Its
      // name and size are kept for the result.
      job.sources[i].surface = Surface(job.sources[i].surface.format());
    }
  }
  std::vector<pano::Placement> placements;
  std::vector<pano::SourceSize> sizes;
  for (const std::size_t i : placed) {
    placements.push_back(*alignment->placements[i]);
    sizes.push_back({job.sources[i].width, job.sources[i].height});
  }
  CORVANTHEL_TRY_ASSIGN(const PanoCanvas canvas_size,
                        pano_canvas(placements, sizes, job.format, job.blend));
  const std::uint32_t W = canvas_size.width, H = canvas_size.height;
  const double dx = canvas_size.dx, dy = canvas_size.dy;
  std::vector<Surface> warped;
  for (std::size_t k = 0; k < placed.size(); ++k) {
    if (cancelled()) return std::unexpected(EngineError::cancelled());
    // Warping covers progress from 0.35 to 0.6: the third of five images reports 0.35 + 0.25 × 2 /
    // 5 = 0.45.
    ctx.progress("", std::min(1.0f, 0.35f + 0.25f * float(k) /
                                                float(std::max<std::size_t>(placed.size(), 1))));
    Source& s = job.sources[placed[k]];
    warped.push_back(warp_placed(
        s.surface,
        Rect{0, 0, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height)},
        *alignment->placements[placed[k]], 2, dx, dy));
    // Nothing reads a source's pixels after its warp.
    s.surface = Surface(s.surface.format());
  }
  const double warp_seconds = seconds_since(job.start);
  if (cancelled()) return std::unexpected(EngineError::cancelled());
  ctx.progress("Zirazozaza: blending images", 0.6f);

  Document doc(job.name, W, H, job.format.mode, job.format.sample);
  doc.icc_profile = job.profile;
  doc.layers.clear();
  json::Object photometric;
  const Rect canvas{0, 0, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)};
  if (job.blend) {
    // The alignment names its reference by source index, but seam_order needs a position within
    // warped. With sources 0, 2 and 3 placed and source 2 as the reference, the position is 1.
    std::size_t reference = 0;
    for (std::size_t k = 0; k < placed.size(); ++k)
      if (placed[k] == alignment->reference) reference = k;
    // The order has to be worked out before seam_blend, which takes the warped surfaces over by
    // move.
    const std::vector<std::size_t> order = seam_order(warped, reference);
    std::optional<VignetteInput> vignette;
    if (job.vignette) {
      VignetteInput v;
      for (const std::size_t i : placed) {
        v.placements.push_back(*alignment->placements[i]);
        v.sizes.push_back({job.sources[i].width, job.sources[i].height});
      }
      // The warps were shifted by the same dx and dy, so the vignette fit needs them to relate
      // canvas pixels to positions in each source.
      v.offset = {dx, dy};
      vignette = std::move(v);
    }
    Blended blended = seam_blend(std::move(warped), canvas, order, true, true, vignette);
    for (std::size_t k = 0; k < blended.layers.size() && k < placed.size(); ++k) {
      Layer layer(job.sources[placed[k]].name,
                  corvanthel_doc::LayerContent::raster(std::move(blended.layers[k].first)));
      // Starts from a mask that hides everything and puts the seam weights in as its surface, so
      // the image's uncut pixels stay in the layer and the mask alone decides what shows.
      corvanthel_doc::LayerMask mask = corvanthel_doc::LayerMask::hide_all();
      mask.surface = std::move(blended.layers[k].second);
      layer.mask = std::move(mask);
      doc.layers.push_back(std::move(layer));
    }
    json::Array gains;
    for (const auto& g : blended.gains) {
      json::Array row;
      for (float v : g) row.push_back(file_cmds::finite_or_null(v));
      gains.push_back(json::Value(std::move(row)));
    }
    photometric = json::Object{
        {"gains", json::Value(std::move(gains))},
        {"vignette", json::Value(json::Array{file_cmds::finite_or_null(blended.vignette.first),
                                             file_cmds::finite_or_null(blended.vignette.second)})}};
    if (cancelled()) return std::unexpected(EngineError::cancelled());
    // The fill needs the blended composite, so it is made on this branch alone and gets a layer of
    // its own without a mask.
    if (job.fill) {
      ctx.progress("Zirazozaza: filling edges", 0.85f);
      doc.layers.push_back(Layer(
          "Content-Aware Fill",
          corvanthel_doc::LayerContent::raster(content_aware_fill(blended.composite, canvas))));
    }
  } else {
    // Without blending the warped images become plain unmasked layers, and the photometric entry
    // of the result stays an empty object.
    for (std::size_t k = 0; k < warped.size(); ++k)
      doc.layers.push_back(Layer(job.sources[placed[k]].name,
                                 corvanthel_doc::LayerContent::raster(std::move(warped[k]))));
  }
  if (cancelled()) return std::unexpected(EngineError::cancelled());
  ctx.progress("", 1.0f);

  // The longest side over all sources, placed or not, is what the focal length is scaled by: 4000
  // pixels on a 6000-pixel side gives 4000 / 6000 × 36 = 24 mm.
  double largest = 0.0;
  for (const Source& s : job.sources)
    largest = std::max(largest, double(std::max(s.width, s.height)));
  json::Array pairs;
  for (const pano::Link& link : alignment->links)
    pairs.push_back(json::Value(
        json::Array{json::Value(link.a), json::Value(link.b), json::Value(link.inliers)}));
  const std::string reference_name = alignment->reference < job.sources.size()
                                         ? job.sources[alignment->reference].name
                                         : std::string();
  // The document entry is null until add_panorama fills it in. The register time runs from
  // job.start, which is taken before the sources are loaded, so it includes the loading.
  json::Object result{
      {"document", json::Value()},
      {"layout", json::Value(pano::kLayoutNames[static_cast<std::size_t>(alignment->layout)])},
      {"reference", json::Value(reference_name)},
      {"focalLength35", file_cmds::finite_or_null(alignment->focal / largest * 36.0)},
      {"geometricK1", file_cmds::finite_or_null(alignment->k1)},
      {"rms", file_cmds::finite_or_null(alignment->rms)},
      {"pairs", json::Value(std::move(pairs))},
      {"placed", json::Value(std::move(placed_names))},
      {"failed", json::Value(std::move(failed_names))},
      {"width", json::Value(static_cast<std::uint64_t>(W))},
      {"height", json::Value(static_cast<std::uint64_t>(H))},
      {"layers", json::Value(static_cast<std::uint64_t>(doc.layers.size()))},
      {"photometric", json::Value(std::move(photometric))},
      {"ms",
       json::Value(json::Object{{"register", json::Value(register_seconds * 1000.0)},
                                {"warp", json::Value((warp_seconds - register_seconds) * 1000.0)},
                                {"total", json::Value(seconds_since(job.start) * 1000.0)}})}};
  return PanoOut{std::move(doc), std::move(result)};
}

// Completes the job on the session's side. The index exists only once the document has been added,
// so it replaces the null that pano_work left under the same key.
Result<json::Value> add_panorama(Session& session, PanoOut out) {
  const std::size_t index = session.add_document(std::move(out.document), std::nullopt);
  out.result.insert_or_assign("document", json::Value(static_cast<std::uint64_t>(index)));
  return json::Value(std::move(out.result));
}

namespace {

Result<json::Value> zirazozaza(Session& session, const PanoArgs& args, const RunCtx& run) {
  // Taken before loading, so that the total time covers reading and decoding as well.
  const auto start = Clock::now();
  pano::Layout layout = pano::Layout::Auto;
  if (args.layout) {
    const auto parsed = pano::parse_layout(*args.layout);
    if (!parsed)
      return std::unexpected(
          bad(kPano,
              fmt::format(
                  "unknown layout `{}` (auto|perspective|cylindrical|spherical|collage|reposition)",
                  *args.layout)));
    layout = *parsed;
  }
  // Loading happens before the job starts, so a bad path or a memory refusal is returned directly
  // by the command, and the job needs no access to the session's documents.
  CORVANTHEL_TRY_ASSIGN(Sources loaded, load_sources(session.documents, args.sources, kPano));
  if (loaded.sources.size() < 2)
    return std::unexpected(bad(kPano, "Zirazozaza needs two or more images"));
  PanoJob job;
  // Zero means automatic, so the value is passed on only when positive. An empty job.focal makes
  // pano_work turn to EXIF.
  if (args.focal && *args.focal > 0.0) job.focal = *args.focal;
  job.sources = std::move(loaded.sources);
  job.name = fmt::format("Untitled_Panorama{}", session.documents.size() + 1);
  job.start = start;
  job.profile = loaded.profile;
  job.format = loaded.format;
  job.geometric = args.geometric;
  job.blend = args.blend;
  job.vignette = args.vignette;
  job.fill = args.fill;
  job.layout = layout;
  // The lambda owns the job and is mutable so that it can move it into pano_work, which also means
  // it can be run just once. It captures nothing of the session; that is handed to add_panorama
  // when the work is done.
  return jobs::run(
      session, run, "Zirazozaza", false,
      [job = std::move(job)](JobCtx ctx) mutable -> Result<PanoOut> {
        return pano_work(std::move(job), ctx, ctx.cancel_query());
      },
      add_panorama);
}

constexpr std::string_view kPanoMenu[] = {"File", "Automate"};

}  // namespace

// Kept apart from specs so that the command's declarations and handler can stay private here;
// specs puts this entry first in its list.
CommandSpec panorama_spec() {
  return {kPano,
          "Zirazozaza\u2026",
          kPanoMenu,
          kDeclared,
          brush_cmds::always,
          params::typed_run<kPanoFields, zirazozaza>,
          std::nullopt,
          true,
          kPanoDecls,
          "\u2192 new document, one masked layer per image"};
}

}  // namespace corvanthel_engine::photo_cmds
