#include "corvanthel_format/manifest/surface.hpp"

#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/document_json.hpp"
#include "corvanthel_doc/fill_json.hpp"
#include "corvanthel_doc/video_json.hpp"

namespace corvanthel_format::manifest {

namespace {

template <typename IO>
void mapping(IO& io, TileRef& v) {
  io.field("tx", v.tx);
  io.field("ty", v.ty);
  io.field("hash", v.hash);
}
template <typename IO>
void mapping(IO& io, SurfaceM& v) {
  io.field("format", v.format);
  io.field("default", v.default_pixel);
  io.field("tiles", v.tiles);
}
template <typename IO>
void mapping(IO& io, ChannelM& v) {
  io.field("name", v.name);
  io.field("surface", v.surface);
  io.optional("spot", v.spot);
  io.defaulted("color", v.color);
  io.defaulted("opacity", v.opacity);
  io.defaulted("indicates", v.indicates);
}
template <typename IO>
void mapping(IO& io, FillCacheM& v) {
  io.field("fill", v.fill);
  io.field("surface", v.surface);
}
template <typename IO>
void mapping(IO& io, PatternM& v) {
  io.field("id", v.id);
  io.field("name", v.name);
  io.field("width", v.width);
  io.field("height", v.height);
  io.field("surface", v.surface);
}
template <typename IO>
void mapping(IO& io, MaskM& v) {
  io.field("surface", v.surface);
  io.field("enabled", v.enabled);
  io.field("linked", v.linked);
  io.field("density", v.density);
  io.field("feather", v.feather);
}
template <typename IO>
void mapping(IO& io, VideoDataM& v) {
  io.field("frames", v.frames);
  io.field("source", v.source);
  io.field("fps", v.fps);
  io.defaulted("show_altered", v.show_altered);
}

constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

}  // namespace

void write_json(json::Writer& w, const TileRef& v) { json::write_record(w, v, kMapping); }
void write_json(json::Writer& w, const SurfaceM& v) { json::write_record(w, v, kMapping); }
void write_json(json::Writer& w, const ChannelM& v) { json::write_record(w, v, kMapping); }
void write_json(json::Writer& w, const FillCacheM& v) { json::write_record(w, v, kMapping); }
void write_json(json::Writer& w, const PatternM& v) { json::write_record(w, v, kMapping); }
void write_json(json::Writer& w, const MaskM& v) { json::write_record(w, v, kMapping); }
void write_json(json::Writer& w, const VideoDataM& v) { json::write_record(w, v, kMapping); }

void write_mask_field(json::Writer& w, std::string_view key, const std::optional<MaskM>& v) {
  w.field(key, v);
}

json::Status from_json(const json::Value& v, json::Source source, TileRef& out) {
  return json::read_record(v, source, "struct TileRef", out, kMapping);
}
json::Status from_json(const json::Value& v, json::Source source, SurfaceM& out) {
  return json::read_record(v, source, "struct SurfaceM", out, kMapping);
}
json::Status from_json(const json::Value& v, json::Source source, ChannelM& out) {
  return json::read_record(v, source, "struct ChannelM", out, kMapping);
}
json::Status from_json(const json::Value& v, json::Source source, FillCacheM& out) {
  return json::read_record(v, source, "struct FillCacheM", out, kMapping);
}
json::Status from_json(const json::Value& v, json::Source source, PatternM& out) {
  return json::read_record(v, source, "struct PatternM", out, kMapping);
}
json::Status from_json(const json::Value& v, json::Source source, MaskM& out) {
  return json::read_record(v, source, "struct MaskM", out, kMapping);
}
json::Status from_json(const json::Value& v, json::Source source, VideoDataM& out) {
  return json::read_record(v, source, "struct VideoDataM", out, kMapping);
}

}  // namespace corvanthel_format::manifest
