// The sources of the multi-image photo commands, Merge to HDR Pro and Crop and Straighten Photos.
#include <fmt/format.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numeric>

#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_algo/hdr.hpp"
#include "corvanthel_algo/homography.hpp"
#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_algo/scancrop.hpp"
#include "corvanthel_algo/transform.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_io/linked.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "distort/photo_cmds.hpp"
#include "file/batch.hpp"
#include "file/file_cmds.hpp"
#include "file/file_params.hpp"
#include "file/file_rows.hpp"

namespace corvanthel_engine::photo_cmds {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
namespace hdr = corvanthel_algo::hdr;

// Gathers photographs from open documents or files, flattens them to one working format, and
// either merges an exposure series into a single new document or cuts the separate photos out of a
// scan. load_sources is the shared loader: it refuses work that would not fit in memory, and its
// first image decides the pixel format and profile for the rest. merge_to_hdr then settles the
// exposure factors, aligns to the middle exposure, merges and tone-maps, while crop_and_straighten
// starts from the active document instead. Both add their results to the session and answer with
// JSON holding the new document indices. specs publishes them next to the panorama command, which
// uses load_sources and warp_placed as well.
constexpr std::string_view kHdr = "file.automate.mergeToHdrPro";
constexpr std::string_view kCrop = "file.automate.cropAndStraightenPhotos";

// The part of a path after its last "/" or "\".
std::string source_name(std::string_view path) {
  // Both separators are searched for whatever the platform, so "a/b\c.png" gives "c.png". A path
  // without a separator is returned whole, and one that ends in a separator gives an empty name.
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Bitmap, Grayscale and Duotone work in Grayscale, every other mode in RGB.
ColorMode working_mode(ColorMode mode) {
  // load_sources and crop_and_straighten both build their flattening format from this, so a mode
  // moved between the two groups changes the channel count of the surfaces they produce.
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    default: return ColorMode::Rgb;
  }
}

// steady_clock is monotonic, so a change of the system time during a merge can't make the reported
// duration negative.
double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Straight RGBA floats of a whole surface of w × h pixels.
std::vector<float> read_rgba(const Surface& surface, std::uint64_t w, std::uint64_t h) {
  // Rect takes signed 32-bit sides, so w and h must lie within that range before they are narrowed
  // here.
  const Rect rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  std::vector<corvanthel_raster::Rgba> rgba(static_cast<std::size_t>(w * h));
  surface.read_rgba_with(rect, rgba, corvanthel_raster::to_rgba);
  // The result is interleaved with four floats a pixel, row by row: pixel (x, y) starts at 4 * (y
  // * w + x), which is the indexing the merge, the proxy and the photo search rely on.
  std::vector<float> out(4 * rgba.size());
  for (std::size_t p = 0; p < rgba.size(); ++p)
    std::copy(rgba[p].begin(), rgba[p].end(), out.begin() + std::ptrdiff_t(4 * p));
  return out;
}

}  // namespace

// Warps one source by its placement after moving the result by (dx, dy), which is how pano_work
// brings placements with negative coordinates onto a canvas that starts at zero. The caller's
// placement is left as it was, since the shift goes into a copy.
Surface warp_placed(const Surface& source, const Rect& rect,
                    const corvanthel_algo::panorama::Placement& placement,
                    std::uint32_t interpolation, double dx, double dy) {
  corvanthel_algo::panorama::Placement shifted = placement;
  auto& m = shifted.matrix.h;
  for (std::size_t c = 0; c < 3; ++c) {
    // Adding dx times the bottom row to the top row moves the point after the perspective divide:
    // (x + dx·w) / w = x / w + dx. Adding dx to the last column alone would be right only for a
    // matrix whose bottom row is 0, 0, 1.
    m[c] += dx * m[6 + c];
    m[3 + c] += dy * m[6 + c];
  }
  // A flat projection without radial distortion is a single homography and can be warped as one. A
  // curved projection or a nonzero k1 is not a linear map, so those go through the mesh, which
  // asks forward for each point it needs.
  if (shifted.projection == corvanthel_algo::panorama::Projection::Planar && shifted.k1 == 0.0) {
    // The matrix expects coordinates measured from the placement's centre, so this translation is
    // multiplied in on the right and acts on a source point first.
    const corvanthel_algo::Homography to_centre{
        {1, 0, -shifted.center.x, 0, 1, -shifted.center.y, 0, 0, 1}};
    // Codes 0 and 1 select nearest and bilinear, and any other value falls through to bicubic;
    // pano_work passes 2.
    const auto interp = interpolation == 0   ? corvanthel_algo::transform::Interp::Nearest
                        : interpolation == 1 ? corvanthel_algo::transform::Interp::Bilinear
                                             : corvanthel_algo::transform::Interp::Bicubic;
    return corvanthel_algo::transform::warp_surface(
        source, rect, corvanthel_algo::Homography::mul(shifted.matrix, to_centre), interp);
  }
  return corvanthel_algo::warp::warp_mesh_surface(
      source, rect, [&shifted](corvanthel_geom::Point p) { return shifted.forward(p.x, p.y); },
      interpolation);
}

EngineError bad(std::string_view id, std::string message) {
  return EngineError::invalid_params(std::string(id), std::move(message));
}

