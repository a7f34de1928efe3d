// Split Channels and Merge Channels: documents made from channels and channels from documents.
// Neither edits an open document, so neither records an undo step; every check that can fail
// comes before the first document is added or closed.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/session.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::channel_cmds {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;

constexpr std::string_view kMergeId = "channel.merge";

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_size(const Document& a, const Document& b) {
  return a.size.width == b.size.width && a.size.height == b.size.height;
}

}  // namespace

std::vector<std::size_t> mergeable(const Session& session) {
  std::vector<std::size_t> out;
  const DocState* d = session.active_doc();
  if (!d) return out;
  const std::size_t active = *session.active;
  if (d->doc->mode == ColorMode::Grayscale) out.push_back(active);
  for (std::size_t i = 0; i < session.documents.size(); ++i) {
    if (i == active) continue;
    const Document& doc = *session.documents[i].doc;
    if (doc.mode == ColorMode::Grayscale && same_size(doc, *d->doc)) out.push_back(i);
  }
  return out;
}

std::optional<std::string> can_split(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (color_count(*d->doc) + d->doc->channels.size() > 1) return std::nullopt;
  return "only one channel to split";
}

std::optional<std::string> can_merge(const Session& session) {
  if (!session.active_doc()) return "no document open";
  if (mergeable(session).size() >= 2) return std::nullopt;
  return "Merge Channels needs at least two open grayscale documents of the same size";
}

Result<json::Value> split(Session& session, const json::Value& params, const RunCtx&) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& src = *d->doc;
  const std::size_t source_index = *session.active;
  CORVANTHEL_TRY_ASSIGN(auto native, native_pixels(src, std::nullopt));
  const auto& [values, spp] = native;
  const Rect r = canvas(src);
  const std::size_t n = memory::pixel_count(r);
  const auto [composite, names] = display_names(src.mode);
  (void)composite;
  // Every plane at once, then the documents: nothing is added when a read fails.
  std::vector<Document> made;
  const std::size_t colors = color_count(src);
  CORVANTHEL_TRY(
      memory::fits(r, static_cast<double>(colors + src.channels.size()) * 2.0 * sizeof(float),
                   "splitting the channels", "of"));
  for (std::size_t c = 0; c < colors; ++c) {
    Plane plane(n);
    for (std::size_t i = 0; i < n; ++i) plane[i] = c < spp ? values[i * spp + c] : 0.0f;
    const std::string_view name = c < names.size() ? names[c] : std::string_view("Gray");
    made.push_back(gray_document(
        fmt::format("{}_{}", src.name, upper_ascii(name.empty() ? 'G' : name[0])), src, plane));
  }
  for (const auto& ch : src.channels)
    made.push_back(
        gray_document(fmt::format("{}_{}", src.name, ch.name), src, read_plane(ch.surface, r)));
  const json::Value* close = params.find("closeOriginal");
  if (!(close && close->is_bool() && !close->as_bool())) (void)session.close(source_index);
  json::Array indices;
  for (Document& doc : made)
    indices.push_back(json::Value(
        static_cast<std::uint64_t>(session.add_document(std::move(doc), std::nullopt))));
  return json::Value(json::Object{{"documents", json::Value(std::move(indices))}});
}

Result<json::Value> merge(Session& session, const json::Value& params, const RunCtx&) {
  ColorMode mode = ColorMode::Rgb;
  std::string_view mode_name = "Rgb";
  std::size_t needed = 3;
  if (const json::Value* m = params.find("mode"); m && m->is_string()) {
    const std::string& t = m->as_string();
    if (t == "lab") {
      mode = ColorMode::Lab, mode_name = "Lab";
    } else if (t == "cmyk") {
      mode = ColorMode::Cmyk, mode_name = "Cmyk", needed = 4;
    } else if (t != "rgb") {
      return std::unexpected(bad(kMergeId, fmt::format("unknown mode `{}`", t)));
    }
  }
  std::vector<std::size_t> list;
  if (const json::Value* docs = params.find("documents"); docs && docs->is_array()) {
    for (const json::Value& e : docs->as_array()) {
      std::optional<std::uint64_t> index;
      if (e.kind() == json::Kind::UInt) index = e.as_uint();
      if (e.kind() == json::Kind::Int && e.as_int() >= 0)
        index = static_cast<std::uint64_t>(e.as_int());
      if (!index || *index >= session.documents.size())
        return std::unexpected(bad(kMergeId, "bad document index"));
      list.push_back(static_cast<std::size_t>(*index));
    }
  } else {
    list = mergeable(session);
    if (list.size() > needed) list.resize(needed);
  }
  if (list.size() < needed)
    return std::unexpected(bad(kMergeId, fmt::format("{} needs {} grayscale documents, got {}",
                                                     mode_name, needed, list.size())));
  const Document& first = *session.documents[list[0]].doc;
  std::vector<Plane> planes;
  for (const std::size_t i : list) {
    const DocState& state = session.documents[i];
    const Document& doc = *state.doc;
    if (doc.mode != ColorMode::Grayscale || !same_size(doc, first))
      return std::unexpected(bad(
          kMergeId, fmt::format("\"{}\" is not a grayscale document of the same size", doc.name)));
    CORVANTHEL_TRY_ASSIGN(Plane p,
                          gray_plane(doc, std::nullopt, state.active_layer(), ChannelRef{}));
    planes.push_back(std::move(p));
  }
  std::string name = "Untitled";
  if (const json::Value* v = params.find("name"); v && v->is_string()) name = v->as_string();
  Document out(std::move(name), first.size.width, first.size.height, mode, first.depth);
  out.resolution_dpi = first.resolution_dpi;
  const Rect r = canvas(out);
  const auto w = static_cast<std::size_t>(r.width());
  const PixelFormat format{mode, first.depth, true};
  corvanthel_raster::Surface surface(format);
  std::vector<float> row((needed + 1) * w);
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    const std::size_t base = static_cast<std::size_t>(y - r.y0) * w;
    for (std::size_t x = 0; x < w; ++x) {
      for (std::size_t c = 0; c < needed; ++c) {
        const float v = base + x < planes[c].size() ? planes[c][base + x] : 0.0f;
        row[x * (needed + 1) + c] = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
      }
      row[x * (needed + 1) + needed] = 1.0f;
    }
    surface.write_region(Rect{r.x0, y, r.x1, y + 1}, row);
  }
  surface.prune();
  out.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(std::move(surface)));
  for (std::size_t k = needed; k < planes.size(); ++k) {
    corvanthel_doc::AlphaChannel ch = blank_channel();
    ch.name = fmt::format("Alpha {}", k - needed + 1);
    ch.surface = plane_surface(planes[k], r, channel_format(out));
    out.channels.push_back(std::move(ch));
  }
  std::vector<std::size_t> closing = list;
  std::sort(closing.begin(), closing.end());
  closing.erase(std::unique(closing.begin(), closing.end()), closing.end());
  for (auto it = closing.rbegin(); it != closing.rend(); ++it) (void)session.close(*it);
  const std::size_t index = session.add_document(std::move(out), std::nullopt);
  return json::Value(json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))}});
}

}  // namespace corvanthel_engine::channel_cmds
