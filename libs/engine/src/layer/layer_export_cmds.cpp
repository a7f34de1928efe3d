// One layer as a document of its own, Quick Export as PNG and Export As, and Reveal in Finder.
// None of them changes the document.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/io.hpp"
#include "file/file_cmds.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/layer_menu_cmds.hpp"
#include "layer/run_and_wait.hpp"

// Renders one layer to a document of its own, exports such a document, and shows a linked file in
// Finder. `layer_document` composites the layer alone, crops it to its covered pixels and returns
// them as a single raster layer. `export_layer` scales that result if asked, encodes it in memory
// and writes the file last, so a failure before the write creates no file. The reveal command
// starts a separate program with the current environment, hence `environ`, and does not wait for
// it.
extern char** environ;

namespace corvanthel_engine::layer_menu_cmds {

namespace {

using corvanthel_doc::LayerContent;

const LayerContent::Smart* smart_of(const Layer& layer) {
  return std::get_if<LayerContent::Smart>(&layer.content.kind);
}

// Points into the layer's own content, so the result must not outlive it. Null both for a layer
// that is no smart object and for an embedded one; a caller that has to tell the two apart asks
// `smart_of` first.
const std::string* linked_path(const Layer& layer) {
  const auto* smart = smart_of(layer);
  if (!smart) return nullptr;
  const auto* linked = std::get_if<corvanthel_doc::SmartSource::Linked>(&smart->source.kind);
  return linked ? &linked->path : nullptr;
}

}  // namespace

std::optional<std::string> has_linked_smart(const Session& s) {
  auto layer = active_layer_of(s);
  if (!layer) return to_string(layer.error());
  if (!linked_path(**layer)) return "the active layer is not a linked smart object";
  return std::nullopt;
}

Result<Document> layer_document(const Document& doc, LayerId id) {
  const Layer* found = doc.layer(id);
  if (!found) return std::unexpected(EngineError::no_such_layer(id));
  // Works on a copy that is shown, unclipped and plainly blended: a hidden layer would draw
  // nothing, and clipping or a blend mode would depend on layers that are not there.
  Layer alone = *found;
  alone.visible = true;
  alone.clipped = false;
  alone.blend = alone.is_group() ? corvanthel_color::blend::BlendMode::PassThrough
                                 : corvanthel_color::blend::BlendMode::Normal;
  // Copying the whole document and then replacing its layer list keeps the document-wide data,
  // such as size, mode and profile, at hand for the compositor.
  Document copy = doc;
  copy.layers = corvanthel_doc::LayerList{};
  copy.layers.push_back(std::move(alone));
  copy.selection.reset();
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  // Only where the layer can draw (its content grown by its effects' reach, within the canvas)
  // is rendered; every pixel outside that area is transparent in the canvas's composite too.
  const Rect area = corvanthel_compose::composite_bounds(copy.layers[0], canvas)
                        .value_or(canvas)
                        .intersect(canvas);
  if (area.is_empty()) return std::unexpected(EngineError::failed("the layer is empty"));
  const auto format = commands::layer_pixel_format(doc);
  if (auto fits = memory::fits(area, format.bytes_per_pixel(), "rendering the layer", "over");
      !fits)
    return std::unexpected(fits.error());
  const std::size_t n = format.samples_per_pixel();
  // Straight RGBA with alpha is the composite's own layout: its rows are written as they are.
  const bool same_layout = format.mode == corvanthel_color::ColorMode::Rgb && format.alpha;
  // Not zero, since an empty area has been refused, so it can divide the band size. A width of
  // 10,000 gives 2097152 / 10000 = 209 rows a band; a width of 4,000 gives 524, capped at 256. For
  // widths above 2,097,152 the quotient is 0, and the lower limit of one row keeps the loop
  // advancing.
  const auto aw = static_cast<std::size_t>(area.width());
  // The area is rendered a band of rows at a time (at most 2 Mi pixels, so that only one band's
  // composite is ever held), each band converted into the layer pixel format as a whole and the
  // extent of its covered pixels added to the crop.
  const std::int32_t band_rows =
      static_cast<std::int32_t>(std::clamp<std::size_t>(std::size_t{2097152} / aw, 1, 256));
  Surface pixels(format);
  Rect crop;
  std::vector<float> values;
  for (std::int32_t y0 = area.y0; y0 < area.y1; y0 += band_rows) {
    const Rect band{area.x0, y0, area.x1, std::min(area.y1, y0 + band_rows)};
    const auto buffer = corvanthel_compose::render_tiled(copy, band, 256);
    for (std::int32_t y = band.y0; y < band.y1; ++y) {
      const auto row = std::span<const corvanthel_compose::Rgba>(buffer.pixels)
                           .subspan(static_cast<std::size_t>(y - band.y0) * aw, aw);
      const auto covered = [](const corvanthel_compose::Rgba& px) { return px[3] > 0.0f; };
      const auto first = std::find_if(row.begin(), row.end(), covered);
      if (first == row.end()) continue;
      const auto last = std::find_if(row.rbegin(), row.rend(), covered);
      // Turns both hits into canvas columns, with `x1` exclusive. In a 10-pixel row starting at
      // column 100 with pixels 3 to 6 covered, `first` gives 103; counted from the right the hit
      // is at 3, so `rend − last` is 7 and `x1` is 107.
      const auto x0 = static_cast<std::int32_t>(first - row.begin()) + area.x0;
      const auto x1 = static_cast<std::int32_t>(row.rend() - last) + area.x0;
      crop = crop.union_(Rect{x0, y, x1, y + 1});
    }
    if (same_layout) {
      pixels.write_region(
          band, std::span<const float>(buffer.pixels.data()->data(), buffer.pixels.size() * 4));
      continue;
    }
    values.resize(buffer.pixels.size() * n);
    float* at = values.data();
    for (const auto& px : buffer.pixels)
      at += corvanthel_raster::from_rgba_into(format, px, std::span<float>(at, n));
    pixels.write_region(band, values);
  }
  // The area can be non-empty although no pixel in it is covered, so emptiness is tested again on
  // what was really drawn.
  if (crop.is_empty()) return std::unexpected(EngineError::failed("the layer is empty"));
  // Only the crop's pixels, moved to the new canvas's origin.
  if (crop != area) pixels = corvanthel_algo::resample::crop_surface(pixels, crop);
  // Brings the crop's corner to (0, 0), where the new canvas starts. A crop of 40..90 by 10..30 is
  // shifted by (−40, −10) and fills a canvas of 50 × 20.
  pixels = corvanthel_algo::resample::translate_surface(pixels, -crop.x0, -crop.y0);
  pixels.prune();
  Document out(found->name, static_cast<std::uint32_t>(crop.width()),
               static_cast<std::uint32_t>(crop.height()), doc.mode, doc.depth);
  out.resolution_dpi = doc.resolution_dpi;
  out.icc_profile = doc.icc_profile;
  out.layers.push_back(Layer(found->name, LayerContent::raster(std::move(pixels))));
  return out;
}

Result<json::Value> export_layer(Session& s, const json::Value& p, std::string_view id,
                                 bool quick) {
  const auto layer = commands::layer_param(s, p);
  if (!layer) return std::unexpected(layer.error());
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  auto document = layer_document(*d->doc, *layer);
  if (!document) return std::unexpected(document.error());
  const auto given_path = params::read_text(p, decls::kPath);
  if (!given_path || given_path->empty())
    return std::unexpected(
        bad(id, "missing `" + std::string(decls::kPath.key) + "` (UIs ask for one)"));
  const std::string path(*given_path);
  // Lower-cases ASCII letters in a copy used for the test alone, so `Art.PNG` passes and the file
  // is still written under the name as given.
  if (quick) {
    std::string lowered = path;
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!lowered.ends_with(".png"))
      return std::unexpected(bad(id, "Quick Export as PNG writes .png files"));
  }
  const double scale = scale_percent(p);
  if (std::fabs(scale - 100.0) > 0.001) {
    // Resizing runs as an ordinary command in a session that lives only for this block, so the
    // user's documents and undo steps are not involved.
    Session scratch;
    scratch.add_document(std::move(*document), std::nullopt);
    // Only the width is passed on. A 333-pixel layer at 50 percent gives 166.5, rounded to 167,
    // and the lower limit of 1 keeps a narrow layer at a small scale from ending at width 0.
    const float width = static_cast<float>(scale) *
                        static_cast<float>(scratch.active_doc()->doc->size.width) / 100.0f;
    json::Object size;
    size.insert_or_assign("width", json::Value(std::max(std::round(double(width)), 1.0)));
    if (auto resized = commands::run_and_wait(scratch, "image.imageSize", size); !resized)
      return std::unexpected(resized.error());
    document = *scratch.active_doc()->doc;
  }
  auto encoded = corvanthel_io::export_(*document, path, corvanthel_io::ExportOptions{});
  if (!encoded)
    return std::unexpected(EngineError::failed(corvanthel_io::to_string(encoded.error())));
  if (auto written = file_cmds::write_file(path, encoded->bytes); !written)
    return std::unexpected(written.error());
  json::Array warnings;
  for (const std::string& notice : encoded->notices) warnings.emplace_back(notice);
  json::Object out;
  out.insert_or_assign("bytes", json::Value(static_cast<std::uint64_t>(encoded->bytes.size())));
  out.insert_or_assign("height", json::Value(std::uint64_t{document->size.height}));
  out.insert_or_assign("path", path);
  out.insert_or_assign("warnings", std::move(warnings));
  out.insert_or_assign("width", json::Value(std::uint64_t{document->size.width}));
  return out;
}

