// Gray tiles: the single-channel 16-bit pixels of sampled brush tips and texture patterns, their
// JSON form (samples as base64 text of little-endian u16, or read as fractions), the base64
// conversions, and the decoding of stored tip blobs.
//
// Plain values; every function here is pure and may run on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_paint/error.hpp"

namespace corvanthel_base::json {
class Writer;
}

namespace corvanthel_paint::tile {

namespace json = corvanthel_base::json;

// The samples of a tile, shared by its copies: the presets that use one stored tip, and the
// lists a store keeps of them, all refer to the pixels decoded once. Reading never copies; the
// first change through `edit` gives that copy pixels of its own, so that a change to one copy
// never shows in another. Copies may live on different threads; one copy is not to be read and
// edited at once.
class TileSamples {
 public:
  TileSamples() = default;
  TileSamples(std::vector<std::uint16_t> samples)  // NOLINT: a tile is built from its samples
      : shared_(samples.empty()
                    ? nullptr
                    : std::make_shared<std::vector<std::uint16_t>>(std::move(samples))) {}
  TileSamples(std::initializer_list<std::uint16_t> samples)
      : TileSamples(std::vector<std::uint16_t>(samples)) {}

  [[nodiscard]] std::size_t size() const { return shared_ ? shared_->size() : 0; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] const std::uint16_t* data() const { return shared_ ? shared_->data() : nullptr; }
  [[nodiscard]] const std::uint16_t* begin() const { return data(); }
  [[nodiscard]] const std::uint16_t* end() const { return data() + size(); }
  [[nodiscard]] std::uint16_t operator[](std::size_t i) const { return (*shared_)[i]; }

  // The samples to change in place, no longer shared with any other copy (the reference lasts
  // until this tile is next copied or assigned).
  [[nodiscard]] std::vector<std::uint16_t>& edit() {
    if (!shared_) {
      shared_ = std::make_shared<std::vector<std::uint16_t>>();
    } else if (shared_.use_count() != 1) {
      shared_ = std::make_shared<std::vector<std::uint16_t>>(*shared_);
    } else {
      // The count fell to one when the last other copy let go: what that copy read happens
      // before the changes made here.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *shared_;
  }

  friend bool operator==(const TileSamples& a, const TileSamples& b) {
    return a.shared_ == b.shared_ ||
           (a.size() == b.size() &&
            (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(std::uint16_t)) == 0));
  }

 private:
  std::shared_ptr<std::vector<std::uint16_t>> shared_;
};

// width × height samples in row-major order; 0 stands for 0.0 and 65535 for 1.0. A tile is
// valid when both sides are above 0 and it holds exactly width × height samples; only valid
// tiles serve as tips or textures.
struct GrayTile {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TileSamples samples;
  friend bool operator==(const GrayTile&, const GrayTile&) = default;

  // Samples limited to 0..1 and rounded to 16 bits. A sample count other than width × height
  // is the caller's bug: it throws Panic ("GrayTile size mismatch").
  [[nodiscard]] static GrayTile from_f32(std::uint32_t width, std::uint32_t height,
                                         std::span<const float> samples);
  [[nodiscard]] bool valid() const {
    return width > 0 && height > 0 && samples.size() == std::uint64_t{width} * height;
  }
};

// One level of a tip pyramid: width × height samples in 0..1, row-major.
struct MipLevel {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<float> samples;
};

// The pyramid a sampled tip is drawn from: level 0 at the tile's own size, each further level
// a box-filtered half of the one before (odd sides rounded up), the last 1 × 1. Built once per
// stroke and shared read-only.
struct Mips {
  std::vector<MipLevel> levels;

  // From a valid tile (an invalid one throws Panic). The pyramid's size (about 4/3 × w × h
  // floats) is checked before anything is allocated: one that cannot be addressed throws
  // OutOfMemory, which the command edge reports as "not enough memory".
  explicit Mips(const GrayTile& tile);
};

// Standard base64 (RFC 4648, "=" padding, no line breaks).
[[nodiscard]] std::string b64_encode(std::span<const std::uint8_t> bytes);
// The bytes of base64 text; ASCII white space anywhere is ignored; none for text that is not
// base64 (a length that is no multiple of four, a character outside the alphabet, an "=" before
// a character of its group that is not "="). Any group may end in "=": one yields two bytes,
// two or more (also "====") one byte.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> b64_decode(std::string_view text);

// {"width", "height", "data"} with "data" as base64 text; "data" may also be read as an array
// of fractions. The sample count must be width × height and not 0.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, GrayTile& out);
[[nodiscard]] json::Value to_json(const GrayTile& v);
void write_json(json::Writer& w, const GrayTile& v);

// A stored tip blob: a 15-byte header ("ZVTIP1", depth 8 or 16, width and height as u32 LE)
// and a zlib stream of the samples; the tile or the reason it cannot be read.
[[nodiscard]] corvanthel_base::Expected<GrayTile, PaintError> decode_tip(
    std::span<const std::uint8_t> blob);
// The blob of `tile`: depth 8 when every sample is a multiple of 257, else 16, the samples
// deflated at the fastest level. Empty should the compressor fail.
[[nodiscard]] std::vector<std::uint8_t> encode_tip(const GrayTile& tile);

}  // namespace corvanthel_paint::tile
