// Colour-filter TIFF raw files for the tests (Nikon NEF, Sony ARW, Pentax PEF and plain TIFF/EP
// raw), written from the formats' published structure and independent of the decoders: IFD0
// with the camera's make, model and orientation, either a small colour-filter preview in IFD0
// with the raw image in a SubIFD or the raw image in IFD0, the pattern as TIFF/EP tags or as the
// EXIF CFAPattern, and the levels and white balance in the documented tags or in the makers'
// private ones (a Nikon maker note: "Nikon", a zero byte, a version and a TIFF header of its
// own at +10, whose directory's offsets count from that header).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "raw_writer.hpp"

namespace corvanthel_raw::testing {

struct TiffEpSpec {
  bool little_endian = true;
  std::uint32_t width = 0, height = 0, bits = 14;
  std::uint32_t samples_per_pixel = 1;  // of the raw image
  std::string cfa = "RGGB";
  bool exif_cfa = false;       // the pattern as EXIF CFAPattern instead of TIFF/EP tags
  bool preview = true;         // a 16 × 12 colour-filter preview in IFD0, the raw in a SubIFD
  std::uint32_t compression = 1;
  std::optional<std::string> make, model;
  std::uint16_t orientation = 1;
  std::vector<Field> raw_fields;  // more tags of the raw directory
  // The raw image's strips as already encoded bytes (Sony's block format), instead of 16-bit
  // words of the samples; with their rows per strip.
  std::optional<std::vector<std::vector<std::uint8_t>>> strips;
  std::uint32_t rows_per_strip = 0;
  // JPEG renderings: behind tags 513/514 of IFD0, and of a SubIFD of their own.
  std::optional<std::vector<std::uint8_t>> ifd0_jpeg, subifd_jpeg;
  std::vector<Field> exif_fields;  // more tags of the EXIF directory
  // A Nikon maker note in the EXIF directory with these tags (0x000C, 0x003D, ...), when set.
  std::optional<std::vector<Field>> nikon_note;
};

// The maker note's bytes: the Nikon header and a TIFF of the note's own byte order holding one
// directory of `fields`.
inline std::vector<std::uint8_t> nikon_maker_note(bool little_endian,
                                                  const std::vector<Field>& fields) {
  TiffWriter inner(little_endian);
  inner.set_first(inner.ifd(fields));
  std::vector<std::uint8_t> out = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
  out.insert(out.end(), inner.bytes.begin(), inner.bytes.end());
  return out;
}

inline std::vector<std::uint8_t> write_tiffep(const TiffEpSpec& s,
                                              const std::vector<std::uint16_t>& samples) {
  TiffWriter w(s.little_endian);
  const auto pattern_fields = [&](const TiffWriter& tw) {
    Field pattern{33422, 1, 4, {}};
    for (const char c : s.cfa) pattern.data.push_back(c == 'R' ? 0 : c == 'G' ? 1 : 2);
    return std::vector<Field>{tw.shorts(33421, {2, 2}), pattern};
  };
  const auto image_fields = [&](std::uint32_t width, std::uint32_t height, bool main) {
    std::vector<Field> f = {w.longs(254, {main ? 0u : 1u}),
                            w.longs(256, {width}),
                            w.longs(257, {height}),
                            w.shorts(258, {s.bits}),
                            w.shorts(259, {s.compression}),
                            w.shorts(262, {32803}),
                            w.shorts(277, {main ? s.samples_per_pixel : 1}),
                            w.longs(278, {main && s.rows_per_strip ? s.rows_per_strip : height})};
    if (main && s.samples_per_pixel == 3) f[3] = w.shorts(258, {s.bits, s.bits, s.bits});
    if (!s.exif_cfa)
      for (const Field& p : pattern_fields(w)) f.push_back(p);
    return f;
  };
  // The raw image: 16-bit words in the file's byte order in one strip, or the given strips.
  std::vector<Field> raw = image_fields(s.width, s.height, true);
  for (const Field& f : s.raw_fields) {
    std::erase_if(raw, [&](const Field& r) { return r.tag == f.tag; });
    raw.push_back(f);
  }
  const std::vector<std::vector<std::uint8_t>> raw_strips =
      s.strips ? *s.strips
               : std::vector<std::vector<std::uint8_t>>{pack(samples, s.width, s.height,
                                                             s.samples_per_pixel, s.bits,
                                                             Packing::Words, s.little_endian)};
  const std::uint32_t raw_at = raw_directory(w, raw, raw_strips, false);
  // The EXIF directory: the EXIF CFAPattern and the maker note.
  std::vector<Field> exif = s.exif_fields;
  if (s.exif_cfa) {
    Field f{41730, 7, 8, w.ints({2, 2}, 2)};
    for (const char c : s.cfa) f.data.push_back(c == 'R' ? 0 : c == 'G' ? 1 : 2);
    exif.push_back(f);
  }
  if (s.nikon_note) {
    std::vector<std::uint8_t> note = nikon_maker_note(s.little_endian, *s.nikon_note);
    exif.push_back({37500, 7, static_cast<std::uint32_t>(note.size()), note});
  }
  std::optional<std::uint32_t> exif_at;
  if (!exif.empty()) {
    std::sort(exif.begin(), exif.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    exif_at = w.ifd(exif);
  }
  // The JPEGs: their bytes, then the pointer tags.
  const auto jpeg_fields = [&](const std::vector<std::uint8_t>& jpeg) {
    if (w.bytes.size() % 2) w.bytes.push_back(0);
    const auto at = static_cast<std::uint32_t>(w.bytes.size());
    w.bytes.insert(w.bytes.end(), jpeg.begin(), jpeg.end());
    return std::vector<Field>{w.longs(513, {at}),
                              w.longs(514, {static_cast<std::uint32_t>(jpeg.size())})};
  };
  std::vector<std::uint64_t> subifds;
  if (s.subifd_jpeg) {
    std::vector<Field> d = {w.longs(254, {1}), w.shorts(259, {6})};
    for (const Field& f : jpeg_fields(*s.subifd_jpeg)) d.push_back(f);
    subifds.push_back(w.ifd(d));
  }
  std::vector<Field> ifd0;
  if (s.ifd0_jpeg)
    for (const Field& f : jpeg_fields(*s.ifd0_jpeg)) ifd0.push_back(f);
  if (s.make) ifd0.push_back(TiffWriter::text(271, *s.make));
  if (s.model) ifd0.push_back(TiffWriter::text(272, *s.model));
  ifd0.push_back(w.shorts(274, {s.orientation}));
  if (exif_at) ifd0.push_back(w.longs(34665, {*exif_at}));
  const auto subifd_field = [&](std::vector<std::uint64_t> offsets) {
    Field f{330, 4, static_cast<std::uint32_t>(offsets.size()), {}};
    for (const std::uint64_t o : offsets)
      for (const std::uint8_t b : w.ints({o}, 4)) f.data.push_back(b);
    return f;
  };
  if (!s.preview) {
    // The raw directory is IFD0: write it again with IFD0's tags beside its own.
    for (const Field& f : ifd0) raw.push_back(f);
    if (!subifds.empty()) raw.push_back(subifd_field(subifds));
    w.set_first(raw_directory(w, raw, raw_strips, false));
    return w.bytes;
  }
  // A 16 × 12 colour-filter preview in IFD0, the raw image in its SubIFD.
  std::vector<Field> preview = image_fields(16, 12, false);
  subifds.insert(subifds.begin(), raw_at);
  preview.push_back(subifd_field(subifds));
  for (const Field& f : ifd0) preview.push_back(f);
  w.set_first(raw_directory(
      w, preview,
      {pack(std::vector<std::uint16_t>(16 * 12, 100), 16, 12, 1, s.bits, Packing::Words,
            s.little_endian)},
      false));
  return w.bytes;
}

}  // namespace corvanthel_raw::testing
