#include "filter/render_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/common_params.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/records/render.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_vector/flatten.hpp"
#include "file/file_rows.hpp"

namespace corvanthel_engine::render_cmds {

namespace {

namespace render2 = corvanthel_algo::render2;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// The colours each command reads, which its options take as [r, g, b, a].
constexpr std::string_view kTreeColors[] = {decls::kLeavesColor.key, decls::kBranchesColor.key};
constexpr std::string_view kFlameColors[] = {decls::kFlameColor.key};
constexpr std::string_view kFrameColors[] = {decls::kVineColor.key, decls::kFlowerColor.key,
                                             decls::kLeafColor.key};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// [r, g, b, a] of a colour value; none when it reads as none.
std::optional<json::Value> rgba_of(const json::Value& v) {
  std::array<double, 4> c{0, 0, 0, 1};
  if (v.is_array() && v.as_array().size() >= 3) {
    const auto& a = v.as_array();
    for (std::size_t i = 0; i < 3; ++i) c[i] = a[i].is_number() ? commands::number_of(a[i]) : 0.0;
    if (a.size() > 3 && a[3].is_number()) c[3] = commands::number_of(a[3]);
  } else if (v.is_string() && v.as_string().size() == 7 && v.as_string()[0] == '#') {
    const std::string_view t = v.as_string();
    for (std::size_t i = 0; i < 3; ++i) {
      const int hi = hex_digit(t[1 + 2 * i]), lo = hex_digit(t[2 + 2 * i]);
      c[i] = hi < 0 || lo < 0 ? 0.0 : (hi * 16 + lo) / 255.0;
    }
  } else {
    return std::nullopt;
  }
  json::Array out;
  for (const double x : c) out.emplace_back(static_cast<float>(x));
  return json::Value(std::move(out));
}

std::string folded(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

template <typename T>
Result<T> read_options(const json::Object& prepared) {
  T out;
  if (auto status = records::from_json(json::Value(prepared), json::Source::Tree, out); !status)
    return std::unexpected(EngineError::failed("invalid parameters: " + status.error().message));
  return out;
}

// The name at `index` counted from 1 (0 as 1, past the end as the last).
template <std::size_t N>
std::string_view name_at(std::span<const std::string_view, N> names, std::uint32_t index) {
  return names[std::clamp<std::uint32_t>(index, 1, N) - 1];
}

// The colour mode of a new layer's pixels in a document of `mode`.
ColorMode layer_mode(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    case ColorMode::Cmyk: return ColorMode::Cmyk;
    case ColorMode::Lab: return ColorMode::Lab;
    default: return ColorMode::Rgb;
  }
}

// The polylines of the path "path" names, else the work path, else the first saved path.
std::vector<std::vector<std::array<float, 2>>> guide_paths(const Document& doc,
                                                           const json::Value& params) {
  const corvanthel_vector::Path* path = nullptr;
  const auto name = params::read_text(params, decls::kPath);
  if (name && !name->empty() && file_cmds::ascii_lower(*name) != "work") {
    for (const auto& p : doc.paths)
      if (p.name == *name) {
        path = &p.path;
        break;
      }
  } else if (doc.work_path) {
    path = &*doc.work_path;
  } else if (!doc.paths.empty()) {
    path = &doc.paths.front().path;
  }
  std::vector<std::vector<std::array<float, 2>>> out;
  if (!path) return out;
  for (const auto& subpath : path->subpaths) {
    const auto line = corvanthel_vector::flatten::flatten_subpath(subpath, 0.5);
    std::vector<std::array<float, 2>> points;
    points.reserve(line.points.size() + 1);
    for (const auto& p : line.points)
      points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    if (points.empty()) continue;
    if (line.closed) points.push_back(points.front());
    out.push_back(std::move(points));
  }
  return out;
}

}  // namespace

json::Object normalized(const json::Value& params, std::span<const std::string_view> color_keys) {
  json::Object out = params.is_object() ? params.as_object() : json::Object{};
  for (const std::string_view key :
       {params::common::kLayer.key, decls::kNewLayer.key, decls::kPath.key})
    out.erase(std::string(key));
  for (const std::string_view key : color_keys) {
    const json::Value* v = out.find(key);
    if (!v) continue;
    auto rgba = rgba_of(*v);
    out.erase(key);
    if (rgba) out.insert_or_assign(std::string(key), std::move(*rgba));
  }
  return out;
}

void index_param(json::Object& prepared, std::string_view key,
                 std::span<const std::string_view> names) {
  const json::Value* v = prepared.find(key);
  if (!v || !v->is_string()) return;
  const std::string wanted = folded(v->as_string());
  std::uint64_t index = 1;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (folded(names[i]) == wanted) {
      index = i + 1;
      break;
    }
  prepared.insert_or_assign(std::string(key), json::Value(index));
}

Result<json::Value> draw(Session& s, const RunCtx& run, std::string_view label,
                         const json::Value& params, const std::vector<render2::Prim>& prims,
                         json::Object extra) {
  const bool new_layer = params::given_flag(params, decls::kNewLayer).value_or(false);
  const auto given = params::given_unsigned(params, params::common::kLayer);
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  std::string name(label);
  while (name.ends_with("…")) name.resize(name.size() - std::string_view("…").size());
  return s.edit(run, label,
                [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
                  std::optional<LayerId> target =
                      given ? std::optional(LayerId{*given}) : active;
                  const Layer* found = target && doc.path_of(*target) ? doc.layer(*target) : nullptr;
                  const bool make = new_layer || !found || !found->content.as_raster();
                  LayerId id;
                  if (make) {
                    const PixelFormat format{layer_mode(doc.mode), doc.depth, true};
                    id = doc.insert_above(active, Layer(name, LayerContent::raster(Surface(format))));
                    active = id;
                  } else {
                    id = *target;
                  }
                  Layer* layer = doc.layer_mut(id);
                  if (!layer) return std::unexpected(EngineError::no_such_layer(id));
                  Surface* surface = layer->content.as_raster();
                  if (!surface) return std::unexpected(EngineError::failed("not a pixel layer"));
                  const Rect canvas = Rect::from_size(0, 0, doc.size.width, doc.size.height);
                  const Surface* mask = doc.selection ? &*doc.selection : nullptr;
                  const Rect region = mask ? mask->content_bounds().intersect(canvas) : canvas;
                  const Rect covered = render2::composite(*surface, prims, region, mask);
                  surface->prune();
                  json::Object o = std::move(extra);
                  o.insert_or_assign("layer", json::Value(id.value));
                  o.insert_or_assign("newLayer", json::Value(make));
                  if (covered.x1 <= covered.x0 || covered.y1 <= covered.y0) {
                    o.insert_or_assign("bounds", json::Value());
                  } else {
                    json::Array b;
                    for (const std::int32_t c : {covered.x0, covered.y0, covered.x1, covered.y1})
                      b.emplace_back(static_cast<std::int64_t>(c));
                    o.insert_or_assign("bounds", json::Value(std::move(b)));
                  }
                  o.insert_or_assign("primitives",
                                     json::Value(static_cast<std::uint64_t>(prims.size())));
                  return o;
                });
}

Result<json::Value> run_tree(Session& s, const json::Value& params, const RunCtx& run) {
  json::Object prepared = normalized(params, kTreeColors);
  index_param(prepared, decls::kBaseTreeType.key, render2::tree_type_names());
  // A colour given turns its switch to it unless the switch is given too.
  const auto given = [&prepared](const params::Decl& d) { return prepared.find(d.key) != nullptr; };
  if (given(decls::kLeavesColor) && !given(decls::kDefaultLeaves))
    prepared.insert_or_assign(std::string(decls::kDefaultLeaves.key), json::Value(false));
  if (given(decls::kBranchesColor) && !given(decls::kCustomBranchColor))
    prepared.insert_or_assign(std::string(decls::kCustomBranchColor.key), json::Value(true));
  CORVANTHEL_TRY_ASSIGN(const auto options, read_options<render2::TreeOptions>(prepared));
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto prims = render2::tree(
      options, Rect::from_size(0, 0, d->doc->size.width, d->doc->size.height));
  json::Object extra;
  extra.insert_or_assign("treeType", json::Value(name_at(render2::tree_type_names(),
                                                         options.base_tree_type)));
  return draw(s, run, "Tree…", params, prims, std::move(extra));
}

Result<json::Value> run_flame(Session& s, const json::Value& params, const RunCtx& run) {
  json::Object prepared = normalized(params, kFlameColors);
  const std::string use_key(decls::kUseCustomColor.key);
  if (const json::Value* use = prepared.find(use_key); use && use->is_bool() && !use->as_bool())
    prepared.erase(std::string(decls::kFlameColor.key));
  prepared.erase(use_key);
  const std::string quality_key(decls::kQuality.key);
  if (const json::Value* q = prepared.find(quality_key)) {
    if (q->is_number()) {
      const double n = commands::number_of(*q);
      prepared.insert_or_assign(
          quality_key,
          json::Value(static_cast<std::uint64_t>(std::isnan(n) ? 0.0 : std::clamp(n, 0.0, 4.0))));
    } else if (q->is_string()) {
      // The level of a named quality; "medium" for a name that is none.
      const auto words = decls::kQuality.choices;
      const auto at = std::ranges::find(words, q->as_string());
      const std::uint64_t level = at == words.end() ? 2 : std::uint64_t(at - words.begin());
      prepared.insert_or_assign(quality_key, json::Value(level));
    }
  }
  CORVANTHEL_TRY_ASSIGN(const auto options, read_options<render2::FlameOptions>(prepared));
  const DocState* d = s.active_doc();
  auto paths = d ? guide_paths(*d->doc, params) : std::vector<std::vector<std::array<float, 2>>>{};
  const bool used_path = !paths.empty();
  if (!used_path) {
    const float w = d ? static_cast<float>(d->doc->size.width) : 1.0f;
    const float h = d ? static_cast<float>(d->doc->size.height) : 1.0f;
    std::vector<std::array<float, 2>> guide;
    if (options.flame_type == render2::FlameType::CandleLight) {
      guide.push_back({0.5f * w, 0.75f * h});
    } else {
      for (int i = 0; i <= 32; ++i) {
        const double t = i / 32.0;
        guide.push_back({static_cast<float>((0.15 + 0.7 * t) * w),
                         static_cast<float>((0.80 - 0.08 * std::sin(std::numbers::pi * t)) * h)});
      }
    }
    paths.push_back(std::move(guide));
  }
  const auto prims = render2::flame(options, paths);
  json::Object extra;
  extra.insert_or_assign("usedPath", json::Value(used_path));
  return draw(s, run, "Flame…", params, prims, std::move(extra));
}

Result<json::Value> run_frame(Session& s, const json::Value& params, const RunCtx& run) {
  json::Object prepared = normalized(params, kFrameColors);
  index_param(prepared, decls::kFrameName.key, kFrameNames);
  CORVANTHEL_TRY_ASSIGN(const auto options, read_options<render2::FrameOptions>(prepared));
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto prims = render2::picture_frame(
      options, Rect::from_size(0, 0, d->doc->size.width, d->doc->size.height));
  json::Object extra;
  extra.insert_or_assign("frame", json::Value(name_at(std::span<const std::string_view, 16>(kFrameNames),
                                                      options.frame)));
  return draw(s, run, "Picture Frame…", params, prims, std::move(extra));
}

std::vector<CommandSpec> specs() {
  static constexpr std::string_view kMenu[] = {"Filter", "Render"};
  using namespace decls;
  return {
      {"filter.render.flame", "Flame…", kMenu, kDeclared, color_cmds::has_doc, run_flame,
       std::nullopt, true, kFlame, kFlameNote},
      {"filter.render.pictureFrame", "Picture Frame…", kMenu, kDeclared, color_cmds::has_doc,
       run_frame, std::nullopt, true, kFrame, kFrameNote},
      {"filter.render.tree", "Tree…", kMenu, kDeclared, color_cmds::has_doc, run_tree,
       std::nullopt, true, kTree, kTreeNote},
  };
}

}  // namespace corvanthel_engine::render_cmds
