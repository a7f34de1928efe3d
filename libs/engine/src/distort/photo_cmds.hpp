// The shared fronts of the photo-merge commands: registration of overlapping images into one
// panorama space, the seam order, and seam blending of images already placed on one canvas.
// None changes a document; all only read the surfaces they are given and may run on any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/jobs.hpp"
#include "corvanthel_algo/exif.hpp"
#include "corvanthel_algo/panorama.hpp"
#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_raster/surface.hpp"

namespace corvanthel_engine::photo_cmds {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// One image to register: the surface holding it and the image's rectangle inside it.
struct RegisterImage {
  std::shared_ptr<const Surface> surface;
  Rect rect;
};

// How the images fit together, in full-resolution pixels of each image measured from its
// rectangle's top-left corner; nothing when no alignment is found (fewer than two images, too
// little texture, no overlap). `focal_mm` is the 35 mm-equivalent focal length when known.
[[nodiscard]] std::optional<corvanthel_algo::panorama::Alignment> register_(
    std::span<const RegisterImage> images, corvanthel_algo::panorama::Layout layout,
    std::optional<std::size_t> reference, bool geometric_correction,
    std::optional<double> focal_mm);

// The order in which images claim seam cells: the reference first, then the others by the
// distance of their content's centre from the reference's, equal distances in input order.
// `surfaces` must not be empty.
[[nodiscard]] std::vector<std::size_t> seam_order(std::span<const Surface> surfaces,
                                                  std::size_t reference);

// What vignetting removal needs: the placement of every surface, the size of every image before
// it was warped, and the offset added to panorama coordinates to give canvas coordinates.
struct VignetteInput {
  std::vector<corvanthel_algo::panorama::Placement> placements;
  std::vector<corvanthel_algo::panorama::SourceSize> sizes;
  std::pair<double, double> offset;
};

struct Blended {
  std::vector<std::pair<Surface, Surface>> layers;  // (pixels, 0/1 mask), one per input
  std::vector<std::vector<float>> gains;            // divided out of each image, per channel
  Surface composite;                                // the whole canvas rectangle, with alpha
  std::pair<double, double> vignette;               // the two vignetting coefficients
};

// Evens out exposure (when both flags are set) and vignetting (with `vignette`), cuts the canvas
// into disjoint masks along cheap seams, and blends across them when `multiband` is set. All
// surfaces share one pixel format with alpha; the results use the first surface's format.
[[nodiscard]] Blended seam_blend(std::span<const Surface> surfaces, const Rect& canvas,
                                 std::span<const std::size_t> order, bool multiband, bool gain,
                                 const std::optional<VignetteInput>& vignette);
// The same, taking the surfaces and letting them go once their pixels are read, before the
// blend's own buffers are made.
[[nodiscard]] Blended seam_blend(std::vector<Surface>&& surfaces, const Rect& canvas,
                                 std::span<const std::size_t> order, bool multiband, bool gain,
                                 const std::optional<VignetteInput>& vignette);

// One image rendered through its placement into canvas coordinates: the source's pixels inside
// `rect`, the placement moved by the canvas offset (dx, dy), resampled with `interpolation` (0
// nearest, 1 bilinear, 2 bicubic) by one projective map for a planar placement without lens
// distortion, else through the placement's point map. The result has alpha and a transparent
// default.
[[nodiscard]] Surface warp_placed(const Surface& source, const Rect& rect,
                                  const corvanthel_algo::panorama::Placement& placement,
                                  std::uint32_t interpolation, double dx, double dy);

// The canvas of a panorama: its size and the offset (dx, dy) that moves panorama coordinates
// onto it.
struct PanoCanvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double dx = 0.0;
  double dy = 0.0;
};

// The canvas of the placed images (`placed[i]` with an image of `sizes[i]`), refused before any
// warp: with "the panorama would be {w}×{h} px; try another layout" past 600,000,000 pixels or
// 30,000 on a side, and with the engine's memory error when the warped layers of `format` and,
// when `blend`, the blend's pyramids of the whole canvas would not fit the machine.
[[nodiscard]] Result<PanoCanvas> pano_canvas(
    std::span<const corvanthel_algo::panorama::Placement> placed,
    std::span<const corvanthel_algo::panorama::SourceSize> sizes,
    const corvanthel_color::PixelFormat& format, bool blend);

// ---- the sources of the multi-image commands ----

// Where the images come from: "paths" (or "input" without it) as a folder or a list of files,
// and whether the open documents come first.
struct SourceArgs {
  std::optional<params::TextOrTexts> paths;
  bool use_open_documents = false;
};

// One input image: its camera facts, its name, its flattened composite in the common format.
struct Source {
  corvanthel_algo::exif::CameraInfo camera;
  std::string name;
  Surface surface{corvanthel_color::PixelFormat{}};
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

struct Sources {
  std::vector<Source> sources;
  corvanthel_color::PixelFormat format;
  corvanthel_base::SharedBytes profile;
};

// The open documents (when asked) and then the listed files, each flattened into the format of
// the first one's document. The memory they and the command's own working set take, estimated as
// each image is decoded (`working_bytes_per_pixel` more per pixel of every source), is refused
// with the engine's memory error before the machine runs out. Reads the session only.
[[nodiscard]] Result<Sources> load_sources(const std::vector<DocState>& documents,
                                           const SourceArgs& args, std::string_view id,
                                           double working_bytes_per_pixel = 0.0);

// The invalid-parameters error of command `id`.
[[nodiscard]] EngineError bad(std::string_view id, std::string message);

// An opaque layer over the canvas: the composite's own pixels over border content invented by
// content-aware completion on a copy reduced to about 1.5 million cells.
[[nodiscard]] Surface content_aware_fill(const Surface& composite, const Rect& canvas);

// ---- the panorama job ----

// The settings a panorama job takes to its thread.
struct PanoJob {
  std::optional<double> focal;  // 35 mm equivalent, when given or known from the sources
  std::vector<Source> sources;
  std::string name;
  std::chrono::steady_clock::time_point start;  // when the command started
  corvanthel_base::SharedBytes profile;
  corvanthel_color::PixelFormat format;
  bool geometric = false, blend = true, vignette = false, fill = false;
  corvanthel_algo::panorama::Layout layout = corvanthel_algo::panorama::Layout::Auto;
};

// What the job gives its apply step: the new document and the result object, whose "document"
// is null until the document is added.
struct PanoOut {
  corvanthel_doc::Document document;
  json::Object result;
};

// The job's work: registration, canvas, warps, seams and blend, edge fill, with progress and
// stage labels through `ctx`. `cancelled` is asked after registration, before each warp, after
// the warps, after the blend and at the end; a yes ends the job in the cancelled error at once.
[[nodiscard]] Result<PanoOut> pano_work(PanoJob job, const JobCtx& ctx,
                                        const CancelQuery& cancelled);

// The job's apply step: adds the document to the session and puts its index in the result.
[[nodiscard]] Result<json::Value> add_panorama(Session& session, PanoOut out);

// The record of the panorama command.
[[nodiscard]] CommandSpec panorama_spec();

// The photo merge commands of the File › Automate menu.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::photo_cmds