namespace {

// Whether files of these sizes on disk fit beside `estimate`; false when a size cannot be read.
bool batch_fits_on_disk(std::span<const std::string> paths, double estimate) {
  double bytes = estimate;
  for (const std::string& path : paths) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::path(path), ec);
    // An unreadable size is not reported here. False sends the batch down the one-by-one path,
    // where read_file meets the same path in list order and can give its own error.
    if (ec) return false;
    bytes += static_cast<double>(size);
  }
  // Only the yes or no of the check matters here, so the message it would carry is left empty.
  return !memory::refuse_beyond(bytes, "");
}

// Whether the read files, decoded all at once, fit beside `estimate`: each one's bytes, and for
// every pixel its header gives, the widest working pixel (five floats) twice over besides what
// the command keeps. False when a file was not read or is not a PNG, JPEG or TIFF (by its name
// and its first bytes, so that camera raw files, whose headers tell a preview's size, are not
// taken) whose size its header tells.
bool batch_fits_decoded(std::span<const std::string> paths,
                        std::span<const Result<std::vector<std::uint8_t>>> read, double estimate,
                        double working_bytes_per_pixel) {
  // Two copies of five 4-byte floats make 40 bytes a pixel. With the 32 working bytes of the HDR
  // merge, a 4000 × 3000 image counts as 12,000,000 × 72 = 864 MB, besides the size of its file.
  constexpr double kDecodedBytesPerPixel = 2.0 * 5.0 * 4.0;
  constexpr std::string_view kExtensions[] = {".png", ".jpg", ".jpeg", ".tif", ".tiff"};
  double bytes = estimate;
  for (std::size_t k = 0; k < read.size() && k < paths.size(); ++k) {
    const auto& r = read[k];
    // The signature tests below index the first four bytes, so a shorter file must leave here. A
    // failed read leaves too, which is what lets load_sources dereference each read once this
    // function has returned true.
    if (!r || r->size() < 4) return false;
    std::string ext = std::filesystem::path(paths[k]).extension().string();
    // The extension is lowered so that ".JPG" matches the list. The lambda takes unsigned char
    // because tolower is undefined for negative values other than EOF, which a plain char may hold
    // for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(std::begin(kExtensions), std::end(kExtensions), ext) == std::end(kExtensions))
      return false;
    const std::span<const std::uint8_t> d(*r);
    // The leading bytes must agree with one of the three formats as well, though not necessarily
    // the one the extension names: a PNG saved as "a.jpg" still passes.
    const bool png = d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G';
    const bool jpeg = d[0] == 0xFF && d[1] == 0xD8;
    // "II" marks little-endian and "MM" big-endian TIFF, so the version number that follows has
    // its bytes in opposite orders. 0x2A is classic TIFF and 0x2B is BigTIFF.
    const bool tiff = (d[0] == 'I' && d[1] == 'I' && (d[2] == 0x2A || d[2] == 0x2B) && d[3] == 0) ||
                      (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 0x2A || d[3] == 0x2B));
    if (!png && !jpeg && !tiff) return false;
    const auto size = corvanthel_io::linked::source_size_probe(d);
    // A size that is absent, zero or negative can't be budgeted, so the batch is then decoded one
    // file at a time.
    if (!size || !(size->first > 0) || !(size->second > 0)) return false;
    bytes += static_cast<double>(d.size()) +
             size->first * size->second * (kDecodedBytesPerPixel + working_bytes_per_pixel);
  }
  // The loop stops at the shorter list, so unequal lengths would leave some files uncounted; they
  // make the answer false.
  return read.size() == paths.size() && !memory::refuse_beyond(bytes, "");
}

}  // namespace

