// The band decoder of TIFF pages: libtiff opened over a patched view that shows one page as the
// file's only page, and the strips or tiles of that page decoded band by band on the shared
// pool into the output layout the page decoder chose.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_codecs/codecs/tiff.hpp"
#include "corvanthel_codecs/codecs/tiff_ifd.hpp"
#include "corvanthel_codecs/error.hpp"
#include "corvanthel_codecs/image.hpp"

namespace corvanthel_codecs::tiff::bands {

inline constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

inline CodecError err(std::string m) { return CodecError::malformed(Format::Tiff, std::move(m)); }
inline CodecError unsupported(std::string m) {
  return CodecError::unsupported(Format::Tiff, std::move(m));
}

inline std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? kMax64 : r;
}
inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kMax64 : r;
}
inline std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// The kind of the stored samples, their width in bytes and the sample type they are read as.
enum class Src : std::uint8_t { Bits, U8, U16, U32, U64, F16, F32, F64 };
inline constexpr std::uint8_t kSrcWidth[] = {1, 1, 2, 4, 8, 2, 4, 8};
inline SampleType src_out(Src s) {
  constexpr SampleType t[] = {SampleType::U8,  SampleType::U8,  SampleType::U16, SampleType::U16,
                              SampleType::U16, SampleType::F16, SampleType::F32, SampleType::F32};
  return t[static_cast<int>(s)];
}

// One libtiff decoder with its view and the first error it reported.
struct Decoder {
  Patched view;
  std::string error;
  bool short_read = false;
  TIFF* tif = nullptr;
  ~Decoder() {
    if (tif) TIFFClose(tif);
  }
};

// The one translation of libtiff's errors.
CodecError map_err(const Decoder& d);

// Opens one decoder over the bytes with the patches applied; each worker opens its own.
struct Opener {
  std::span<const std::uint8_t> bytes;
  std::span<const Patch> patches;
  std::uint64_t max_alloc = 0;

  [[nodiscard]] corvanthel_base::Expected<std::unique_ptr<Decoder>, CodecError> open() const;
};

struct Rgb16 {
  std::uint16_t r, g, b;
};

struct Layout {
  std::optional<std::vector<Rgb16>> palette;
  std::uint64_t width = 0;
  std::uint64_t chunk_samples = 0;
  std::uint64_t planes = 0;
  std::uint64_t chunk_width = 0;
  std::uint64_t chunks_across = 0;
  std::uint64_t chunks_per_plane = 0;
  std::uint64_t max_chunk_bytes = 0;
  Src src = Src::U8;
  std::uint8_t bits = 8;
  bool planar = false;
  bool tiled = false;
  bool invert = false;
  bool unpremultiply = false;
  SampleType sample_type = SampleType::U8;
  ChannelLayout layout = ChannelLayout::Gray;

  [[nodiscard]] std::uint64_t pixel() const { return pixel_bytes(layout, sample_type); }
  [[nodiscard]] std::uint64_t out_row() const { return width * pixel(); }
};

struct Tally {
  std::uint64_t decoded = 0;
  std::uint64_t missing = 0;
};

// Decodes every band of `band_length` bytes of `out` on the shared pool, each worker through a
// decoder of its own from `opener`; the first error in band order wins.
corvanthel_base::Expected<Tally, CodecError> decode_bands(const Layout& l,
                                                          std::span<std::uint8_t> out,
                                                          std::uint64_t band_length,
                                                          const Opener& opener);

// The output buffer of `length` bytes, zero-filled (populated ahead in `band_length` slices).
corvanthel_base::Expected<Bytes, CodecError> zeroed(std::uint64_t length,
                                                    std::uint64_t band_length);

}  // namespace corvanthel_codecs::tiff::bands
