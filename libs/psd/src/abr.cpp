/*
 * Decodes a brush file into legacy brushes, sampled tips, brush settings and patterns. parse reads
 * the version and goes one of two ways: versions 1 and 2 are a counted run of brush records, 6 to
 * 10 a chain of "8BIM" sections. Both ways end in read_sample_body for pixel data and share one
 * byte budget, passed by reference so that it covers the file as a whole. Damage to one brush or
 * tip becomes a line in file.notes and reading goes on, while an exhausted budget ends the parse.
 */
#include "corvanthel_psd/abr.hpp"

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_psd/compression.hpp"
#include "corvanthel_base/try.hpp"

#include <fmt/format.h>
#include <algorithm>

namespace corvanthel_psd::abr {
namespace {

constexpr std::size_t kMaxSamples = 20000;
// Bounds the list entries looked at, not the settings kept, so entries of another type count
// towards it too.
constexpr std::size_t kMaxBrushSettings = 20000;
constexpr std::uint32_t kMaxNameUnits = 4096;

std::string lossy(std::span<const std::uint8_t> bytes) {
  return corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The budget error ends the whole file; every other error only skips a brush or tip.
bool is_budget_error(const PsdError& e) {
  const auto* limit = std::get_if<PsdError::LimitExceeded>(&e.value);
  return limit && limit->what.find("MAX_TOTAL_BYTES") != std::string_view::npos;
}

Result<LegacyBrush> computed_brush(Reader& d) {
  // The 14 bytes are the 4 skipped ones and five 16-bit fields.
  if (d.remaining() < 14) return std::unexpected(d.eof(14));
  CORVANTHEL_TRY(d.skip(4));
  LegacyBrush b;
  LegacyBrush::Computed c{};
  CORVANTHEL_TRY_ASSIGN(b.spacing, d.u16());
  CORVANTHEL_TRY_ASSIGN(c.diameter, d.u16());
  CORVANTHEL_TRY_ASSIGN(c.roundness, d.u16());
  CORVANTHEL_TRY_ASSIGN(c.angle, d.u16());
  CORVANTHEL_TRY_ASSIGN(c.hardness, d.u16());
  b.shape = c;
  return b;
}

Result<LegacyBrush> sampled_brush(Reader& d, std::uint16_t version, std::uint64_t& budget) {
  if (d.remaining() < 6) return std::unexpected(d.eof(6));
  CORVANTHEL_TRY(d.skip(4));
  LegacyBrush b;
  CORVANTHEL_TRY_ASSIGN(b.spacing, d.u16());
  // Only version 2 records carry a name, stored as a 32-bit count of UTF-16 units and then the
  // units. The count is checked before the vector is sized from it.
  if (version == 2) {
    if (d.remaining() < 4) return std::unexpected(d.eof(4));
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, d.u32());
    if (count > kMaxNameUnits) return std::unexpected(PsdError::limit("abr name length"));
    std::vector<std::uint16_t> units(count);
    for (auto& u : units) {
      CORVANTHEL_TRY_ASSIGN(u, d.u16());
    }
    // Terminating NULs are counted in the stored length, so they are stripped after conversion.
    b.name = utf16_lossy(units);
    while (!b.name.empty() && b.name.back() == '\0') b.name.pop_back();
  }
  if (d.remaining() < 9) return std::unexpected(d.eof(9));
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t antialias, d.u8());
  b.antialias = antialias != 0;
  CORVANTHEL_TRY(d.skip(8));
  // The sample body takes all that is left of the record. The tip itself gets an empty name, since
  // the name belongs to the brush.
  CORVANTHEL_TRY_ASSIGN(b.shape, read_sample_body(d, {}, budget));
  return b;
}

Result<void> read_legacy(Reader& r, AbrFile& file, std::uint64_t& budget) {
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t count, r.u16());
  for (std::uint32_t i = 0; i < count;) {
    // A file that stops exactly between two records keeps the brushes read so far, with a note; 1
    // to 5 stray bytes fail the parse instead.
    if (r.at_end()) {
      file.notes.push_back(fmt::format("file ends after {} of {} brushes", i, count));
      break;
    }
    if (r.remaining() < 6) return std::unexpected(r.eof(6));
    // Counted before the record is read, so that the notes below number brushes from 1.
    ++i;
    CORVANTHEL_TRY_ASSIGN(const std::uint16_t type, r.u16());
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t len, r.u32());
    if (len > r.remaining()) {
      file.notes.push_back(fmt::format("brush {}: truncated", i));
      break;
    }
    // The record is cut out by its stored length before it is decoded, so a brush that is skipped
    // or fails halfway doesn't shift the start of the next one.
    CORVANTHEL_TRY_ASSIGN(Reader d, r.sub(len));
    if (type != 1 && type != 2) {
      file.notes.push_back(fmt::format("brush {}: unknown brush type {} skipped", i, type));
      continue;
    }
    auto brush = type == 1 ? computed_brush(d) : sampled_brush(d, file.version, budget);
    if (brush) {
      file.legacy_brushes.push_back(std::move(*brush));
    } else if (is_budget_error(brush.error())) {
      return std::unexpected(std::move(brush.error()));
    } else {
      file.notes.push_back(fmt::format("brush {}: {}; skipped", i, brush.error()));
    }
  }
  return {};
}