// Resolves the arguments to named documents and flattens them into one shared format. Open
// documents come first and files follow in list order, so this order decides which image sets the
// format and what the indices in later parameters and results refer to. The first refusal or error
// ends the load and returns no partial set.
Result<Sources> load_sources(const std::vector<DocState>& documents, const SourceArgs& args,
                             std::string_view id, double working_bytes_per_pixel) {
  // Documents are held by value, so clearing their layers further down leaves the session's own
  // documents untouched.
  std::vector<std::pair<std::string, Document>> pairs;
  if (args.use_open_documents)
    for (const DocState& state : documents) pairs.emplace_back(state.doc->name, *state.doc);
  std::vector<std::string> paths;
  if (args.paths) {
    // A single string means a folder whose images list_images supplies, while an array is taken as
    // the file list in the order given.
    if (const auto* folder = std::get_if<std::string_view>(&*args.paths)) {
      auto listed = file_cmds::list_images(*folder);
      if (!listed) return std::unexpected(std::move(listed.error()));
      paths = std::move(*listed);
    } else {
      const auto& listed = std::get<std::vector<std::string_view>>(*args.paths);
      paths.assign(listed.begin(), listed.end());
    }
  }
  // The running estimate: every source's flattened surface and the command's working copy.
  double estimate = 0.0;
  // Adds one document to the running estimate and then tests the total, so each call must stand
  // for a document not yet counted. The message uses pairs.size() at that moment: the full count
  // for open documents, but the number loaded so far for files.
  const auto count_bytes = [&](const Document& doc) -> std::optional<EngineError> {
    const double pixels = double(doc.size.width) * double(doc.size.height);
    const double surface =
        pixels * double(PixelFormat{working_mode(doc.mode), doc.depth, true}.bytes_per_pixel());
    estimate += pixels * working_bytes_per_pixel + surface;
    return memory::refuse_beyond(estimate, fmt::format("`{}` on {} images", id, pairs.size()));
  };
  // Open documents are counted before a file is read, so that the file batches are measured
  // against what these already take.
  for (const auto& [name, doc] : pairs)
    if (auto refused = count_bytes(doc)) return std::unexpected(std::move(*refused));
  // Files are read and decoded a batch at a time on the pool when the batch's bytes on disk and
  // what its headers say the decoded documents may hold fit beside the running estimate, and one
  // by one otherwise; either way every file is counted, and its errors given, in list order.
  const std::size_t batch =
      static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  for (std::size_t first = 0; first < paths.size(); first += batch) {
    const std::size_t count = std::min(batch, paths.size() - first);
    // Each slot starts as a successful empty read, so the parallel loop can assign by index
    // without growing the vector. With three files left and room for eight, count is 3.
    std::vector<Result<std::vector<std::uint8_t>>> read(count, std::vector<std::uint8_t>{});
    std::vector<std::optional<Result<Document>>> decoded(count);
    // A batch of one gains nothing from the pool, so it goes straight to the serial path.
    if (count > 1 && batch_fits_on_disk(std::span(paths).subspan(first, count), estimate)) {
      // Each task writes its own slot k and nothing else that is shared, so no lock is needed.
      // Failures are stored in the slot and surface later, in list order.
      corvanthel_algo::photo_util::par_for(
          count, [&](std::size_t k) { read[k] = file_cmds::read_file(paths[first + k]); });
      // When this second test fails, the bytes stay in read and the loop below decodes them
      // serially, so the files are not read from disk twice.
      if (batch_fits_decoded(std::span(paths).subspan(first, count), read, estimate,
                             working_bytes_per_pixel)) {
        // The decoders' own memory checks answer what the caller's thread would.
        const std::optional<double> memory = memory::machine_memory();
        // Dereferencing read[k] relies on batch_fits_decoded having found every read good. The
        // limit is set inside the task because it has to be in force on the thread that runs the
        // decoder.
        corvanthel_algo::photo_util::par_for(count, [&](std::size_t k) {
          const memory::ScopedLimit limit(memory);
          decoded[k] = file_cmds::import(source_name(paths[first + k]), *read[k]);
          // clear keeps the capacity, so shrink_to_fit asks for the encoded bytes to be given back
          // while other decoders are still running.
          read[k]->clear();
          read[k]->shrink_to_fit();
        });
      }
    } else {
      // An empty vector tells the loop below that nothing was read ahead, so k < read.size() is
      // false and each file is read just before it is decoded.
      read.clear();
    }
    // This loop stays serial and ordered even after a parallel decode: if files 2 and 5 both fail,
    // the error returned is that of file 2.
    for (std::size_t k = 0; k < count; ++k) {
      const std::string& path = paths[first + k];
      std::string name = source_name(path);
      if (!decoded[k]) {
        auto bytes = k < read.size() ? std::move(read[k]) : file_cmds::read_file(path);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        decoded[k] = file_cmds::import(name, *bytes);
      }
      if (!*decoded[k]) return std::unexpected(std::move(decoded[k]->error()));
      pairs.emplace_back(std::move(name), std::move(**decoded[k]));
      decoded[k].reset();
      // The count is repeated with the document's actual size, mode and depth, since the header
      // estimate was used only to choose the path and is not added to the running total.
      if (auto refused = count_bytes(pairs.back().second))
        return std::unexpected(std::move(*refused));
    }
  }
  // Reached with neither source given, and also when open documents were asked for but none are
  // open or when the list of paths is empty.
  if (pairs.empty())
    return std::unexpected(
        bad(id, R"(pass "paths" (files or a folder) or "useOpenDocuments": true)"));

  Sources out;
  // This reference points into pairs, so format and profile are taken before the loop below starts
  // emptying its entries.
  const Document& first = pairs.front().second;
  out.format = PixelFormat{working_mode(first.mode), first.depth, true};
  // CMYK and Lab sources are flattened to RGB, and their profiles describe other channels, so the
  // profile is left out for them.
  if (first.mode != ColorMode::Cmyk && first.mode != ColorMode::Lab)
    out.profile = first.icc_profile;
  out.sources.reserve(pairs.size());
  for (auto& [name, doc] : pairs) {
    Source source;
    // The camera data is read from the document's metadata, since the flattened surface carries
    // pixels alone. Without EXIF the camera fields keep their defaults, and exposure_factors then
    // looks for another way.
    if (doc.metadata.exif) source.camera = corvanthel_algo::exif::read(*doc.metadata.exif);
    source.name = std::move(name);
    source.surface = corvanthel_compose::flatten_to_surface(doc, out.format, std::nullopt);
    source.width = doc.size.width;
    source.height = doc.size.height;
    doc.layers.clear();  // the copy's pixels go once flattened
    out.sources.push_back(std::move(source));
  }
  return out;
}

