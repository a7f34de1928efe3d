// Olympus ORF files for the tests, from the format's published structure and independent of
// the decoder: a header "IIRO", "IIRS" or "MMOR", IFD0 holding the sensor data (16-bit words,
// or any strip the test gives) with the TIFF/EP pattern tags, and an EXIF directory whose maker
// note is in layout A ("OLYMPUS", a zero byte, the byte order and a version; the main directory
// at 12 and every offset counted from the note) or layout B ("OLYMP", a zero byte and a version;
// the main directory at 8 and offsets counted from the file), with the image-processing (0x2040)
// and camera-settings (0x2020) sub-directories.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "raw_writer.hpp"

namespace corvanthel_raw::testing {

// 12-bit samples packed as Olympus packs them: one bit stream, most significant bit first, whose
// 32-bit words are stored least significant byte first, whatever the file's byte order.
inline std::vector<std::uint8_t> olympus_packed12(const std::vector<std::uint16_t>& samples) {
  std::vector<std::uint8_t> out;
  std::uint64_t acc = 0;
  unsigned have = 0;
  for (const std::uint16_t v : samples) {
    acc = acc << 12 | (v & 0xFFFu), have += 12;
    while (have >= 32) {
      const auto word = static_cast<std::uint32_t>(acc >> (have - 32));
      for (unsigned i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
      have -= 32;
    }
  }
  if (have > 0) {
    const auto word = static_cast<std::uint32_t>(acc << (32 - have));
    for (unsigned i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  }
  return out;
}

struct OrfSpec {
  std::string signature = "IIRO";  // "IIRS", "MMOR", or "II*\0"
  std::uint32_t width = 0, height = 0, bits = 12;
  std::string cfa = "RGGB";
  bool layout_a = true;
  std::optional<std::vector<Field>> image_processing, camera_settings;  // the 0x2040 and 0x2020 tags
  std::optional<std::vector<std::uint8_t>> strip;  // the raw strip's bytes instead of words
  std::optional<std::vector<std::uint8_t>> preview;  // placed before the directories
  std::vector<Field> ifd0_fields;
  std::string make = "OLYMPUS CORPORATION", model = "E-M1MarkII";
};

struct OrfFile {
  std::vector<std::uint8_t> bytes;
  std::uint64_t preview_at = 0;  // where the preview's bytes lie
  std::uint64_t note_at = 0;     // where the maker note starts
  std::uint64_t ifd0_at = 0;     // where IFD0 lies
  std::uint64_t strip_at = 0;    // where the strip starts; it runs to the end of the file
};

inline OrfFile write_orf(const OrfSpec& s, const std::vector<std::uint16_t>& samples) {
  const bool le = s.signature[0] == 'I';
  TiffWriter w(le, s.signature);
  OrfFile out;
  if (s.preview) {
    out.preview_at = w.bytes.size();
    w.bytes.insert(w.bytes.end(), s.preview->begin(), s.preview->end());
  }
  const std::vector<std::uint8_t> strip =
      s.strip ? *s.strip : pack(samples, s.width, s.height, 1, s.bits, Packing::Words, le);
  // The maker note for the file position `at` it will take: its sub-directories, then the main
  // directory pointing at them (offsets from the note in layout A, from the file in B).
  const auto note_at = [&](std::uint64_t at) {
    const std::size_t base = s.layout_a ? 0 : at;
    TiffWriter n(le);
    n.bytes.assign(base, 0);
    const std::string head = s.layout_a ? std::string("OLYMPUS\0", 8) + (le ? "II" : "MM") +
                                              std::string("\x03\0", 2)
                                        : std::string("OLYMP\0\x01\0", 8);
    n.bytes.insert(n.bytes.end(), head.begin(), head.end());
    const std::size_t main_at = n.bytes.size();
    std::vector<std::pair<std::uint16_t, const std::vector<Field>*>> subs;
    if (s.camera_settings) subs.push_back({0x2020, &*s.camera_settings});
    if (s.image_processing) subs.push_back({0x2040, &*s.image_processing});
    std::vector<Field> main;
    for (const auto& [tag, fields] : subs) main.push_back(n.longs(tag, {0}));
    n.ifd(main);
    for (std::size_t i = 0; i < subs.size(); ++i) {
      std::vector<Field> fields = *subs[i].second;
      std::sort(fields.begin(), fields.end(),
                [](const Field& a, const Field& b) { return a.tag < b.tag; });
      n.put32(main_at + 2 + 12 * i + 8, n.ifd(fields));
    }
    return std::vector<std::uint8_t>(n.bytes.begin() + static_cast<std::ptrdiff_t>(base),
                                     n.bytes.end());
  };
  // As cameras write them: IFD0 first, then the EXIF directory with the note, the strip last;
  // IFD0's pointers forward are filled in when known.
  Field pattern{33422, 1, 4, {}};
  for (const char c : s.cfa) pattern.data.push_back(c == 'R' ? 0 : c == 'G' ? 1 : 2);
  std::vector<Field> ifd0 = {w.longs(256, {s.width}),
                             w.longs(257, {s.height}),
                             w.shorts(258, {16}),
                             w.shorts(259, {1}),
                             w.shorts(262, {32803}),
                             w.longs(273, {0}),
                             w.shorts(277, {1}),
                             w.longs(278, {s.height}),
                             w.longs(279, {strip.size()}),
                             TiffWriter::text(271, s.make),
                             TiffWriter::text(272, s.model),
                             w.shorts(33421, {2, 2}),
                             pattern,
                             w.longs(34665, {0})};
  for (const Field& f : s.ifd0_fields) {
    std::erase_if(ifd0, [&](const Field& r) { return r.tag == f.tag; });
    ifd0.push_back(f);
  }
  std::sort(ifd0.begin(), ifd0.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
  const std::uint32_t ifd0_at = w.ifd(ifd0);
  w.set_first(ifd0_at);
  out.ifd0_at = ifd0_at;
  // The EXIF directory holds the note alone, so its value lies right after the directory.
  if (w.bytes.size() % 2) w.bytes.push_back(0);
  const std::uint64_t exif_at = w.bytes.size();
  out.note_at = exif_at + 2 + 12 + 4;
  const std::vector<std::uint8_t> note = note_at(out.note_at);
  w.ifd({{37500, 7, static_cast<std::uint32_t>(note.size()), note}});
  // Pointers the test gave stay as given.
  const auto own = [&](std::uint16_t tag) {
    return std::none_of(s.ifd0_fields.begin(), s.ifd0_fields.end(),
                        [&](const Field& f) { return f.tag == tag; });
  };
  if (own(34665)) w.put_value(ifd0_at, ifd0, 34665, static_cast<std::uint32_t>(exif_at));
  if (w.bytes.size() % 2) w.bytes.push_back(0);
  out.strip_at = w.bytes.size();
  if (own(273)) w.put_value(ifd0_at, ifd0, 273, static_cast<std::uint32_t>(out.strip_at));
  w.bytes.insert(w.bytes.end(), strip.begin(), strip.end());
  out.bytes = std::move(w.bytes);
  return out;
}

}  // namespace corvanthel_raw::testing
