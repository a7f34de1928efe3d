// The extended filter commands: their records, Relight's own checks and enabled rule, and the
// displacement map of Displace (from a file, an open document or one of its layers).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_base/float_text.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_io/io.hpp"
#include "file/file_cmds.hpp"
#include "filter/filter_rows.hpp"
#include "filter/filters.hpp"
#include "filter/filters_ext.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::filters_ext {

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_geom::Rect;

// A map file larger than this is refused before it is read.
constexpr std::uintmax_t kMaxMapFile = std::uintmax_t{1} << 31;


// The layer at `id` when the walk from the top level finds it through groups only.
const Layer* map_layer(const Document& doc, LayerId id) {
  // path_of gives one index per nesting level, outermost first: {2, 0} picks the third top-level
  // layer, which has to be a group, and then its first child. No path or an empty one gives null.
  const auto path = doc.path_of(id);
  if (!path || path->empty()) return nullptr;
  const corvanthel_doc::LayerList* list = &doc.layers;
  const Layer* layer = nullptr;
  for (std::size_t i = 0; i < path->size(); ++i) {
    const std::size_t at = (*path)[i];
    if (at >= list->size()) return nullptr;
    layer = &(*list)[at];
    // A step that has another after it must land on a group, since the group's children are the
    // next list; the last layer may be of any kind.
    if (i + 1 < path->size()) {
      const auto* group = layer->content.as_group();
      if (!group) return nullptr;
      list = &group->children;
    }
  }
  return layer;
}

corvanthel_algo::Image image_of(const corvanthel_compose::Buffer& buffer) {
  corvanthel_algo::Image image;
  image.rect = buffer.rect;
  image.channels = 4;
  image.samples.reserve(buffer.pixels.size() * 4);
  for (const auto& px : buffer.pixels) image.samples.insert(image.samples.end(), px.begin(), px.end());
  return image;
}

}  // namespace

std::optional<corvanthel_algo::Image> map_from_document(const Document& document,
                                                        std::optional<LayerId> layer) {
  const Rect canvas = channel_cmds::canvas(document);
  corvanthel_compose::Buffer rendered;
  // A missing id and an id that map_layer cannot reach both lead to the whole document being
  // rendered, without an error.
  if (const Layer* found = layer ? map_layer(document, *layer) : nullptr) {
    const auto* pixels = found->content.pixels();
    // A layer with pixels is rendered over its content bounds; one without them, or with empty
    // bounds, is rendered over the canvas instead.
    Rect rect = pixels ? pixels->content_bounds() : Rect{};
    if (rect.is_empty()) rect = canvas;
    rendered = corvanthel_compose::render_layer(*found, rect);
  } else {
    rendered = corvanthel_compose::render_tiled(document, canvas, 256);
  }
  if (rendered.rect.is_empty()) return std::nullopt;
  return image_of(rendered);
}

// Fills in the map of a Displace record. Other records, and a Displace that already has a map, are
// left untouched and count as success. A non-empty `mapPath` wins over `mapDocument`; with
// neither, the call fails.
Result<void> resolve(const Session& session, const json::Value& params, FilterParams& value) {
  auto* displace = std::get_if<FilterParams::Displace>(&value.value);
  if (!displace || displace->map) return {};
  const auto* object = params.is_object() ? &params.as_object() : nullptr;
  const auto needs = [] {
    return std::unexpected(EngineError::failed(
        "Displace needs a displacement map: pass `mapPath` or `mapDocument`"));
  };
  if (object == nullptr || object->empty()) return needs();
  std::optional<LayerId> layer;
  // A `mapLayer` of another kind, such as a text, is ignored and the whole document serves as the
  // map.
  if (const json::Value* l = object->find("mapLayer"); l && l->kind() == json::Kind::UInt)
    layer = LayerId{l->as_uint()};
  std::optional<corvanthel_algo::Image> map;
  const json::Value* path = object->find("mapPath");
  const json::Value* doc = object->find("mapDocument");
  if (path && path->is_string() && !path->as_string().empty()) {
    const std::string& name = path->as_string();
    // The text repeats the limit that kMaxMapFile sets, 1 << 31 bytes, so the two have to change
    // together.
    auto bytes = file_cmds::read_regular_file(name, kMaxMapFile, "the file is larger than 2 GiB");
    if (!bytes)
      return std::unexpected(EngineError::failed(
          fmt::format("cannot read displacement map `{}`: {}", name, bytes.error())));
    auto imported = corvanthel_io::import_with(name, *bytes, {});
    if (!imported)
      return std::unexpected(EngineError::failed(fmt::format(
          "cannot open displacement map `{}`: {}", name, to_string(imported.error()))));
    map = map_from_document(imported->document, layer);
  } else if (doc) {
    const Document* chosen = nullptr;
    // A whole number is an index into the open documents, and one out of range finds nothing. A
    // text is compared with names and paths, and the first document that matches wins.
    if (doc->kind() == json::Kind::UInt) {
      if (doc->as_uint() < session.documents.size())
        chosen = session.documents[static_cast<std::size_t>(doc->as_uint())].doc.get();
    } else if (doc->is_string()) {
      for (const DocState& d : session.documents)
        if (d.doc->name == doc->as_string() || (d.path && *d.path == doc->as_string())) {
          chosen = d.doc.get();
          break;
        }
    }
    if (!chosen) return std::unexpected(EngineError::failed("displacement map document not found"));
    map = map_from_document(*chosen, layer);
  } else {
    return needs();
  }
  if (!map) return std::unexpected(EngineError::failed("the displacement map is empty"));
  // The image is held as shared const data, so copies of the pointer share one set of samples.
  // Once set, it makes a later resolve return early.
  displace->map = std::make_shared<const corvanthel_algo::Image>(std::move(*map));
  return {};
}

