// The text edit frame, the refresh of a text layer under the text engine's lock, automatic
// names, line-break normalisation and the merging of style runs.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <variant>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/psd.hpp"
#include "corvanthel_text/render.hpp"
#include "type/type_cmds.hpp"

namespace corvanthel_engine::type_cmds {

using corvanthel_color::ColorMode;

EngineError bad(std::string_view id, std::string message) {
  return EngineError::invalid_params(std::string(id), std::move(message));
}

std::string norm_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string layer_name(std::string_view text) {
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t nl = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, nl - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = corvanthel_base::trim_unicode_whitespace(line);
    if (!line.empty()) return std::string(line.substr(0, byte_of_char(line, 40)));
    at = nl + 1;
  }
  return "Type Layer";
}

bool is_auto_named(const corvanthel_doc::Layer& layer) {
  const auto* t = std::get_if<text::TextLayer>(&layer.content.kind);
  return t && layer.name == layer_name(t->text);
}

namespace {

// Paragraph styles compare their measurements as 32-bit floats: the derived equality does.
template <typename Run, typename Style>
void push_run(std::vector<Run>& runs, std::size_t len, const Style& style) {
  if (len == 0) return;
  if (!runs.empty() && runs.back().style == style) {
    runs.back().len += len;
    return;
  }
  runs.push_back({});
  runs.back().len = len;
  runs.back().style = style;
}

}  // namespace

void push_merge(std::vector<text::TextRun>& runs, std::size_t len, const text::CharStyle& style) {
  push_run(runs, len, style);
}

void push_merge(std::vector<text::ParagraphRun>& runs, std::size_t len,
                const text::ParagraphStyle& style) {
  push_run(runs, len, style);
}

corvanthel_color::PixelFormat text_format(const Document& doc) {
  ColorMode mode = doc.mode;
  if (mode == ColorMode::Bitmap || mode == ColorMode::Duotone) mode = ColorMode::Grayscale;
  if (mode == ColorMode::Indexed || mode == ColorMode::Multichannel) mode = ColorMode::Rgb;
  return {mode, doc.depth, true};
}

void refresh(const Document& doc, text::TextLayer& layer) {
  auto [lock, engine] = corvanthel_text::shared();
  const corvanthel_text::layout::TextLayout laid =
      engine.layouter.layout(engine.fonts, layer, doc.resolution_dpi);
  const auto warp = corvanthel_text::render::layout_warp(laid, layer);
  const auto& m = layer.transform.m;
  const corvanthel_text::render::Affine transform = {m[0], m[1], m[2], m[3], m[4], m[5]};
  auto rendered = corvanthel_text::render::rasterize_warped(
      laid, transform, text_format(doc), static_cast<std::uint8_t>(layer.antialias),
      warp ? &*warp : nullptr);
  layer.cache = std::move(rendered.surface);
  layer.psd_raw =
      corvanthel_base::share_bytes(engine.tysh(layer, laid.bounds(), doc.resolution_dpi));
}

bool fonts_available(const text::TextLayer& layer) {
  auto [lock, engine] = corvanthel_text::shared();
  for (const auto& [len, style] : layer.char_runs()) {
    std::optional<std::string_view> ps;
    if (style.postscript_name) ps = *style.postscript_name;
    if (!engine.fonts.renders_as_named(style.font_family, ps)) return false;
  }
  return true;
}

void refresh_geometry(const Document& doc, text::TextLayer& layer) {
  if (!layer.cache || fonts_available(layer)) return refresh(doc, layer);
  layer.psd_raw = corvanthel_base::share_bytes(
      corvanthel_text::psd::build_tysh(layer, std::nullopt, doc.resolution_dpi));
}

namespace {

// The offset of the first byte where `a` and `b` (of `n` bytes) differ, `n` when none does.
std::size_t first_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little)
        return i + std::size_t(std::countr_zero(x ^ y) / 8);
      break;
    }
  }
  for (; i < n && a[i] == b[i]; ++i) {}
  return i;
}

// One past the offset of the last byte where `a` and `b` (of `n` bytes) differ, 0 when none does.
std::size_t last_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t i = n;
  for (; i >= 8; i -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i - 8, 8);
    std::memcpy(&y, b + i - 8, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little)
        return i - std::size_t(std::countl_zero(x ^ y) / 8);
      break;
    }
  }
  for (; i > 0 && a[i - 1] == b[i - 1]; --i) {}
  return i;
}

