// The seam between the bundle and the document model: the sink into which a document's bulk data
// is stored while its manifest records are written, the converter that turns a read manifest
// back into a document, and the text codes the records use for bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_format/error.hpp"

namespace corvanthel_doc {
struct Layer;
}
namespace corvanthel_raster {
struct Tile;
}

namespace corvanthel_format::store {
class Fetch;
}

namespace corvanthel_format::convert {

// Receives the bulk data of a document being saved and names each piece by its content hash.
class Sink {
 public:
  virtual ~Sink() = default;
  // Stores a surface tile (of a surface of `format`) as an object; its hash text.
  virtual std::string tile(const corvanthel_color::PixelFormat& format,
                           const std::shared_ptr<corvanthel_raster::Tile>& tile) = 0;
  // Stores a byte payload as an object; its hash text.
  virtual std::string blob(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes) = 0;
};

// Turns the version-checked manifest of a bundle into the caller's document, fetching every
// payload it names through `fetch`. It may run twice in one load (the second time with
// `keep_ids` false) and must start afresh each time.
class ManifestConverter {
 public:
  virtual ~ManifestConverter() = default;
  // Converts `manifest` (the whole JSON tree). Returns the largest stored layer or document id
  // it kept (0 when none, and always 0 when `keep_ids` is false).
  [[nodiscard]] virtual corvanthel_base::Expected<std::uint64_t, FormatError> convert(
      corvanthel_base::json::Value manifest, store::Fetch& fetch, bool keep_ids) = 0;
};

// Lower-case hexadecimal text of `bytes`, two digits per byte, high nibble first.
[[nodiscard]] std::string hex(std::span<const std::uint8_t> bytes);
// The bytes of hexadecimal text (either letter case); "bad hex `{}`" for an odd length or a pair
// that is not two hexadecimal digits.
[[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, FormatError> unhex(
    std::string_view text);
// A four-byte code from 8 hexadecimal digits; "bad 4-byte key `{}`" for another length.
[[nodiscard]] corvanthel_base::Expected<std::array<std::uint8_t, 4>, FormatError> key4(
    std::string_view text);

namespace check_nesting {
// Groups nested deeper than this may not hold layers.
inline constexpr std::size_t kMaxGroupDepth = 100;
// Whether `layer`, seen below `level` enclosing groups, holds a group past level 100 that holds
// at least one layer. The walk does not descend below level 101.
[[nodiscard]] bool too_deep_at(std::size_t level, const corvanthel_doc::Layer& layer);
}  // namespace check_nesting

}  // namespace corvanthel_format::convert
