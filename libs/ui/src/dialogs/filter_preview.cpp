// The live preview of a command dialog: the command run by a private session on a reduced copy
// of the document, the request key and factor, and what the canvas shows while the first
// previewing dialog is open.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "widgets/dialog_fields.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::filter_dialog {

namespace {

namespace json = corvanthel_base::json;

// The first open dialog that previews a command: its map.
const json::Object* previewing_dialog(const DialogContext& c) {
  for (const Dialog& d : c.ui.ui_state.dialogs) {
    const widgets::FormRead read(d.fields, widgets::kDialogFields);
    if (read->filter != nullptr && read->preview == true && read->command) return &d.fields;
  }
  return nullptr;
}

}  // namespace

corvanthel_doc::Document enlarged(const corvanthel_doc::Document& source,
                                  const corvanthel_doc::Document& reduced, std::uint32_t factor) {
  const corvanthel_color::PixelFormat format{corvanthel_color::pixel_mode(source.mode),
                                             source.depth, true};
  const corvanthel_raster::Surface small =
      corvanthel_compose::flatten_to_surface(reduced, format, std::nullopt);
  const std::uint32_t w = source.size.width;
  const std::uint32_t h = source.size.height;
  const std::int64_t sw = std::max<std::uint32_t>(1, reduced.size.width);
  const std::int64_t sh = std::max<std::uint32_t>(1, reduced.size.height);
  const std::int64_t f = std::max<std::uint32_t>(1, factor);
  const std::size_t bpp = format.bytes_per_pixel();
  // Tile by tile, in parallel: every tile of the result is made first, then each is filled by
  // copying the reduced pixels' bytes straight from their tiles (the same format, so no
  // conversion), a source tile that is absent giving the reduced surface's own default pixel.
  corvanthel_raster::Surface full(format);
  const corvanthel_geom::Rect area{0, 0, std::int32_t(w), std::int32_t(h)};
  std::vector<std::pair<corvanthel_geom::TileCoord, corvanthel_raster::Tile*>> targets;
  for (const corvanthel_geom::TileCoord t : area.tiles())
    targets.emplace_back(t, &full.tile_mut(t));
  const corvanthel_raster::TileMap& tiles = small.tiles();
  // N is the pixel size when it is a common one (a copy of known size, not a call per pixel), 0
  // otherwise.
  const auto fill = [&]<std::size_t N>(std::size_t n, std::integral_constant<std::size_t, N>) {
    const std::size_t size = N == 0 ? bpp : N;
    const auto [coord, tile] = targets[n];
    const corvanthel_geom::Rect clip = corvanthel_geom::tile_rect(coord).intersect(area);
    const std::int64_t ox = std::int64_t{coord.tx} * 256, oy = std::int64_t{coord.ty} * 256;
    std::vector<std::uint8_t> absent;
    for (std::int64_t y = clip.y0; y < clip.y1; ++y) {
      const std::int64_t sy = std::min(y / f, sh - 1);
      const std::int32_t sty = std::int32_t(sy >> 8);
      std::uint8_t* out = tile->data.data() + std::size_t((y - oy) * 256) * bpp;
      std::int64_t x = clip.x0;
      while (x < clip.x1) {
        // A run of result pixels whose reduced pixels share one source tile.
        const std::int64_t sx0 = std::min(x / f, sw - 1);
        const std::int32_t stx = std::int32_t(sx0 >> 8);
        const std::int64_t tile_end = (std::int64_t{stx} + 1) * 256;
        const std::int64_t run_end =
            sx0 == sw - 1 ? clip.x1 : std::min<std::int64_t>(clip.x1, tile_end * f);
        const auto it = tiles.find({stx, sty});
        const std::uint8_t* row =
            it == tiles.end() ? nullptr
                              : it->second->data.data() + std::size_t((sy & 255) * 256) * bpp;
        if (row == nullptr) {
          // Every pixel of an absent tile is the default one.
          absent = small.to_interleaved(corvanthel_raster::Rect{
              std::int32_t(sx0), std::int32_t(sy), std::int32_t(sx0 + 1), std::int32_t(sy + 1)});
          for (; x < run_end; ++x)
            std::memcpy(out + std::size_t(x - ox) * size, absent.data(), size);
          continue;
        }
        for (; x < run_end; ++x) {
          const std::int64_t sx = std::min(x / f, sw - 1);
          std::memcpy(out + std::size_t(x - ox) * size, row + std::size_t(sx & 255) * size, size);
        }
      }
    }
  };
  corvanthel_base::pool_for(std::size_t{0}, targets.size(), [&](std::size_t n) {
    switch (bpp) {
      case 4: fill(n, std::integral_constant<std::size_t, 4>{}); break;
      case 8: fill(n, std::integral_constant<std::size_t, 8>{}); break;
      case 2: fill(n, std::integral_constant<std::size_t, 2>{}); break;
      case 16: fill(n, std::integral_constant<std::size_t, 16>{}); break;
      default: fill(n, std::integral_constant<std::size_t, 0>{}); break;
    }
  });
  corvanthel_doc::Document shown(source.name, w, h, source.mode, source.depth);
  // The canvas shows a document in place of the one it stands for only under that one's id.
  shown.id = source.id;
  shown.icc_profile = source.icc_profile;
  (void)shown.insert_above(
      std::nullopt,
      corvanthel_doc::Layer("Preview", corvanthel_doc::LayerContent::raster(std::move(full))));
  return shown;
}

