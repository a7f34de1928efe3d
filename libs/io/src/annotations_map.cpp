// Notes ("Anno" block) and the measurement scale (resource 1074) in PSD.
#include "annotations_map.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_psd/descriptor.hpp"

namespace corvanthel_io::annotations_map {
namespace {

namespace psd = corvanthel_psd;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_doc::analysis::MeasurementScale;
using corvanthel_doc::analysis::Note;

// Decodes and encodes big-endian annotation records, and maps the measurement scale to and from a
// descriptor. parse_entries checks the framing of a block and hands text records to read_note,
// while other records stay as bytes; write_anno and write_note produce the same layout.
// export_blocks sends the document's notes through the writer and reader before comparing them
// with the stored ones, so losses of the format do not count as edits. get32 and get16 do not
// check bounds, so their callers must test the length first.
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
// Emits the highest byte first, so 0x01020304 becomes 01 02 03 04, the order get32 reads.
void put32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Decodes the code points of valid UTF-8, U+FFFD for a malformed byte run.
template <typename F>
void each_code_point(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t skip = 1;
    const std::size_t n = corvanthel_base::utf8_sequence(text, i, skip);
    if (n == 0) {
      f(U'\uFFFD');
      // A skip of zero still moves on one byte, otherwise the loop would never end.
      i += skip == 0 ? 1 : skip;
      continue;
    }
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
    // The masks strip the UTF-8 marker bits and the shifts join the payload. For C3 A9, n is 2:
    // 0xC3 & 0x1F is 3, shifted to 192, and 0xA9 & 0x3F is 41, giving 233, or U+00E9.
    char32_t cp = n == 1   ? b(0)
                  : n == 2 ? (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu)
                  : n == 3 ? (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu)
                           : (b(0) & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 |
                                 (b(3) & 0x3Fu);
    f(cp);
    i += n;
  }
}

// Each byte is taken as its own code point, so no input can fail; 0xE9 grows to the two UTF-8
// bytes C3 A9.
std::string latin1(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t c : bytes) corvanthel_base::append_utf8(out, c);
  return out;
}

// Drops trailing NULs, then turns CR and CR LF into a single LF: "a\r\nb\rc" becomes "a\nb\nc". A
// lone LF is copied as it is.
std::string normalize_breaks(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Expects components already scaled to 0..1. A space without a case of its own is read as plain
// RGB.
Color note_color(std::uint16_t space, std::array<float, 4> c) {
  Color out;
  out.mode = ColorMode::Rgb;
  out.alpha = 1.0f;
  switch (space) {
    case 1: {
      const float hue = c[0] * 6.0f, s = c[1], v = c[2];
      const float fl = std::floor(hue);
      // A hue of 1.0 gives 6.0 here, which wraps to sector 0 and so equals hue 0; without the
      // modulo it would index past the table.
      const int sector = ((static_cast<int>(fl) % 6) + 6) % 6;
      const float f = hue - fl;
      const float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
      // Each row is the RGB triple for one sixth of the hue circle. Hue 1/3 with s and v at 1
      // gives sector 2 and f = 0, so p = 0 and t = 0, and the row {p, v, t} is pure green.
      const std::array<std::array<float, 3>, 6> table = {
          {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}}};
      for (std::size_t i = 0; i < 3; ++i) out.c[i] = table[static_cast<std::size_t>(sector)][i];
      break;
    }
    case 2:
      // The four components act as light, not ink: all at 1.0 give white, and a fourth component
      // of 0 gives black whatever the others hold.
      for (std::size_t i = 0; i < 3; ++i) out.c[i] = c[i] * c[3];
      break;
    case 8: {
      // Multiplying by 65535 recovers the stored integer, where 10000 means full ink. A stored
      // 2500 gives 1 - 0.25 = 0.75, and values above 10000 are capped at black.
      const float g = 1.0f - std::min(c[0] * 65535.0f / 10000.0f, 1.0f);
      out.c[0] = out.c[1] = out.c[2] = g;
      break;
    }
    default:
      for (std::size_t i = 0; i < 3; ++i) out.c[i] = c[i];
      break;
  }
  return out;
}

// One "txtA" annotation of `len` bytes at `at`; nothing when a field runs past the block.
std::optional<Note> read_note(std::span<const std::uint8_t> b, std::size_t at) {
  const std::size_t end = b.size();
  std::size_t p = at + 8;
  // The 46 bytes are 4 for flags, 32 for two rectangles and 10 for the colour, so this one test
  // covers every read before the strings.
  if (p + 46 > end) return std::nullopt;
  Note note;
  note.open = b[p] != 0;
  p += 4;
  // The cast through a signed type keeps negative coordinates: FFFFFFFF reads as -1, not
  // 4294967295.
  const auto i32 = [&](std::size_t o) {
    return static_cast<double>(static_cast<std::int32_t>(get32(b, o)));
  };
  // Rectangles are stored top, left, bottom, right, while the note holds x before y, hence the
  // swapped offsets. The bottom and right of the first rectangle are not read, as write_note
  // derives them from the position.
  note.position = {i32(p + 4), i32(p)};
  note.popup = {i32(p + 20), i32(p + 16), i32(p + 28), i32(p + 24)};
  p += 32;
  const std::uint16_t space = get16(b, p);
  std::array<float, 4> comps{};
  for (std::size_t i = 0; i < 4; ++i)
    comps[i] = static_cast<float>(get16(b, p + 2 + 2 * i)) / 65535.0f;
  note.color = note_color(space, comps);
  p += 10;
  std::array<std::string, 3> strings;
  for (auto& s : strings) {
    if (p + 1 > end) return std::nullopt;
    const std::size_t n = b[p];
    // One length byte, the characters, and a pad byte when that sum would be odd: n = 3 takes 4
    // bytes, n = 4 takes 6 and an empty string takes 2.
    const std::size_t total = 1 + n + (n % 2 == 0 ? 1 : 0);
    if (p + total > end) return std::nullopt;
    s = latin1(b.subspan(p + 1, n));
    p += total;
  }
  // The middle string is decoded only to step over it; write_note puts an empty one in its place.
  note.author = std::move(strings[0]);
  note.modified = std::move(strings[2]);
  if (p + 12 > end) return std::nullopt;
  // The 12 bytes are a size, a tag and the text length. Only the text length is used.
  const std::size_t len = get32(b, p + 8);
  p += 12;
  // Comparing with the remaining bytes avoids adding an untested length to p.
  if (len > end - p) return std::nullopt;
  const auto text = b.subspan(p, len);
  // The bytes FE FF mark UTF-16BE text and are left out of the result. Without them each byte is
  // one character.
  const std::string decoded = text.size() >= 2 && text[0] == 0xFE && text[1] == 0xFF
                                  ? corvanthel_base::utf16be_lossy(text.subspan(2))
                                  : latin1(text);
  note.text = normalize_breaks(decoded);
  return note;
}

// Converting an out-of-range double to an integer is undefined, so the limits are tested before
// the cast. Halves round away from zero (2.5 to 3, -2.5 to -3), and NaN gives 0.
std::int32_t round_i32(double v) {
  const double r = std::round(v);
  if (std::isnan(r)) return 0;
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Overflow yields the maximum, which is right only when b is not negative; write_note passes 20
// and 16.
std::int32_t plus_saturated(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::int32_t>::max() : r;
}

// Prefers the long name over the short code, and the top level over objects nested one level down;
// deeper levels are not searched. The result points into d, so d must outlive it.
const psd::Value* find_scale_value(const psd::Descriptor& d, std::string_view long_key,
                                   std::string_view short_key) {
  const auto find = [&](const psd::Descriptor& desc) -> const psd::Value* {
    for (const auto& [k, v] : desc.items)
      if (k.form == psd::Id::Form::Name && k.matches(long_key)) return &v;
    for (const auto& [k, v] : desc.items)
      if (k.form == psd::Id::Form::Code && k.matches(short_key)) return &v;
    return nullptr;
  };
  if (const auto* v = find(d)) return v;
  for (const auto& [k, v] : d.items)
    if (const auto* obj = v.as<psd::Value::Object>())
      if (const auto* found = find(obj->descriptor)) return found;
  return nullptr;
}

// Takes null so that a lookup result can be passed straight in; a missing value and a non-numeric
// one both give nothing.
std::optional<double> scale_number(const psd::Value* v) {
  if (!v) return std::nullopt;
  if (const auto* d = v->as<psd::Value::Double>()) return d->value;
  if (const auto* u = v->as<psd::Value::UnitFloat>()) return u->value;
  if (const auto* i = v->as<psd::Value::Integer>()) return i->value;
  if (const auto* l = v->as<psd::Value::LargeInteger>()) return static_cast<double>(l->value);
  return std::nullopt;
}

bool same_note(const Note& a, const Note& b) {
  if (a.open != b.open || a.author != b.author || a.text != b.text || a.modified != b.modified ||
      a.position != b.position || a.popup != b.popup)
    return false;
  // Colours are compared as RGB with a tolerance of 1/512, about half of an 8-bit step of 1/255,
  // so rounding passes but a change of one step does not. The negated test makes NaN count as
  // different.
  const auto ca = a.color.to_rgb(), cb = b.color.to_rgb();
  for (std::size_t i = 0; i < 3; ++i)
    if (!(std::abs(ca[i] - cb[i]) < 1.0f / 512.0f)) return false;
  return true;
}

// Order is kept within each kind, but how notes and raw entries were interleaved is lost.
std::pair<std::vector<Note>, std::vector<Bytes>> split(std::vector<Entry> entries) {
  std::pair<std::vector<Note>, std::vector<Bytes>> out;
  for (auto& e : entries) {
    if (auto* n = std::get_if<Note>(&e))
      out.first.push_back(std::move(*n));
    else
      out.second.push_back(std::move(std::get<Bytes>(e)));
  }
  return out;
}

}  // namespace

std::optional<std::vector<Entry>> parse_entries(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return std::nullopt;
  const std::uint32_t count = get32(bytes, 4);
  std::vector<Entry> out;
  std::size_t p = 8;
  // A count larger than the entries present ends in nothing at the first missing length, and bytes
  // after the last counted entry are ignored.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (p + 4 > bytes.size()) return std::nullopt;
    const std::size_t len = get32(bytes, p);
    // The length counts its own field and the tag, so 8 is the smallest valid value. This also
    // keeps the tag reads in bounds and makes p advance on each pass.
    if (len < 8 || len > bytes.size() - p) return std::nullopt;
    const bool text =
        bytes[p + 4] == 't' && bytes[p + 5] == 'x' && bytes[p + 6] == 't' && bytes[p + 7] == 'A';
    if (!text) {
      out.emplace_back(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(p),
                             bytes.begin() + static_cast<std::ptrdiff_t>(p + len)));
    } else {
      auto note = read_note(bytes, p);
      // One unreadable note rejects the whole block, so a caller never gets a partial list.
      if (!note) return std::nullopt;
      out.emplace_back(std::move(*note));
    }
    p += len;
  }
  return out;
}