namespace {

// ---- Merge to HDR Pro ----

constexpr std::string_view kHdrModes[] = {"32", "16", "8"};
// Declared on its own so that the declaration below can refer to an array that lives as long as
// the program.
constexpr std::string_view kInputKey[] = {"input"};
constexpr params::Decl kSourceDecls[] = {
    params::typed("paths", "[str]|folder").also_quietly(kInputKey),
    params::flag("useOpenDocuments", false)};
// The field table below picks these entries by position, so inserting or reordering one means
// renumbering its indices. The numeric ranges are not enforced by fill_plain; merge_to_hdr clamps
// for local adaptation itself.
constexpr params::Decl kHdrDecls[] = {
    kSourceDecls[0],
    kSourceDecls[1],
    params::typed("exposures", "[ev]").opt().noted("(default EXIF, else estimated)"),
    params::flag("align", true),
    params::flag("removeGhosts", false),
    params::typed("ghostBase", "int").opt(),
    params::choice("mode", kHdrModes),
    params::choice("method", hdr::kToneMapKindNames.names),
    params::number("radius", 1, 500, 7),
    params::number("strength", 0.1f, 4, 0.52f),
    params::number("gamma", 0.1f, 2, 1),
    params::number("exposure", -5, 5, 0),
    params::number("detail", -100, 300, 30),
    params::number("shadow", -100, 100, 0),
    params::number("highlight", -100, 100, 0),
    params::number("vibrance", -100, 100, 0),
    params::number("saturation", -100, 100, 20)};

// The parsed arguments of the merge. The raw pointers own nothing, so the JSON they point to must
// outlive the struct, and null stands for a parameter that was not given.
struct HdrArgs {
  SourceArgs sources;
  const json::Value* exposures = nullptr;
  bool align = true;
  bool remove_ghosts = false;
  const json::Value* ghost_base = nullptr;
  const json::Value* mode = nullptr;
  std::optional<std::string_view> method;
  // The tone-mapping settings as given (clamped for local adaptation only).
  float radius = 7, strength = 0.52f, gamma = 1, exposure = 0, detail = 30, shadow = 0,
        highlight = 0, vibrance = 0, saturation = 20;
};

// A number as it stands (the declaration's default when absent or of another type).
template <auto Member>
std::optional<std::string> fill_plain(HdrArgs& out, const json::Value& params,
                                      const params::Decl& d) {
  // An out-of-range number is kept as it is, because exposure and gamma also feed a tone mapper
  // that gets them unclamped. The empty optional returned next means there is no error to report.
  out.*Member = params::read_number(params, d);
  return std::nullopt;
}

constexpr params::Field<SourceArgs> kSourceFields[] = {
    params::field<&SourceArgs::paths>(kSourceDecls[0]),
    params::field<&SourceArgs::use_open_documents>(kSourceDecls[1]),
};
// Exposures, ghost base and mode are kept as raw JSON because merge_to_hdr accepts several JSON
// kinds for them and decides for itself what each one means.
constexpr params::Field<HdrArgs> kHdrOwnFields[] = {
    params::field<&HdrArgs::exposures>(kHdrDecls[2]),
    params::field<&HdrArgs::align>(kHdrDecls[3]),
    params::field<&HdrArgs::remove_ghosts>(kHdrDecls[4]),
    params::field<&HdrArgs::ghost_base>(kHdrDecls[5]),
    params::field<&HdrArgs::mode>(kHdrDecls[6]),
    params::field<&HdrArgs::method>(kHdrDecls[7]),
    params::field(kHdrDecls[8], fill_plain<&HdrArgs::radius>),
    params::field(kHdrDecls[9], fill_plain<&HdrArgs::strength>),
    params::field(kHdrDecls[10], fill_plain<&HdrArgs::gamma>),
    params::field(kHdrDecls[11], fill_plain<&HdrArgs::exposure>),
    params::field(kHdrDecls[12], fill_plain<&HdrArgs::detail>),
    params::field(kHdrDecls[13], fill_plain<&HdrArgs::shadow>),
    params::field(kHdrDecls[14], fill_plain<&HdrArgs::highlight>),
    params::field(kHdrDecls[15], fill_plain<&HdrArgs::vibrance>),
    params::field(kHdrDecls[16], fill_plain<&HdrArgs::saturation>),
};
// Joins the merge's own fields with those of the nested SourceArgs, so that one table fills the
// whole HdrArgs when typed_run calls merge_to_hdr.
constexpr auto kHdrFields =
    params::joined(kHdrOwnFields, params::part<&HdrArgs::sources, kSourceFields>());

// A non-negative whole JSON number (an integer, or a float without a fraction); none otherwise.
std::optional<std::uint64_t> whole_index(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double n = params::number_value(*v);
  // Written as !(n >= 0.0) so that NaN is turned away too. The upper bound lies just under 2^53,
  // below which a double holds whole numbers exactly. So 2 and 2.0 both give 2, while 2.5 and -1
  // give none.
  if (!(n >= 0.0) || n != std::floor(n) || n > 9.0e15) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

// The exposure factors and their source.
Result<std::pair<std::vector<double>, std::string_view>> exposure_factors(
    const HdrArgs& args, const std::vector<Source>& sources,
    const std::vector<std::vector<float>>& images) {
  std::vector<double> factors;
  if (args.exposures != nullptr && args.exposures->is_array()) {
    const auto& list = args.exposures->as_array();
    if (list.size() != sources.size())
      return std::unexpected(bad(kHdr, "`exposures` needs one EV value per image"));
    // One EV is a factor of two: +1 gives 2 and -2 gives 0.25. An entry that is not a number
    // counts as 0 EV, a factor of 1.
    for (const json::Value& v : list)
      factors.push_back(v.is_number() ? std::exp2(params::number_value(v)) : 1.0);
    return std::pair{std::move(factors), std::string_view("params")};
  }
  // A single image without an exposure time rules out EXIF for the whole series.
  const bool timed = std::all_of(sources.begin(), sources.end(), [](const Source& s) {
    return s.camera.exposure_time.has_value();
  });
  if (timed) {
    for (const Source& s : sources) {
      // Light gathered grows with time and ISO and falls with the square of the f-number. 1/50 s
      // at ISO 200 and f/4 gives 0.02 × 2 / 16 = 0.0025. A missing ISO counts as 100 and a missing
      // f-number leaves the divisor at 1, while the floor of 0.1 keeps a zero f-number from
      // dividing by zero.
      const double iso = s.camera.iso.value_or(100.0);
      const double k = s.camera.f_number ? std::pow(std::max(*s.camera.f_number, 0.1), 2.0) : 1.0;
      factors.push_back(*s.camera.exposure_time * iso / 100.0 / k);
    }
    return std::pair{std::move(factors), std::string_view("exif")};
  }
  return std::pair{hdr::estimate_exposures(images), std::string_view("estimated")};
}

// The grey proxy of an image: means of f × f cells of (54·R + 183·G + 19·B) / 256.
std::vector<float> grey_proxy(const std::vector<float>& image, std::size_t w, std::size_t h,
                              std::size_t f, std::size_t pw, std::size_t ph) {
  // Cells on the right and bottom edges may cover fewer than f × f pixels, so each one keeps its
  // own count. With w = 10 and f = 4, pw is 3 and the last column of cells averages two pixels
  // across instead of four.
  std::vector<double> sum(pw * ph, 0.0), count(pw * ph, 0.0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const float* px = &image[4 * (y * w + x)];
      const std::size_t cell = (y / f) * pw + x / f;
      sum[cell] += (54.0 * px[0] + 183.0 * px[1] + 19.0 * px[2]) / 256.0;
      count[cell] += 1.0;
    }
  std::vector<float> out(pw * ph);
  for (std::size_t c = 0; c < out.size(); ++c)
    out[c] = static_cast<float>(sum[c] / std::max(count[c], 1.0));
  return out;
}

// Runs the whole merge: load, exposure factors, alignment, merge, tone mapping, new document.
// Indices in the parameters and in the result follow the load order; the sorted order serves only
// to find the middle and the darkest exposure.
Result<json::Value> merge_to_hdr(Session& session, const HdrArgs& args, const RunCtx&) {
  const auto start = std::chrono::steady_clock::now();
  // Every exposure is held as RGBA floats (16 bytes a pixel), and the radiance with its
  // tone-mapped copy (32 bytes a pixel) is counted as half of it again for each of the two or
  // more exposures.
  constexpr double kHdrWorkingBytes = 16.0 + 32.0 / 2.0;
  CORVANTHEL_TRY_ASSIGN(Sources loaded,
                        load_sources(session.documents, args.sources, kHdr, kHdrWorkingBytes));
  const std::vector<Source>& sources = loaded.sources;
  const std::size_t n = sources.size();
  if (n < 2) return std::unexpected(bad(kHdr, "Merge to HDR Pro needs two or more exposures"));
  // Images are merged pixel by pixel with the first one's size as the measure, and read_rgba uses
  // that size for each of them, so unequal sizes must be refused before any pixels are read.
  const std::uint64_t width = sources[0].width, height = sources[0].height;
  for (const Source& s : sources)
    if (s.width != width || s.height != height)
      return std::unexpected(
          EngineError::failed("the exposures must have the same pixel dimensions"));
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  std::vector<std::vector<float>> images;
  images.reserve(n);
  for (const Source& s : sources) images.push_back(read_rgba(s.surface, width, height));

  CORVANTHEL_TRY_ASSIGN(auto factored, exposure_factors(args, sources, images));
  auto& [factors, exposure_source] = factored;
  // Catches zero, negative, NaN and infinite factors from any origin, such as an EXIF time of 0 or
  // an EV so large that exp2 overflows. The logarithms in the result need positive finite factors.
  for (double e : factors)
    if (!(e > 0.0) || !std::isfinite(e))
      return std::unexpected(bad(kHdr, "exposures must be positive"));

  // Sorts indices rather than images, so that factors, offsets and images keep sharing one index.
  // The stable sort leaves equal exposures in load order.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return factors[a] < factors[b]; });
  // The middle exposure is likely to share the most usable detail with both ends. For an even
  // count it is the brighter of the two middle ones: with four images, order[2].
  const std::size_t reference = order[n / 2];

  std::vector<std::array<std::int64_t, 2>> offsets(n, {0, 0});
  if (args.align) {
    // The reduction factor is the smallest that brings the longer side to 1536 cells or fewer. A
    // 6000 × 4000 image gives f = 4 and a proxy of 1500 × 1000; up to 1536 pixels f stays 1.
    const std::size_t f = std::max<std::size_t>(1, (std::max(w, h) + 1535) / 1536);
    const std::size_t pw = (w + f - 1) / f, ph = (h + f - 1) / f;
    const std::vector<float> ref_proxy = grey_proxy(images[reference], w, h, f, pw, ph);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == reference) continue;
      const auto [dx, dy] =
          hdr::mtb_offset(pw, ph, ref_proxy, grey_proxy(images[i], w, h, f, pw, ph), 5);
      // The offset is measured in proxy cells, so it is scaled back to full pixels and is a
      // multiple of f. With f = 4, a proxy shift of -3 becomes -12 pixels.
      const std::int64_t ox = std::int64_t(dx) * std::int64_t(f),
                         oy = std::int64_t(dy) * std::int64_t(f);
      offsets[i] = {ox, oy};
      if (ox == 0 && oy == 0) continue;
      // Reads at (x - ox, y - oy), so a positive offset moves the picture right and down. Clamping
      // repeats the border where the shift uncovers it: with ox = 4, columns 0 to 4 all read
      // column 0 and column 10 reads column 6. A separate buffer is needed because pixels written
      // in place would be read again later.
      std::vector<float> shifted(images[i].size());
      for (std::size_t y = 0; y < h; ++y) {
        const auto sy = static_cast<std::size_t>(
            std::clamp<std::int64_t>(std::int64_t(y) - oy, 0, std::int64_t(h) - 1));
        for (std::size_t x = 0; x < w; ++x) {
          const auto sx = static_cast<std::size_t>(
              std::clamp<std::int64_t>(std::int64_t(x) - ox, 0, std::int64_t(w) - 1));
          std::copy_n(&images[i][4 * (sy * w + sx)], 4, &shifted[4 * (y * w + x)]);
        }
      }
      images[i] = std::move(shifted);
    }
  }