// The pixels of tile `coord` where two tiles of `bpp` bytes a pixel differ: rows from the first
// to the last that differ, columns from the first to the last byte that differs in them.
Rect tile_difference(corvanthel_geom::TileCoord coord, const std::uint8_t* a, const std::uint8_t* b,
                     std::size_t bpp) {
  const std::size_t side = corvanthel_geom::kTileSize, row = side * bpp;
  std::size_t x0 = row, x1 = 0, y0 = side, y1 = 0;
  for (std::size_t y = 0; y < side; ++y) {
    const std::uint8_t* p = a + y * row;
    const std::uint8_t* q = b + y * row;
    // Once the columns span the row, a row only says whether it differs.
    if (x0 == 0 && x1 == row) {
      if (std::memcmp(p, q, row) != 0) y1 = y + 1;
      continue;
    }
    const std::size_t first = first_difference(p, q, row);
    if (first == row) continue;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last_difference(p, q, row));
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  const Rect t = Rect::of_tile(coord);
  if (y1 == 0) return Rect{};
  return {t.x0 + std::int32_t(x0 / bpp), t.y0 + std::int32_t(y0),
          t.x0 + std::int32_t((x1 + bpp - 1) / bpp), t.y0 + std::int32_t(y1)};
}

// Gives `fresh` the tiles of `old` wherever their bytes are equal (the new pixels then share them
// with the history's copy), and returns the extent of the pixels where the two differ.
Rect share_unchanged(const corvanthel_raster::Surface& old, corvanthel_raster::Surface& fresh) {
  if (!(old.format() == fresh.format()) ||
      !std::ranges::equal(old.default_bytes(), fresh.default_bytes()))
    return old.tile_bounds().union_(fresh.tile_bounds());
  const std::size_t bpp = fresh.format().bytes_per_pixel();
  Rect changed{};
  std::vector<std::pair<corvanthel_geom::TileCoord, std::shared_ptr<corvanthel_raster::Tile>>> same;
  auto a = old.tiles().begin(), b = fresh.tiles().begin();
  const auto a_end = old.tiles().end(), b_end = fresh.tiles().end();
  while (a != a_end || b != b_end) {
    if (b == b_end || (a != a_end && a->first < b->first)) {
      changed = changed.union_(Rect::of_tile(a->first));
      ++a;
    } else if (a == a_end || b->first < a->first) {
      changed = changed.union_(Rect::of_tile(b->first));
      ++b;
    } else {
      if (a->second == b->second || a->second->data == b->second->data)
        same.emplace_back(a->first, a->second);
      else
        changed = changed.union_(
            tile_difference(a->first, a->second->data.data(), b->second->data.data(), bpp));
      ++a, ++b;
    }
  }
  for (auto& [coord, tile] : same) fresh.set_tile(coord, std::move(tile));
  return changed;
}

}  // namespace

Result<json::Value> with_text_layer(Session& session, const RunCtx& run, const json::Value& params,
                                    std::string_view label, const Body& body, bool hint) {
  auto id = brush_cmds::layer_id(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  std::optional<Rect> changed;
  auto result =
      session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        const auto path = doc.path_of(*id);
        if (!path) return std::unexpected(EngineError::no_such_layer(*id));
        corvanthel_doc::Layer& layer = *doc.layer_at_mut(*path);
        auto* t = std::get_if<text::TextLayer>(&layer.content.kind);
        if (!t)
          return std::unexpected(EngineError::failed(fmt::format(
              "layer {} is a {} layer, not a type layer", id->value, kind_name(layer))));
        const bool auto_named = layer.name == layer_name(t->text);
        // The pixels before (a copy shares their tiles): the damage is where they change.
        const std::optional<corvanthel_raster::Surface> before = t->cache;
        Frame frame{doc, layer, *t, std::nullopt};
        auto value = body(frame);
        if (!value) return value;
        refresh(doc, *t);
        if (before && t->cache) changed = share_unchanged(*before, *t->cache);
        if (frame.name)
          layer.name = std::move(*frame.name);
        else if (auto_named)
          layer.name = layer_name(t->text);
        return value;
      });
  if (result && hint)
    if (DocState* d = session.active_doc()) d->dirty_rect = changed;
  return result;
}

}  // namespace corvanthel_engine::type_cmds