// Returns nothing because unreadable settings never fail the file: the sampled tips may still be
// usable, so each problem becomes a note.
void read_settings(std::span<const std::uint8_t> data, AbrFile& file) {
  Reader d(data);
  auto vd = VersionedDescriptor::read(d);
  if (!vd) {
    file.notes.push_back(fmt::format("brush settings (desc) unreadable: {}", vd.error()));
    return;
  }
  const Value* brushes = vd->descriptor.get("Brsh");
  const auto* list = brushes ? brushes->as<Value::List>() : nullptr;
  if (!list) {
    file.notes.push_back("brush settings (desc) hold no brush list");
    return;
  }
  const std::size_t n = std::min(list->values.size(), kMaxBrushSettings);
  for (std::size_t i = 0; i < n; ++i)
    if (const auto* o = list->values[i].as<Value::Object>())
      file.brush_settings.push_back(o->descriptor);
}

// A tip is a length byte, an id of that length, `skip` bytes of no use here, then the sample body.
// With skip 10 and a 36-byte id the body starts at 10 + 36 + 1 = 47. The sample must hold at least
// one byte, which read_samples ensures by stopping at length 0.
Result<AbrSample> sampled_tip(std::span<const std::uint8_t> sample, std::size_t skip,
                              std::uint64_t& budget) {
  Reader d(sample);
  const std::size_t id_len = sample[0];
  if (id_len >= sample.size()) return std::unexpected(PsdError::eof(1, id_len + 1 - sample.size()));
  const std::string name = lossy(sample.subspan(1, id_len));
  const std::size_t body = skip + id_len + 1;
  if (sample.size() < body) return std::unexpected(PsdError::eof(id_len + 1, body - sample.size()));
  CORVANTHEL_TRY(d.skip(body));
  return read_sample_body(d, Bytes(name.begin(), name.end()), budget);
}

// The tips of one "samp" section.
Result<void> read_samples(std::span<const std::uint8_t> data, AbrFile& file,
                          std::uint64_t& budget) {
  // The gap between id and sample body depends on the subversion, which read_sections has stored
  // and limited to 1 or 2 by now.
  const std::size_t skip = file.subversion == 1 ? 10 : 264;
  std::size_t pos = 0;
  while (data.size() - pos >= 4) {
    if (file.samples.size() >= kMaxSamples) {
      file.notes.push_back("too many sampled tips; the rest were skipped");
      break;
    }
    const std::uint64_t len = std::uint64_t{data[pos]} << 24 | std::uint64_t{data[pos + 1]} << 16 |
                              std::uint64_t{data[pos + 2]} << 8 | data[pos + 3];
    if (len == 0) break;
    pos += 4;
    // Tips are padded to a multiple of 4: a length of 5 takes 8 bytes. The padding may be missing
    // at the section's end, so only a shortfall in the unpadded length counts as truncation.
    const std::uint64_t padded = (len + 3) / 4 * 4;
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(padded, data.size() - pos));
    const std::size_t n = file.samples.size() + 1;
    if (take < len) {
      file.notes.push_back(fmt::format("sampled tip {}: truncated", n));
      break;
    }
    auto tip = sampled_tip(data.subspan(pos, take), skip, budget);
    // Moves on before the result is looked at, so that a failed tip is stepped over.
    pos += take;
    if (tip) {
      file.samples.push_back(std::move(*tip));
    } else if (is_budget_error(tip.error())) {
      return std::unexpected(std::move(tip.error()));
    } else {
      file.notes.push_back(fmt::format("sampled tip {}: {}; skipped", n, tip.error()));
    }
  }
  return {};
}