  hdr::MergeOptions options;
  // A ghostBase that is not a whole non-negative number is treated as not given and leaves the
  // option at its default, while a whole number past the last image is an error.
  if (const auto base = whole_index(args.ghost_base)) {
    if (*base >= n) return std::unexpected(bad(kHdr, "`ghostBase` is an image index"));
    options.ghost_base = static_cast<std::size_t>(*base);
  }
  options.exposures = factors;
  options.remove_ghosts = args.remove_ghosts;
  hdr::Merged merged = hdr::merge(w, h, images, options);
  // The merged radiance stands on its own, so the aligned inputs are released before tone mapping
  // and the new document take more memory.
  images.clear();

  std::string mode = "32";
  // The mode may come as text or as an integer, so "16" and 16 both end as the same string. Null
  // and any other JSON kind keep the 32-bit default, and a negative integer does as well.
  if (args.mode != nullptr && args.mode->is_string()) {
    mode = args.mode->as_string();
  } else if (args.mode != nullptr && args.mode->kind() == json::Kind::UInt) {
    mode = std::to_string(args.mode->as_uint());
  } else if (args.mode != nullptr && args.mode->kind() == json::Kind::Int &&
             args.mode->as_int() >= 0) {
    mode = std::to_string(args.mode->as_int());
  }
  std::vector<float> out;
  SampleType sample = SampleType::F32;
  if (mode == "32") {
    out = std::move(merged.radiance);
  } else if (mode == "16" || mode == "8") {
    sample = mode == "16" ? SampleType::U16 : SampleType::U8;
    const std::string_view name =
        args.method.value_or(hdr::kToneMapKindNames.name(hdr::ToneMapKind::LocalAdaptation));
    const auto kind = hdr::kToneMapKindNames.parse(name);
    if (!kind)
      return std::unexpected(
          bad(kHdr,
              fmt::format("unknown method `{}` "
                          "(localAdaptation|exposureGamma|highlightCompression|equalizeHistogram)",
                          name)));
    // This value only gives the variable something to hold; each case of the switch assigns the
    // method again.
    hdr::ToneMapMethod method = hdr::HighlightCompression{};
    // clamp would hand NaN back unchanged, since its comparisons are all false, so NaN is turned
    // into the lower bound first.
    const auto within = [](float v, float lo, float hi) {
      return std::isnan(v) ? lo : std::clamp(v, lo, hi);
    };
    switch (*kind) {
      case hdr::ToneMapKind::LocalAdaptation: {
        corvanthel_algo::tone::HdrToningParams t;
        t.radius = within(args.radius, 1, 500);
        t.strength = within(args.strength, 0.1f, 4);
        t.gamma = within(args.gamma, 0.1f, 2);
        t.exposure = within(args.exposure, -5, 5);
        t.detail = within(args.detail, -100, 300);
        t.shadow = within(args.shadow, -100, 100);
        t.highlight = within(args.highlight, -100, 100);
        t.vibrance = within(args.vibrance, -100, 100);
        t.saturation = within(args.saturation, -100, 100);
        method = hdr::LocalAdaptation{std::move(t)};
        break;
      }
      case hdr::ToneMapKind::ExposureGamma:
        method = hdr::ExposureGamma{args.exposure, args.gamma};
        break;
      case hdr::ToneMapKind::HighlightCompression: method = hdr::HighlightCompression{}; break;
      case hdr::ToneMapKind::EqualizeHistogram: method = hdr::EqualizeHistogram{}; break;
    }
    out = std::move(merged.radiance);
    // The mapping is done in place on the radiance buffer, which is why that was moved into out
    // rather than kept alongside.
    hdr::tone_map(out, w * h, w, h, method);
  } else {
    return std::unexpected(bad(kHdr, fmt::format("`mode` must be 32|16|8, not {}", mode)));
  }
  // The result is a full opaque frame whatever the alpha of the exposures, so the fourth float is
  // overwritten after the merge and the tone mapping.
  for (std::size_t p = 0; p < w * h; ++p) out[4 * p + 3] = 1.0f;

