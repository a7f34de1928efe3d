// The pieces of the TIFF writer: the tags beyond the pixels, the strip coders, the size estimate
// that picks BigTIFF, and one complete file of either kind.
#pragma once

#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_codecs::tiff {

enum class Compression : std::uint8_t { None, Lzw, Deflate, PackBits };

// The tag value of a compression method: 1, 5, 8 or 32773.
[[nodiscard]] std::uint16_t compression_tag(Compression c);

// What the file carries besides the pixels. Byte strings are borrowed from the image written.
struct ExtraTags {
  std::vector<std::pair<std::uint16_t, std::string_view>> text;
  std::optional<std::span<const std::uint8_t>> icc;
  std::optional<std::span<const std::uint8_t>> xmp;
  std::optional<std::span<const std::uint8_t>> image_resources;
  std::optional<std::span<const std::uint8_t>> layer_data;
  std::optional<Dpi> dpi;
  bool alpha = false;
};

// The (tag, text) pairs of the text list that the file can carry: known keywords (ASCII letters
// compared in either case) whose values are pure ASCII without NUL bytes, in list order.
[[nodiscard]] std::vector<std::pair<std::uint16_t, std::string_view>> text_tags(
    std::span<const TextEntry> text);

// The text of an overflow of 32-bit offsets or counts in a classic file.
inline constexpr std::string_view kSizeOverflow = "platform or format size limits exceeded";

// Why a write failed: the size overflow of a classic file, or another refusal with its text.
struct WriteError {
  bool size_overflow = false;
  std::string message;
  friend bool operator==(const WriteError&, const WriteError&) = default;
};

// The estimated file size (saturating) and whether it reaches the BigTIFF line of 4095 MiB.
[[nodiscard]] std::uint64_t estimate_size(std::uint64_t pixel_bytes, const ExtraTags& extra);
[[nodiscard]] bool estimate_needs_bigtiff(std::uint64_t estimate);

// Rows per strip: ceil(1,000,000 / bytes per row), at least 1; 1 with PackBits.
[[nodiscard]] std::uint32_t rows_per_strip(std::uint64_t row_bytes, Compression c);

// The strip coders, appending to `out`.
void lzw_encode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);
void packbits_encode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

// An image compressed strip by strip, ready to be laid out as a file of either kind.
class StripSet {
 public:
  // Compresses the strips of `image` (U8, U16 or F32 samples) on the shared pool. `predictor` 2
  // applies horizontal differencing to every row first.
  [[nodiscard]] static corvanthel_base::Expected<StripSet, WriteError> compress(
      const Image& image, Compression compression, std::uint16_t predictor);

  // One complete little-endian file holding a single directory: classic or BigTIFF. A classic
  // file whose offsets or counts pass `classic_limit` (the 32-bit limit unless a test narrows
  // it) fails with the size overflow.
  [[nodiscard]] corvanthel_base::Expected<Bytes, WriteError> assemble(
      bool big, const ExtraTags& extra,
      std::uint64_t classic_limit = std::numeric_limits<std::uint32_t>::max()) const;

  // The file of the asked kind; a classic layout that overflows is laid out again as BigTIFF
  // from the same compressed strips, which do not depend on the kind.
  [[nodiscard]] corvanthel_base::Expected<Bytes, WriteError> write(
      bool big, const ExtraTags& extra,
      std::uint64_t classic_limit = std::numeric_limits<std::uint32_t>::max()) const;

 private:
  const Image* image_ = nullptr;
  Compression compression_ = Compression::None;
  std::uint16_t predictor_ = 1;
  std::uint32_t rows_per_strip_ = 1;
  // Compressed strips; empty when the strip is stored as the image's own bytes.
  std::vector<Bytes> strips_;
  std::vector<std::span<const std::uint8_t>> views_;
};

}  // namespace corvanthel_codecs::tiff