// The length must fit one byte, so text is cut at 255 characters, counted as code points rather
// than UTF-8 bytes. Anything above U+00FF becomes '?'. "abc" gives 03 61 62 63, and an empty text
// gives 00 00.
void pascal(Bytes& out, std::string_view text) {
  Bytes chars;
  each_code_point(text, [&](char32_t cp) {
    if (chars.size() < 255) chars.push_back(cp <= 0xFF ? static_cast<std::uint8_t>(cp) : '?');
  });
  out.push_back(static_cast<std::uint8_t>(chars.size()));
  out.insert(out.end(), chars.begin(), chars.end());
  if (chars.size() % 2 == 0) out.push_back(0);
}

Bytes write_note(const Note& note) {
  Bytes body = {'t', 'x', 't', 'A', static_cast<std::uint8_t>(note.open ? 1 : 0), 28, 0, 1};
  const std::int32_t top = round_i32(note.position.second);
  const std::int32_t left = round_i32(note.position.first);
  for (std::int32_t v : {top, left, plus_saturated(top, 20), plus_saturated(left, 16)})
    put32(body, static_cast<std::uint32_t>(v));
  auto popup = note.popup;
  // An all-zero popup stands for none set, and gets a 240 by 140 window near the note: position
  // (100, 50) gives left 120, top 70, right 360, bottom 190.
  if (popup == std::array<double, 4>{0, 0, 0, 0}) {
    const auto [x, y] = note.position;
    popup = {x + 20, y + 20, x + 260, y + 160};
  }
  for (double v : {popup[1], popup[0], popup[3], popup[2]})
    put32(body, static_cast<std::uint32_t>(round_i32(v)));
  put16(body, 0);
  const auto rgb = note.color.to_rgb();
  for (std::size_t i = 0; i < 3; ++i)
    put16(body, static_cast<std::uint16_t>(std::round(std::clamp(rgb[i], 0.0f, 1.0f) * 65535.0f)));
  put16(body, 0);
  pascal(body, note.author);
  pascal(body, "");
  pascal(body, note.modified);
  Bytes text = {0xFE, 0xFF};
  std::string lines;
  for (std::size_t i = 0; i < note.text.size(); ++i) {
    // Skipping the CR of a CR LF pair leaves its LF to be written as one CR; otherwise the pair
    // would become two breaks. normalize_breaks turns CR back into LF on reading.
    if (note.text[i] == '\r' && i + 1 < note.text.size() && note.text[i + 1] == '\n') continue;
    lines.push_back(note.text[i] == '\n' ? '\r' : note.text[i]);
  }
  for (std::uint16_t u : psd::utf16_units(lines)) put16(text, u);
  // This size covers itself, the tag and the text length, 12 bytes, plus the text. Empty text
  // still has its 2-byte mark, giving 14 here.
  put32(body, static_cast<std::uint32_t>(text.size() + 12));
  body.insert(body.end(), {'t', 'x', 't', 'C'});
  put32(body, static_cast<std::uint32_t>(text.size()));
  body.insert(body.end(), text.begin(), text.end());
  Bytes out;
  // The entry length includes its own 4 bytes, as parse_entries expects.
  put32(out, static_cast<std::uint32_t>(body.size() + 4));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes write_anno(std::span<const Note> notes, std::span<const Bytes> raw) {
  Bytes out = {0, 2, 0, 1};
  put32(out, static_cast<std::uint32_t>(notes.size() + raw.size()));
  for (const auto& n : notes) {
    const Bytes b = write_note(n);
    out.insert(out.end(), b.begin(), b.end());
  }
  for (const auto& r : raw) out.insert(out.end(), r.begin(), r.end());
  return out;
}

std::vector<corvanthel_doc::PsdGlobalBlock> export_blocks(
    const corvanthel_doc::Document& document, std::vector<corvanthel_doc::PsdGlobalBlock> blocks) {
  const auto anno = psd::key_of("Anno");
  auto stored =
      std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.key == anno; });
  // Stays empty when there is no block, no data, or data that does not parse.
  std::optional<std::pair<std::vector<Note>, std::vector<Bytes>>> read;
  if (stored != blocks.end() && stored->data)
    if (auto entries = parse_entries(*stored->data)) read = split(std::move(*entries));
  // The round trip gives these notes the same rounded coordinates, Latin-1 names and default popup
  // as stored ones, so same_note compares like with like.
  auto fresh_entries = parse_entries(write_anno(document.notes, {}));
  const std::vector<Note> fresh =
      fresh_entries ? split(std::move(*fresh_entries)).first : std::vector<Note>{};
  if (read && read->first.size() == fresh.size() &&
      std::equal(fresh.begin(), fresh.end(), read->first.begin(), same_note))
    return blocks;
  // With nothing to write, a block that could not be parsed is left in place rather than removed.
  if (!read && document.notes.empty()) return blocks;
  const std::vector<Bytes> raw = read ? read->second : std::vector<Bytes>{};
  if (!document.notes.empty() || !raw.empty()) {
    auto data = corvanthel_doc::share_bytes(write_anno(document.notes, raw));
    if (stored != blocks.end())
      stored->data = std::move(data);
    else
      blocks.push_back({psd::key_of("8BIM"), anno, std::move(data)});
    return blocks;
  }
  // Reached only when the stored block was read, so the iterator is valid: its notes are all gone
  // from the document and it held no other entries.
  blocks.erase(stored);
  return blocks;
}