  Document doc(fmt::format("Untitled_HDR{}", session.documents.size() + 1),
               static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
               ColorMode::Rgb, sample);
  // The 32-bit result holds linear radiance and gets a linear profile. The tone-mapped ones take
  // over the first source's profile.
  if (mode == "32") {
    doc.icc_profile =
        corvanthel_cms::builtin::profile(corvanthel_cms::builtin::Builtin::LinearSrgb).to_bytes();
  } else if (loaded.format.mode == ColorMode::Rgb) {
    doc.icc_profile = loaded.profile;
  }
  // A grayscale source's gray profile does not describe RGB pixels: the document goes untagged.
  const PixelFormat format{ColorMode::Rgb, sample, true};
  Surface surface(format);
  {
    // The inner scope lets the float buffer go as soon as the surface is written, before the
    // document is assembled.
    std::vector<float> values(w * h * 4);
    for (std::size_t p = 0; p < w * h; ++p)
      corvanthel_raster::from_rgba_into(
          format, {out[4 * p], out[4 * p + 1], out[4 * p + 2], out[4 * p + 3]},
          std::span<float>(values).subspan(4 * p, 4));
    surface.write_region(
        Rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}, values);
  }
  // Any layers the new document starts with are dropped, so that "Background" is its only one.
  doc.layers.clear();
  doc.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(std::move(surface)));
  const std::size_t index = session.add_document(std::move(doc), std::nullopt);

  const std::uint64_t darkest_index = order[0];
  json::Array ev, shifts;
  for (std::size_t i = 0; i < n; ++i) {
    // Stops are counted from the darkest exposure, which therefore shows 0. Factors of 0.25, 1 and
    // 4 give 0, 2 and 4, listed in load order rather than sorted.
    ev.push_back(file_cmds::finite_or_null(std::log2(factors[i] / factors[darkest_index])));
    shifts.push_back(
        json::Value(json::Array{json::Value(offsets[i][0]), json::Value(offsets[i][1])}));
  }
  // The radiance has been moved out of merged by now, but ghost_base, ghost_fraction and stops are
  // still there to be reported.
  return json::Value(
      json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))},
                   {"mode", json::Value(mode)},
                   {"exposureSource", json::Value(std::string(exposure_source))},
                   {"ev", json::Value(std::move(ev))},
                   {"offsets", json::Value(std::move(shifts))},
                   {"ghostBase", json::Value(static_cast<std::uint64_t>(merged.ghost_base))},
                   {"ghostFraction", file_cmds::finite_or_null(merged.ghost_fraction)},
                   {"stops", file_cmds::finite_or_null(merged.stops)},
                   {"ms", file_cmds::finite_or_null(elapsed_ms(start))}});
}

