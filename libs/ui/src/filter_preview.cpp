// The live preview of a command dialog: the command run by a private session on a reduced copy
// of the document, the request key and factor, and what the canvas shows while the first
// previewing dialog is open.
#include <algorithm>
#include <cmath>

#include "corvanthel_base/json.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/lib.hpp"

namespace corvanthel_ui::filter_dialog {

namespace {

namespace json = corvanthel_base::json;

// The flattened preview enlarged back to the document's size, pixel (x, y) taken from pixel
// (x / factor, y / factor), band by band: a one-layer document the canvas shows in place.
corvanthel_doc::Document enlarged(const corvanthel_doc::Document& source,
                                  const corvanthel_doc::Document& reduced, std::uint32_t factor) {
  // Both surfaces share this format, taken from the source, so samples are copied as they are,
  // without conversion.
  const corvanthel_color::PixelFormat format{corvanthel_color::pixel_mode(source.mode),
                                             source.depth, true};
  const std::size_t spp = format.samples_per_pixel();
  const corvanthel_raster::Surface small =
      corvanthel_compose::flatten_to_surface(reduced, format, std::nullopt);
  corvanthel_raster::Surface full(format);
  const std::uint32_t w = source.size.width;
  const std::uint32_t h = source.size.height;
  // At least 1, so that the sw - 1 and sh - 1 limits below cannot wrap around on an empty side.
  const std::uint32_t sw = std::max<std::uint32_t>(1, reduced.size.width);
  const std::uint32_t sh = std::max<std::uint32_t>(1, reduced.size.height);
  constexpr std::uint32_t kBand = 64;
  std::vector<float> row;
  std::vector<float> band;
  for (std::uint32_t y0 = 0; y0 < h; y0 += kBand) {
    // The last band may be shorter: a height of 150 is written as 64, 64 and 22 rows. Only one
    // band of floats is held at a time, not the whole enlarged picture.
    const std::uint32_t rows = std::min(kBand, h - y0);
    band.assign(std::size_t(w) * rows * spp, 0.0f);
    for (std::uint32_t y = 0; y < rows; ++y) {
      // The clamp covers sides that do not divide evenly. With factor 4 and 10 source rows, row 9
      // maps to 2; if the reduced copy has just 2 rows, row 1 is used instead of reading past the
      // end.
      const std::uint32_t sy = std::min((y0 + y) / factor, sh - 1);
      small.read_region_into(
          corvanthel_raster::Rect{0, std::int32_t(sy), std::int32_t(sw), std::int32_t(sy + 1)},
          row);
      float* out = band.data() + std::size_t(y) * w * spp;
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t sx = std::min(x / factor, sw - 1);
        std::copy_n(row.data() + std::size_t(sx) * spp, spp, out + std::size_t(x) * spp);
      }
    }
    full.write_region(
        corvanthel_raster::Rect{0, std::int32_t(y0), std::int32_t(w), std::int32_t(y0 + rows)},
        band);
  }
  // Takes the source's size, mode, depth and profile, so the canvas can show it in the source's
  // place.
  corvanthel_doc::Document shown(source.name, w, h, source.mode, source.depth);
  shown.icc_profile = source.icc_profile;
  (void)shown.insert_above(
      std::nullopt,
      corvanthel_doc::Layer("Preview", corvanthel_doc::LayerContent::raster(std::move(full))));
  return shown;
}

// The first open dialog that previews a command: its map.
const json::Object* previewing_dialog(const CorvanthelApp& app) {
  // The order of the dialog list decides when several dialogs preview. The string test on
  // "__command" matters to canvas_preview, which reads that field without checking it again.
  for (const Dialog& d : app.ui_state.dialogs) {
    const json::Value* filter = d.fields.find("__filter");
    const json::Value* preview = d.fields.find("__preview");
    const json::Value* command = d.fields.find("__command");
    if (filter != nullptr && preview != nullptr && preview->is_bool() && preview->as_bool() &&
        command != nullptr && command->is_string())
      return &d.fields;
  }
  return nullptr;
}

}  // namespace

// Up to 5,000,000 pixels the command runs at full size. Above that the factor applies to each side
// and aims at 2.5 million pixels or fewer: 24,000,000 gives sqrt(9.6), about 3.1, rounded up to 4.
// Just above the limit the root is about 1.41, which gives 2.
std::uint32_t preview_factor(std::uint64_t pixels) {
  if (pixels <= 5'000'000) return 1;
  const auto f = std::uint32_t(std::ceil(std::sqrt(double(pixels) / 2'500'000.0)));
  return std::max<std::uint32_t>(2, f);
}

