// ABR brush libraries: versions 1 and 2 (counted computed and sampled brushes) and versions 6 to
// 10 (sections of sampled tips, brush settings and patterns). Damaged brushes, tips and sections
// are skipped with a note; only an unreadable frame, the decoded-data budget or a file with
// nothing usable fails the call. Read only.
#pragma once

#include "corvanthel_psd/descriptor.hpp"
#include "corvanthel_psd/patterns.hpp"

#include <string>
#include <variant>
#include <vector>

namespace corvanthel_psd {

// A greyscale tip: width x height samples, rows top to bottom, 16-bit samples big-endian.
struct AbrSample {
  Bytes name;  // UTF-8 identifier of a version 6 to 10 tip; empty for versions 1 and 2
  Bytes data;
  std::uint32_t width = 0;   // 1 to 8192
  std::uint32_t height = 0;  // 1 to 8192
  std::uint16_t depth = 8;   // 8 or 16

  // The coverage of every sample in 0..1.
  [[nodiscard]] std::vector<float> to_unit() const;
};

struct LegacyBrush {
  // The 16-bit values as stored (no member initialisers, so the variant below can default to
  // a zeroed one inside this class).
  struct Computed {
    std::uint16_t diameter;
    std::uint16_t hardness;
    std::uint16_t angle;
    std::uint16_t roundness;
  };
  std::string name;  // version 2 sampled brushes only
  std::variant<Computed, AbrSample> shape;
  std::uint16_t spacing = 0;
  bool antialias = true;  // always true for computed brushes
};

struct AbrFile {
  std::vector<LegacyBrush> legacy_brushes;  // versions 1 and 2
  std::vector<AbrSample> samples;           // versions 6 to 10
  std::vector<PsdPattern> patterns;
  std::vector<Descriptor> brush_settings;
  std::vector<std::string> notes;  // what was skipped or damaged, in the order met
  std::uint16_t version = 0;
  std::uint16_t subversion = 0;  // 1 or 2 for versions 6 to 10, else 0
};

namespace abr {

// 512 MiB: the decoded sample data one file may hold.
inline constexpr std::uint64_t MAX_TOTAL_BYTES = 536870912ull;
// The longest side of one sample.
inline constexpr std::uint32_t MAX_EDGE = 8192;

[[nodiscard]] Result<AbrFile> parse(std::span<const std::uint8_t> bytes);

// A sample body at the reader's position (bounds, depth, compression, plane); `budget` is the
// decoded data still allowed in this file and is reduced by this sample's size.
[[nodiscard]] Result<AbrSample> read_sample_body(Reader& r, Bytes name, std::uint64_t& budget);

}  // namespace abr
}  // namespace corvanthel_psd