// ---- Crop and Straighten Photos ----

Result<json::Value> crop_and_straighten(Session& session, const json::Value&, const RunCtx&) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // Holding its own reference keeps the scan alive and readable while the loop below adds
  // documents to the session.
  const std::shared_ptr<const Document> scan = state->doc;
  const std::uint64_t W = scan->size.width, H = scan->size.height;
  const PixelFormat format{working_mode(scan->mode), scan->depth, true};
  // The flattened scan, its RGBA floats and one photo's working copy at a time.
  if (auto refused =
          memory::fits(Rect{0, 0, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)},
                       double(format.bytes_per_pixel()) + 16.0, "finding photos", "on");
      !refused)
    return std::unexpected(std::move(refused.error()));
  const Surface flat = corvanthel_compose::flatten_to_surface(*scan, format, std::nullopt);
  std::vector<float> pixels = read_rgba(flat, W, H);
  // The search copy is laid over white, so transparent parts look like an empty scanner bed. A
  // value of 0.2 at alpha 0.5 becomes 0.5 + 0.1 = 0.6. The surface flat keeps its own pixels, and
  // the photos are cut from that.
  for (std::size_t p = 0; p < pixels.size() / 4; ++p) {
    const float a = pixels[4 * p + 3];
    if (!(a < 1.0f)) continue;
    for (std::size_t c = 0; c < 3; ++c) pixels[4 * p + c] = (1.0f - a) + pixels[4 * p + c] * a;
  }
  const std::vector<corvanthel_algo::scancrop::FoundPhoto> found =
      corvanthel_algo::scancrop::find_photos(W, H, pixels);
  pixels = {};
  if (found.empty())
    return std::unexpected(EngineError::failed("no photos found on a uniform background"));

  const std::string scan_name = scan->name;
  json::Array photos;
  // Counts each photo found, including those skipped below, so the number in a name follows the
  // order of detection and may leave a gap.
  std::size_t number = 0;
  for (const auto& photo : found) {
    ++number;
    // Rounds a side to whole pixels between 1 and 300000. NaN becomes 1, because converting it to
    // an integer would be undefined.
    const auto side = [](double v) {
      const double r = std::round(v);
      return static_cast<std::uint32_t>(std::clamp(std::isnan(r) ? 1.0 : r, 1.0, 300000.0));
    };
    const std::uint32_t X = side(photo.width), Y = side(photo.height);
    const double theta = photo.angle * M_PI / 180.0, c = std::cos(theta), s = std::sin(theta);
    std::array<double, 8> quad{};
    // Corners relative to the centre, clockwise from the top left with y pointing down. They must
    // keep the order in which rect_to_quad pairs them with the corners of the upright rectangle.
    const double offsets[4][2] = {{-photo.width / 2, -photo.height / 2},
                                  {photo.width / 2, -photo.height / 2},
                                  {photo.width / 2, photo.height / 2},
                                  {-photo.width / 2, photo.height / 2}};
    for (std::size_t k = 0; k < 4; ++k) {
      // Rotates each corner about the photo's centre. For a 100 × 60 photo centred at (200, 150)
      // and turned 90°, the top left offset (-50, -30) lands at (200 + 30, 150 - 50) = (230, 100).
      quad[2 * k] = photo.center[0] + offsets[k][0] * c - offsets[k][1] * s;
      quad[2 * k + 1] = photo.center[1] + offsets[k][0] * s + offsets[k][1] * c;
    }
    // The easy direction to build is from the upright output to the tilted quad, but warp_surface
    // is given the map from source to output, so the matrix is inverted next. A quad that allows
    // no such map or no inverse is skipped without failing the other photos.
    const auto to_scan = corvanthel_algo::Homography::rect_to_quad(0, 0, X, Y, quad);
    if (!to_scan) continue;
    const auto from_scan = corvanthel_algo::Homography::inverse(*to_scan);
    if (!from_scan) continue;
    const Rect out_rect{0, 0, static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y)};
    const Surface warped = corvanthel_algo::transform::warp_surface(
        flat, Rect{0, 0, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)}, *from_scan,
        corvanthel_algo::transform::Interp::Bicubic, out_rect);
    std::vector<float> values = warped.read_region(out_rect);
    const std::size_t spp = format.samples_per_pixel();
    // Bicubic sampling near the edge can leave partial alpha, so the last sample of each pixel is
    // set to opaque. X is widened first because X * Y can pass 32 bits: 300000 × 300000 is 9 ×
    // 10^10.
    for (std::size_t p = 0; p < std::size_t(X) * Y; ++p) values[p * spp + spp - 1] = 1.0f;
    Surface surface(format);
    surface.write_region(out_rect, values);
    Document doc(fmt::format("{} copy {}", scan_name, number), X, Y, scan->mode, scan->depth);
    doc.icc_profile = scan->icc_profile;
    doc.resolution_dpi = scan->resolution_dpi;
    doc.layers.clear();
    doc.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(std::move(surface)));
    const std::size_t index = session.add_document(std::move(doc), std::nullopt);
    photos.push_back(json::Value(json::Object{
        {"document", json::Value(static_cast<std::uint64_t>(index))},
        {"width", json::Value(static_cast<std::uint64_t>(X))},
        {"height", json::Value(static_cast<std::uint64_t>(Y))},
        {"angle", file_cmds::finite_or_null(photo.angle)},
        {"center", json::Value(json::Array{file_cmds::finite_or_null(photo.center[0]),
                                           file_cmds::finite_or_null(photo.center[1])})}}));
  }
  // Skipped photos have no entry, so this list can be shorter than the number found, or even
  // empty.
  return json::Value(json::Object{{"photos", json::Value(std::move(photos))}});
}

constexpr std::string_view kAutomateMenu[] = {"File", "Automate"};

}  // namespace

// The merge goes through typed_run, which turns the JSON into HdrArgs by way of kHdrFields, while
// the crop takes the raw JSON itself and needs an open document to be available.
std::vector<CommandSpec> specs() {
  return {panorama_spec(),
          {kHdr, "Merge to HDR Pro\u2026", kAutomateMenu, kDeclared, brush_cmds::always,
           params::typed_run<kHdrFields, merge_to_hdr>, std::nullopt, true, kHdrDecls,
           "\u2192 new document (32-bit linear, or tone-mapped 16/8-bit)"},
          {kCrop, "Crop and Straighten Photos", kAutomateMenu,
           "{} \u2192 one new document per photo found on the scan", color_cmds::has_doc,
           crop_and_straighten, std::nullopt, true}};
}

}  // namespace corvanthel_engine::photo_cmds
