// Images and textures: `ColorImage` (premultiplied RGBA8 pixels), texture ids, and the deltas
// (whole images, partial updates, frees) that a frame hands to the GPU layer. Backend interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {

// Premultiplied RGBA8 pixels, rows top to bottom.
struct ColorImage {
  std::array<std::size_t, 2> size{0, 0};  // width, height
  std::vector<Color32> pixels;

  ColorImage() = default;
  ColorImage(std::size_t w, std::size_t h, Color32 fill = {}) : size{w, h}, pixels(w * h, fill) {}
  [[nodiscard]] std::size_t width() const { return size[0]; }
  [[nodiscard]] std::size_t height() const { return size[1]; }
  [[nodiscard]] Color32& at(std::size_t x, std::size_t y) { return pixels[y * size[0] + x]; }
  [[nodiscard]] const Color32& at(std::size_t x, std::size_t y) const {
    return pixels[y * size[0] + x];
  }
  friend bool operator==(const ColorImage&, const ColorImage&) = default;
};

// A texture: the font atlas is Managed(0); other managed ids come from the texture manager;
// User ids name textures the GPU layer created itself (e.g. the canvas).
struct TextureId {
  enum class Kind : std::uint8_t { Managed, User };
  Kind kind = Kind::Managed;
  std::uint64_t value = 0;
  static constexpr TextureId managed(std::uint64_t v) { return {Kind::Managed, v}; }
  static constexpr TextureId user(std::uint64_t v) { return {Kind::User, v}; }
  friend constexpr bool operator==(const TextureId&, const TextureId&) = default;
  friend constexpr auto operator<=>(const TextureId&, const TextureId&) = default;
};

// The texture of the font atlas. Its texel at the uv origin (0, 0) is opaque white, so untextured
// shapes share it.
inline constexpr TextureId kFontTexture = TextureId::managed(0);

enum class TextureFilter : std::uint8_t { Nearest, Linear };
// Texture coordinates outside 0..1: the edge texel, or the texture repeated (tiles drawn over a
// large rectangle with one quad).
enum class TextureWrap : std::uint8_t { ClampToEdge, Repeat };

struct TextureOptions {
  TextureFilter magnification = TextureFilter::Linear;
  TextureFilter minification = TextureFilter::Linear;
  TextureWrap wrap = TextureWrap::ClampToEdge;
  friend constexpr bool operator==(const TextureOptions&, const TextureOptions&) = default;
};

// A whole image (pos absent: create or replace the texture with this size) or a patch written
// at `pos` into the existing texture.
struct ImageDelta {
  std::shared_ptr<const ColorImage> image;
  TextureOptions options;
  std::optional<std::array<std::size_t, 2>> pos;
};

// Apply `set` in order, draw the frame, then free `free`.
struct TexturesDelta {
  std::vector<std::pair<TextureId, ImageDelta>> set;
  std::vector<TextureId> free;
  [[nodiscard]] bool empty() const { return set.empty() && free.empty(); }
  void append(TexturesDelta other);
};

class TextureManager;

// A reference-counted managed texture; the texture is freed when the last handle goes.
class TextureHandle {
 public:
  TextureHandle() = default;
  [[nodiscard]] TextureId id() const;
  // Size in pixels.
  [[nodiscard]] std::array<std::size_t, 2> size() const;
  [[nodiscard]] Vec2 size_vec2() const;
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(state_); }
  // Replaces the whole image.
  void set(ColorImage image, TextureOptions options = {});
  // The same for an image the caller made to be shared: the texture takes it without a copy.
  void set(std::shared_ptr<const ColorImage> image, TextureOptions options = {});
  // Writes `image` at `pos`; it must lie inside the texture (else Panic).
  void set_partial(std::array<std::size_t, 2> pos, ColorImage image);

 private:
  friend class TextureManager;
  struct State;
  explicit TextureHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// Allocates managed texture ids and collects the deltas of the frame. Thread-safe.
class TextureManager {
 public:
  TextureManager();
  ~TextureManager();
  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;

  [[nodiscard]] TextureHandle alloc(std::string name, ColorImage image, TextureOptions options);
  // The same for an image the caller keeps too: the texture shares it instead of a copy.
  [[nodiscard]] TextureHandle alloc(std::string name, std::shared_ptr<const ColorImage> image,
                                    TextureOptions options);
  // Records a delta for a texture the manager does not own (the font atlas).
  void set_raw(TextureId id, ImageDelta delta);
  // The deltas since the last call.
  [[nodiscard]] TexturesDelta take_delta();
  // Managed textures alive now.
  [[nodiscard]] std::size_t live_count() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvanthel_uikit