// Mixes everything that changes the preview's result for one document. It does not include the
// document's id, so canvas_preview compares that separately. Unsigned overflow wraps, which is
// fine for a hash.
std::uint64_t preview_key(std::uint32_t factor, std::uint64_t revision, std::string_view command,
                          const json::Value& params) {
  std::uint64_t h = std::uint64_t(factor) ^ (revision * 40503u);
  for (const unsigned char b : command) h = h * 31 + b;
  for (const unsigned char b : json::write_compact(params)) h = h * 31 + b;
  return h;
}

// Gives nothing if the layer cannot be selected, the command is refused or its job fails. The
// caller's document is only read.
std::optional<corvanthel_doc::Document> preview_document(
    const corvanthel_doc::Document& document, std::optional<corvanthel_doc::LayerId> layer,
    std::string_view command, const json::Value& params, std::uint32_t factor) {
  corvanthel_doc::Document copy = corvanthel_compose::proxy::proxy_document(document, factor);
  corvanthel_engine::Session session;
  (void)session.add_document(std::move(copy), std::nullopt);
  // The layer is looked up in the reduced copy by its id in the full document, so the copy has to
  // keep the layer ids.
  if (layer && !session.select_layer(*layer)) return std::nullopt;
  // Parameters are adjusted for the factor because the command sees the reduced copy, not the
  // full-size document.
  const json::Value scaled = scaled_params(command, params, factor);
  auto dispatched = session.dispatch(command, scaled, false);
  if (!dispatched) return std::nullopt;
  // Some commands answer with a job instead of finishing at once. The job has to be waited for and
  // polled before the document is read, or the unchanged copy would be returned.
  if (const auto* job = std::get_if<corvanthel_engine::Job>(&*dispatched)) {
    if (!session.wait_job(job->id)) return std::nullopt;
    (void)session.poll_jobs();
  }
  const corvanthel_engine::DocState* state = session.active_doc();
  if (state == nullptr) return std::nullopt;
  // The session ends with this function, so the document is copied out of it.
  return *state->doc;
}

std::optional<std::pair<std::shared_ptr<const corvanthel_doc::Document>, std::uint64_t>>
canvas_preview(CorvanthelApp& app, std::size_t index) {
  // Only the active document gets a preview; for any other index the result is empty and the
  // cached preview stays untouched.
  const json::Object* map = previewing_dialog(app);
  if (map == nullptr || !app.engine.active || *app.engine.active != index ||
      index >= app.engine.documents.size())
    return std::nullopt;
  const corvanthel_engine::DocState& state = app.engine.documents[index];
  if (!state.doc) return std::nullopt;
  const std::string command = map->find("__command")->as_string();
  const json::Value params = app.with_mask_target(command, json::Value(params_of(*map)));
  const std::uint64_t pixels = std::uint64_t(state.doc->size.width) * state.doc->size.height;
  const std::uint32_t factor = preview_factor(pixels);
  const std::uint64_t key = preview_key(factor, state.revision, command, params);
  auto& held_preview = app.filter_preview;
  // The cached preview is reused while document and key match. A new revision, command, parameter
  // or factor changes the key and runs the command again, within this call.
  if (!held_preview || held_preview->doc != state.doc->id || held_preview->key != key) {
    // The picture starts as null and stays so when the command fails. That failure is cached too,
    // so the same request is not run again on every call, and the check at the end then returns
    // nothing.
    FilterPreview fresh{state.doc->id, state.revision, key, nullptr, factor};
    if (auto done = preview_document(*state.doc, state.active_layer(), command, params, factor)) {
      if (factor > 1)
        fresh.shown =
            std::make_shared<const corvanthel_doc::Document>(enlarged(*state.doc, *done, factor));
      else
        fresh.shown = std::make_shared<const corvanthel_doc::Document>(std::move(*done));
    }
    held_preview = std::move(fresh);
  }
  if (!held_preview->shown) return std::nullopt;
  // A display key apart from the document's own and the other previews'.
  return std::pair{held_preview->shown,
                   (key % (std::uint64_t{1} << 57)) + (std::uint64_t{3} << 57)};
}

}  // namespace corvanthel_ui::filter_dialog