bool is_8bim(std::span<const std::uint8_t> bytes, std::size_t at) {
  // The size test comes first because bytes.size() - 4 would wrap for shorter input. `at` may lie
  // past the end, which gives false.
  return bytes.size() >= 4 && at <= bytes.size() - 4 &&
         std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), "8BIM");
}

Result<void> read_sections(std::span<const std::uint8_t> bytes, AbrFile& file,
                           std::uint64_t& budget) {
  Reader r(bytes);
  CORVANTHEL_TRY(r.skip(2));
  CORVANTHEL_TRY_ASSIGN(file.subversion, r.u16());
  if (file.subversion != 1 && file.subversion != 2)
    return std::unexpected(
        PsdError::unsupported(fmt::format("brush file subversion {}", file.subversion)));
  // The 4 header bytes and one 12-byte section header make 16, so a shorter file has no section
  // and parse reports that it holds no brushes.
  if (bytes.size() < 16) return {};
  std::size_t pos = 4;
  while (bytes.size() - pos >= 12) {
    if (!is_8bim(bytes, pos)) {
      file.notes.push_back(fmt::format("unexpected data at offset {} ignored", pos));
      break;
    }
    const auto key = bytes.subspan(pos + 4, 4);
    const std::string key_text = lossy(key);
    const std::uint64_t len = std::uint64_t{bytes[pos + 8]} << 24 |
                              std::uint64_t{bytes[pos + 9]} << 16 |
                              std::uint64_t{bytes[pos + 10]} << 8 | bytes[pos + 11];
    pos += 12;
    std::size_t data_len = static_cast<std::size_t>(len);
    if (len > bytes.size() - pos) {
      file.notes.push_back(fmt::format("section {} truncated", key_text));
      // A truncated section is still read as far as it goes, so the tips before the cut are kept.
      data_len = bytes.size() - pos;
    }
    const auto data = bytes.subspan(pos, data_len);
    pos += data_len;
    // Some sections are padded to 4 bytes and some are not. The padding is skipped only when no
    // signature follows the data directly and one stands at the padded place: after 5 data bytes,
    // that is 3 bytes on.
    const std::size_t padded = pos + (4 - data_len % 4) % 4;
    if (!is_8bim(bytes, pos) && is_8bim(bytes, padded)) pos = padded;
    const std::string_view k(key_text);
    if (k == "desc") {
      read_settings(data, file);
    } else if (k == "patt") {
      auto patterns = parse_pattern_block(data);
      if (patterns)
        std::move(patterns->begin(), patterns->end(), std::back_inserter(file.patterns));
      else
        file.notes.push_back(fmt::format("embedded patterns unreadable: {}", patterns.error()));
    } else if (k == "samp") {
      // The only section that can fail the file, and only when the budget runs out; the other
      // readers leave notes.
      CORVANTHEL_TRY(read_samples(data, file, budget));
    } else if (k != "phry" && k != "lPdc") {
      file.notes.push_back(fmt::format("section {} ignored", key_text));
    }
  }
  return {};
}

}  // namespace