std::uint32_t preview_factor(std::uint64_t pixels) {
  if (pixels <= 5'000'000) return 1;
  const auto f = std::uint32_t(std::ceil(std::sqrt(double(pixels) / 2'500'000.0)));
  return std::max<std::uint32_t>(2, f);
}

std::uint64_t preview_key(std::uint32_t factor, std::uint64_t revision, std::string_view command,
                          const json::Value& params) {
  std::uint64_t h = std::uint64_t(factor) ^ (revision * 40503u);
  for (const unsigned char b : command) h = h * 31 + b;
  for (const unsigned char b : json::write_compact(params)) h = h * 31 + b;
  return h;
}

std::optional<corvanthel_doc::Document> preview_document(
    const corvanthel_doc::Document& document, std::optional<corvanthel_doc::LayerId> layer,
    std::string_view command, const json::Value& params, std::uint32_t factor) {
  corvanthel_doc::Document copy = corvanthel_compose::proxy::proxy_document(document, factor);
  corvanthel_engine::Session session;
  (void)session.add_document(std::move(copy), std::nullopt);
  if (layer && !session.select_layer(*layer)) return std::nullopt;
  const json::Value scaled = scaled_params(command, params, factor);
  auto dispatched = session.dispatch(command, scaled, false);
  if (!dispatched) return std::nullopt;
  if (const auto* job = std::get_if<corvanthel_engine::Job>(&*dispatched)) {
    if (!session.wait_job(job->id)) return std::nullopt;
    (void)session.poll_jobs();
  }
  const corvanthel_engine::DocState* state = session.active_doc();
  if (state == nullptr) return std::nullopt;
  return *state->doc;
}

std::optional<std::pair<std::shared_ptr<const corvanthel_doc::Document>, std::uint64_t>>
canvas_preview(const DialogContext& c, std::size_t index) {
  const json::Object* map = previewing_dialog(c);
  if (map == nullptr || !c.docs.engine.active || *c.docs.engine.active != index ||
      index >= c.docs.engine.documents.size())
    return std::nullopt;
  const corvanthel_engine::DocState& state = c.docs.engine.documents[index];
  if (!state.doc) return std::nullopt;
  const std::string command = map->find("__command")->as_string();
  const json::Value params = c.shell.with_mask_target(command, json::Value(params_of(*map)));
  const std::uint64_t pixels = std::uint64_t(state.doc->size.width) * state.doc->size.height;
  const std::uint32_t factor = preview_factor(pixels);
  const std::uint64_t key = preview_key(factor, state.revision, command, params);
  std::optional<FilterPreview>& held = held_preview(c.ui);
  if (!held || held->doc != state.doc->id || held->key != key) {
    FilterPreview fresh{state.doc->id, state.revision, key, nullptr, factor};
    if (auto done = preview_document(*state.doc, state.active_layer(), command, params, factor)) {
      if (factor > 1)
        fresh.shown =
            std::make_shared<const corvanthel_doc::Document>(enlarged(*state.doc, *done, factor));
      else
        fresh.shown = std::make_shared<const corvanthel_doc::Document>(std::move(*done));
    }
    held = std::move(fresh);
  }
  if (!held->shown) return std::nullopt;
  // A display key apart from the document's own and the other previews'.
  return std::pair{held->shown, (key % (std::uint64_t{1} << 57)) + (std::uint64_t{3} << 57)};
}

std::optional<FilterPreview>& held_preview(AppInterface& ui) {
  return ui.rows.row<std::optional<FilterPreview>>("filter_preview");
}

}  // namespace corvanthel_ui::filter_dialog