std::optional<MeasurementScale> scale_from_resource(std::span<const std::uint8_t> bytes) {
  auto parsed = psd::VersionedDescriptor::parse_prefix(bytes);
  if (!parsed) return std::nullopt;
  const auto& d = parsed->first.descriptor;
  MeasurementScale scale;
  const auto pixel = scale_number(find_scale_value(d, "pixelLength", "PxlL"));
  // Both lengths are required, whereas missing units fall back to "pixels".
  if (!pixel) return std::nullopt;
  const auto logical = scale_number(find_scale_value(d, "logicalLength", "LglL"));
  if (!logical) return std::nullopt;
  scale.pixel_length = *pixel;
  scale.logical_length = *logical;
  scale.units = "pixels";
  if (const auto* u = find_scale_value(d, "logicalUnits", "LglU"))
    if (const auto* t = u->as<psd::Value::Text>()) scale.units = t->text.to_string_lossy();
  return scale;
}

bool keep_raw_scale(const corvanthel_doc::Document& document) {
  const auto& scale = document.measurement.scale;
  // The first resource 1074 decides. If it has no data or cannot be read, it counts as unchanged
  // only while the document's scale is the default.
  for (const auto& r : document.metadata.psd_resources) {
    if (r.id != 1074) continue;
    if (!r.data) break;
    if (auto read = scale_from_resource(*r.data)) return *read == scale;
    break;
  }
  return scale.is_default();
}

Bytes write_scale_resource(const MeasurementScale& scale) {
  psd::VersionedDescriptor vd;
  vd.descriptor = psd::Descriptor(psd::UnicodeString{}, psd::Id("null"));
  vd.descriptor.with("pixelLength", psd::Value{psd::Value::Double{scale.pixel_length}});
  vd.descriptor.with("logicalLength", psd::Value{psd::Value::Double{scale.logical_length}});
  vd.descriptor.with(
      "logicalUnits",
      psd::Value{psd::Value::Text{psd::UnicodeString{psd::utf16_units(scale.units)}}});
  Bytes out = vd.to_bytes();
  // Pads the resource data to an even length.
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

}  // namespace corvanthel_io::annotations_map
