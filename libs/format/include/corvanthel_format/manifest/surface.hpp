// The manifest records of tiled pixels: a surface as its pixel format, its default pixel and one
// content-hash reference per tile, and the records built on it (alpha and spot channels, fill
// caches, document patterns, layer masks and video frames).
//
//   {"format": {"mode": "Gray", ...}, "default": "ff", "tiles": [{"tx": 0, "ty": 0, "hash": "…"}]}
//
// Writers append the indented object with the keys in declared order; readers take the object
// form (any key order, other keys skipped) or the array form, from the parsed tree or from the
// buffered copy of a tagged content record, with the record-mapping kit's fixed messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_color/color.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/fill.hpp"
#include "corvanthel_doc/layer.hpp"

namespace corvanthel_format::manifest {

namespace json = corvanthel_base::json;

// One tile of a surface: its column and row (pixel coordinate shifted right by 8) and the
// BLAKE3 hash of its raw pixel bytes. Written "tx", "ty", "hash".
struct TileRef {
  std::string hash;
  std::int32_t tx = 0;
  std::int32_t ty = 0;
  friend bool operator==(const TileRef&, const TileRef&) = default;
};

// A tiled surface: "format", "default" (the default pixel as lower-case hexadecimal text) and
// "tiles" (ascending by column, then row).
struct SurfaceM {
  corvanthel_color::PixelFormat format;
  std::string default_pixel;
  std::vector<TileRef> tiles;
  friend bool operator==(const SurfaceM&, const SurfaceM&) = default;
};

// An alpha or spot channel: "name", "surface", "spot", "color", "opacity", "indicates".
struct ChannelM {
  std::string name;
  SurfaceM surface;
  std::optional<std::pair<corvanthel_color::Color, float>> spot;
  corvanthel_color::Color color{corvanthel_color::ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  float opacity = 0.5f;
  corvanthel_doc::ColorIndicates indicates = corvanthel_doc::ColorIndicates::MaskedAreas;
  friend bool operator==(const ChannelM&, const ChannelM&) = default;
};

// Rendered pixels of a fill layer with the fill they came from: "fill", "surface".
struct FillCacheM {
  corvanthel_doc::Fill fill;
  SurfaceM surface;
  friend bool operator==(const FillCacheM&, const FillCacheM&) = default;
};

// A document pattern: "id", "name", "width", "height", "surface".
struct PatternM {
  std::string id;
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SurfaceM surface;
  friend bool operator==(const PatternM&, const PatternM&) = default;
};

// A layer's pixel mask: "surface", "enabled", "linked", "density", "feather".
struct MaskM {
  SurfaceM surface;
  bool enabled = true;
  bool linked = true;
  float density = 1.0f;
  float feather = 0.0f;
  friend bool operator==(const MaskM&, const MaskM&) = default;
};

// A video layer's frames: "frames", "source", "fps", "show_altered".
struct VideoDataM {
  std::vector<SurfaceM> frames;
  corvanthel_doc::VideoSource source;
  float fps = 0.0f;
  bool show_altered = false;
  friend bool operator==(const VideoDataM&, const VideoDataM&) = default;
};

void write_json(json::Writer& w, const TileRef& v);
void write_json(json::Writer& w, const SurfaceM& v);
void write_json(json::Writer& w, const ChannelM& v);
void write_json(json::Writer& w, const FillCacheM& v);
void write_json(json::Writer& w, const PatternM& v);
void write_json(json::Writer& w, const MaskM& v);
void write_json(json::Writer& w, const VideoDataM& v);

// The member `key` holding the mask's object, or null without a mask ("mask", "filter_mask").
void write_mask_field(json::Writer& w, std::string_view key, const std::optional<MaskM>& v);

// "struct TileRef" (3 elements).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, TileRef& out);
// "struct SurfaceM" (3 elements).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, SurfaceM& out);
// "struct ChannelM": "name", "surface" and "spot" required in the array form, the last three
// defaulted (opaque red, 0.5, "maskedAreas").
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, ChannelM& out);
// "struct FillCacheM" (2 elements).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, FillCacheM& out);
// "struct PatternM" (5 elements).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, PatternM& out);
// "struct MaskM" (5 elements, all required).
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, MaskM& out);
// "struct VideoDataM": "show_altered" defaults to false.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, VideoDataM& out);

}  // namespace corvanthel_format::manifest