// Unlike the table readers, which clamp or fall back, this refuses a bad value with a message. An
// absent key gives the fallback.
Result<float> relight_num(const json::Value& params, std::string_view key, float fallback,
                          float lo, float hi) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (v == nullptr) return fallback;
  const auto bad = [&](std::string message) {
    return std::unexpected(EngineError::invalid_params("filter.render.relight", std::move(message)));
  };
  if (!v->is_number()) return bad(fmt::format("\"{}\" must be a number", key));
  const auto f = static_cast<float>(params::number_value(*v));
  // NaN compares false with both bounds, so it has to be caught before the range test.
  if (!std::isfinite(f)) return bad(fmt::format("\"{}\" must be finite", key));
  if (f < lo || f > hi)
    return bad(fmt::format("\"{}\" must be in {}..{}", key, corvanthel_base::float_text(lo),
                           corvanthel_base::float_text(hi)));
  return f;
}

Result<json::Value> run_relight(Session& session, const json::Value& params, const RunCtx& run) {
  if (!params.is_object())
    return std::unexpected(
        EngineError::invalid_params("filter.render.relight", "params must be a JSON object"));
  // Every Relight declaration is a number, which this loop relies on: a flag or a choice added
  // there would be refused as not a number. The checked values are dropped, since run_filter gets
  // the same params.
  for (const params::Decl& d : filters::rows::find(ext_filters(), "filter.render.relight")->decls) {
    auto checked = relight_num(params, d.key, d.fallback, d.lo, d.hi);
    if (!checked) return std::unexpected(std::move(checked.error()));
  }
  return filters::run_filter(session, "filter.render.relight", params, run);
}

// The text returned is the reason the command is disabled; nullopt means enabled.
std::optional<std::string> relight_enabled(const Session& session) {
  if (auto reason = filters::has_filterable_layer(session)) return reason;
  const DocState* d = session.active_doc();
  using Kind = channel_cmds::ViewTarget::Kind;
  const auto& t = d->channel_view.target;
  // With a quick mask in the composite view, or an existing alpha channel in view, the command is
  // enabled before the lock test below is reached. An alpha index past the channel list goes on to
  // the layer test.
  if ((t.kind == Kind::Composite && d->doc->quick_mask) ||
      (t.kind == Kind::Alpha && t.index < d->doc->channels.size()))
    return std::nullopt;
  auto layer = active_layer_of(session);
  if (!layer) return to_string(layer.error());
  const auto path = d->doc->path_of((*layer)->id);
  if (path) {
    const auto locks = d->doc->locks_at(*path);
    if (locks.pixels || locks.all) return fmt::format("the layer \"{}\" is locked", (*layer)->name);
  }
  return std::nullopt;
}

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out;
  for (const filters::FilterRow& row : ext_filters()) out.push_back(filters::command_of(row));
  return out;
}

}  // namespace corvanthel_engine::filters_ext