// Reads bounds, depth, compression code and pixels, and is shared by legacy brushes and "samp"
// tips. The reader must end where the sample ends, because everything after the header is handed
// to the decoder.
Result<AbrSample> read_sample_body(Reader& r, Bytes name, std::uint64_t& budget) {
  CORVANTHEL_TRY_ASSIGN(const std::int32_t top, r.i32());
  CORVANTHEL_TRY_ASSIGN(const std::int32_t left, r.i32());
  CORVANTHEL_TRY_ASSIGN(const std::int32_t bottom, r.i32());
  CORVANTHEL_TRY_ASSIGN(const std::int32_t right, r.i32());
  // Widened to 64 bits because the difference of two 32-bit bounds may not fit in 32.
  const std::int64_t width = std::int64_t{right} - left;
  const std::int64_t height = std::int64_t{bottom} - top;
  if (width < 1 || height < 1)
    return std::unexpected(
        PsdError::invalid(fmt::format("brush sample bounds {}\u00d7{}", width, height)));
  if (width > MAX_EDGE || height > MAX_EDGE)
    return std::unexpected(PsdError::limit("brush sample larger than MAX_EDGE"));
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t depth, r.u16());
  if (depth != 8 && depth != 16)
    return std::unexpected(PsdError::invalid(fmt::format("brush sample depth {}", depth)));
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t compression, r.u8());
  if (compression > 1)
    return std::unexpected(
        PsdError::unsupported(fmt::format("brush sample compression {}", compression)));
  // The decoded size is charged before decoding, so that a small file can't make the parser
  // allocate without limit. A tip of 100 by 50 at depth 16 costs 10000 bytes. The charge stays
  // when decoding then fails.
  const auto cost = static_cast<std::uint64_t>(width * height * depth / 8);
  if (budget < cost) return std::unexpected(PsdError::limit("abr samples exceed MAX_TOTAL_BYTES"));
  budget -= cost;
  const PlaneLayout layout{1, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                           depth, false};
  AbrSample s;
  CORVANTHEL_TRY_ASSIGN(s.data, decode_planes(Compression::from_code(compression), r.rest(), layout));
  r.skip_to_end();
  s.name = std::move(name);
  s.width = static_cast<std::uint32_t>(width);
  s.height = static_cast<std::uint32_t>(height);
  s.depth = depth;
  return s;
}

}  // namespace corvanthel_psd::abr

namespace corvanthel_psd {

// Maps samples to 0..1. 16-bit samples are big-endian pairs, so bytes 0x80 0x00 give 32768 /
// 65535, just over 0.5; an odd last byte is ignored.
std::vector<float> AbrSample::to_unit() const {
  std::vector<float> out;
  if (depth == 16) {
    out.reserve(data.size() / 2);
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
      out.push_back(static_cast<float>(data[i] << 8 | data[i + 1]) / 65535.0f);
  } else {
    out.reserve(data.size());
    for (const std::uint8_t b : data) out.push_back(static_cast<float>(b) / 255.0f);
  }
  return out;
}

}  // namespace corvanthel_psd

namespace corvanthel_psd::abr {

Result<AbrFile> parse(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  AbrFile file;
  CORVANTHEL_TRY_ASSIGN(file.version, r.u16());
  std::uint64_t budget = MAX_TOTAL_BYTES;
  if (file.version == 1 || file.version == 2) {
    CORVANTHEL_TRY(read_legacy(r, file, budget));
  } else if (file.version >= 6 && file.version <= 10) {
    CORVANTHEL_TRY(read_sections(bytes, file, budget));
  } else {
    return std::unexpected(
        PsdError::unsupported(fmt::format("brush file version {}", file.version)));
  }
  // Patterns alone don't make a brush file. When nothing else was found, the first note goes into
  // the error, as it often tells why.
  if (!file.legacy_brushes.empty() || !file.samples.empty() || !file.brush_settings.empty())
    return file;
  std::string message = "the brush file holds no readable brushes";
  if (!file.notes.empty()) message += " (" + file.notes.front() + ")";
  return std::unexpected(PsdError::invalid(std::move(message)));
}

}  // namespace corvanthel_psd::abr
