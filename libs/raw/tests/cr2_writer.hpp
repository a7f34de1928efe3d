// Canon CR2 files for the tests, from the format's published structure and independent of the
// decoder: "II*\0", IFD0's offset, "CR", version 2 and 0 at bytes 8 to 11, the raw directory's
// offset at bytes 12 to 15; IFD0 with make, model, orientation and an EXIF directory whose
// Canon maker note is a directory in place with file offsets (0x0010 model id, 0x00E0 sensor
// area, 0x4001 colour data); the raw directory holds one lossless JPEG stream from the tests'
// encoder, cut into the vertical slices of tag 50752.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ljpeg_writer.hpp"
#include "tiff_writer.hpp"

namespace corvanthel_raw::testing {

struct Cr2Spec {
  std::uint32_t width = 0, height = 0, components = 2, precision = 14;
  std::vector<std::uint32_t> slices;  // n, w, last; empty: no tag
  std::optional<std::vector<std::uint32_t>> slice_tag;  // the tag's values, when not `slices`
  std::optional<std::vector<Field>> maker_note;
  std::string make = "Canon", model = "Canon EOS 5D Mark III";
  std::uint16_t orientation = 1;
  bool subsampled = false;  // the first component sampled 2 × 1 (sRAW)
  std::vector<Field> raw_fields;  // more raw-directory tags, replacing the written ones
};

// The stream order of a width × height image cut into slices: each slice's rows in turn.
inline std::vector<std::uint16_t> cr2_stream(const std::vector<std::uint16_t>& image,
                                             std::uint32_t width, std::uint32_t height,
                                             const std::vector<std::uint32_t>& slices) {
  std::vector<std::uint32_t> widths;
  if (slices.size() == 3) widths.assign(slices[0], slices[1]), widths.push_back(slices[2]);
  else widths.push_back(width);
  std::vector<std::uint16_t> out;
  std::uint32_t x0 = 0;
  for (const std::uint32_t w : widths) {
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = x0; x < x0 + w; ++x) out.push_back(image[std::size_t{y} * width + x]);
    x0 += w;
  }
  return out;
}

// Where a written file's parts lie: IFD0, the raw directory, the end of the directories (maker
// note included) and the stream, which runs to the end of the file.
struct Cr2Layout {
  std::size_t ifd0_at = 0, raw_ifd_at = 0, directories_end = 0, data_at = 0;
};

inline std::vector<std::uint8_t> write_cr2(const Cr2Spec& s,
                                           const std::vector<std::uint16_t>& image,
                                           Cr2Layout* layout = nullptr) {
  LjpegStream stream;
  stream.components = s.components, stream.precision = s.precision;
  stream.width = s.width / s.components, stream.height = s.height;
  std::vector<std::uint8_t> jpeg = encode_ljpeg(stream, cr2_stream(image, s.width, s.height, s.slices));
  if (s.subsampled)
    for (std::size_t i = 0; i + 11 < jpeg.size(); ++i)
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC3) {
        jpeg[i + 11] = 0x21;
        break;
      }
  // As cameras write them: IFD0 (with the EXIF directory and its maker note) first, the raw
  // directory next in IFD0's chain (the chain is how readers without the header's pointer find
  // it), the stream last; the values that point forward are filled in when known.
  TiffWriter w(true);
  w.bytes.insert(w.bytes.end(), {'C', 'R', 2, 0, 0, 0, 0, 0});
  std::vector<Field> ifd0 = {TiffWriter::text(271, s.make), TiffWriter::text(272, s.model),
                             w.shorts(274, {s.orientation})};
  if (s.maker_note) ifd0.push_back(w.longs(34665, {0}));
  std::size_t next0 = 0;
  const std::uint32_t ifd0_at = w.ifd(ifd0, &next0);
  w.set_first(ifd0_at);
  if (s.maker_note) {
    // The note is a directory in place: its entries' values use file offsets, so it is written
    // as a directory of its own and the EXIF entry points at it with its size.
    std::vector<Field> note = *s.maker_note;
    std::sort(note.begin(), note.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    const std::size_t before = w.bytes.size() + (w.bytes.size() % 2);
    const std::uint32_t note_at = w.ifd(note);
    const auto size = static_cast<std::uint32_t>(w.bytes.size() - before);
    const std::uint32_t exif_at = w.ifd({{37500, 7, 4, w.ints({0}, 4)}});
    // Point the maker-note entry (the directory's only one) at the note, with its size.
    w.put32(exif_at + 2 + 4, size);
    w.put32(exif_at + 2 + 8, note_at);
    w.put32(ifd0_at + 2 + 12 * 3 + 8, exif_at);
  }
  std::vector<Field> raw = {w.shorts(259, {6}), w.longs(273, {0}),
                            w.longs(279, {static_cast<std::uint32_t>(jpeg.size())})};
  if (const auto& tag = s.slice_tag ? *s.slice_tag : s.slices; tag.size() == 3)
    raw.push_back(w.shorts(50752, {tag[0], tag[1], tag[2]}));
  bool own_offset = true;
  for (const Field& f : s.raw_fields) {
    std::erase_if(raw, [&](const Field& r) { return r.tag == f.tag; });
    raw.push_back(f);
    own_offset &= f.tag != 273;
  }
  std::sort(raw.begin(), raw.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
  const std::uint32_t raw_at = w.ifd(raw);
  w.put32(12, raw_at);
  w.put32(next0, raw_at);
  const std::size_t directories_end = w.bytes.size();
  if (w.bytes.size() % 2) w.bytes.push_back(0);
  const auto data_at = static_cast<std::uint32_t>(w.bytes.size());
  if (own_offset) w.put_value(raw_at, raw, 273, data_at);
  w.bytes.insert(w.bytes.end(), jpeg.begin(), jpeg.end());
  if (layout) *layout = {ifd0_at, raw_at, directories_end, data_at};
  return w.bytes;
}

}  // namespace corvanthel_raw::testing