Result<json::Value> quick_export_png(Session& s, const json::Value& p, const RunCtx& run) {
  return export_layer(s, p, run.id, true);
}

Result<json::Value> export_as(Session& s, const json::Value& p, const RunCtx& run) {
  return export_layer(s, p, run.id, false);
}

std::pair<std::string, std::vector<std::string>> reveal_command(const std::string& path) {
  return {"open", {"-R", path}};
}

Result<json::Value> reveal_in_finder(Session& s, const json::Value& p, const RunCtx&) {
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Layer* layer = d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  if (!layer) return std::unexpected(EngineError::failed("no active layer"));
  if (!smart_of(*layer))
    return std::unexpected(EngineError::failed("the active layer is not a smart object"));
  const std::string* path = linked_path(*layer);
  if (!path)
    return std::unexpected(EngineError::failed("embedded smart objects have no file to reveal"));
  const auto [program, args] = reveal_command(*path);
  // A dry run returns the program and its arguments and starts nothing.
  if (params::read_flag(p, decls::kDryRun)) {
    json::Array list;
    for (const std::string& a : args) list.emplace_back(a);
    json::Object out;
    out.insert_or_assign("args", std::move(list));
    out.insert_or_assign("program", program);
    return out;
  }
  std::vector<char*> argv;
  std::vector<std::string> owned = {program};
  owned.insert(owned.end(), args.begin(), args.end());
  // `argv` holds raw pointers into the strings of `owned`, so they are taken only once `owned` has
  // its final size; a later insertion could move the strings. The array ends in a null pointer, as
  // `posix_spawnp` requires.
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // `posix_spawnp` returns the error number itself, so `errno` is not consulted. The path goes
  // over as one argument with no shell between, so spaces in it need no quoting.
  if (const int error =
          posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
      error != 0)
    return std::unexpected(EngineError::failed(program + ": " + std::strerror(error)));
  // The child is not waited for here; a detached thread reaps it when it ends.
  std::thread([child] { (void)waitpid(child, nullptr, 0); }).detach();
  json::Object out;
  // Success means that the program was started, not that Finder has shown the file.
  out.insert_or_assign("path", *path);
  return out;
}

}  // namespace corvanthel_engine::layer_menu_cmds
