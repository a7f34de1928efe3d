/*
 * Turns a TIFF page's directory entries into a Metadata value and an ICC profile. Byte-string
 * entries pass one shared bounds check, text also a UTF-8 check, and an entry that fails is
 * treated as absent rather than as an error. The layered-document blocks of the first directory
 * come from a separate scan of the raw bytes, while other directories use their parsed entries.
 */
#include "codecs/tiff_meta.hpp"

#include "corvanthel_base/utf8.hpp"

#include <cmath>

namespace corvanthel_codecs::tiff {

namespace {

// These field types store one byte per value, so an entry's count is also its length in bytes.
bool is_byte_string(std::uint16_t t) { return t == 1 || t == 2 || t == 6 || t == 7; }

// The bytes of a byte-string entry inside the file; none otherwise.
std::optional<std::span<const std::uint8_t>> entry_bytes(const File& f, const IfdEntry* e) {
  if (!e || !is_byte_string(e->field_type)) return std::nullopt;
  // Subtracting from the length, instead of adding offset and count, keeps huge values from
  // wrapping. With length 100 and offset 90, a count of 10 passes and 11 fails.
  if (e->value_offset > f.length || e->count > f.length - e->value_offset) return std::nullopt;
  return f.data.subspan(static_cast<std::size_t>(e->value_offset),
                        static_cast<std::size_t>(e->count));
}

}  // namespace

std::optional<std::string> text_tag(const File& file, std::span<const IfdEntry> entries,
                                    std::uint16_t tag) {
  auto bytes = entry_bytes(file, find(entries, tag));
  if (!bytes || !corvanthel_base::is_valid_utf8(*bytes)) return std::nullopt;
  std::string s(bytes->begin(), bytes->end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  if (s.empty()) return std::nullopt;
  return s;
}

LayeredBlocks duruzuvaz_tags(std::span<const std::uint8_t> bytes) {
  const auto f = File::open(bytes);
  if (!f) return {};
  const std::uint64_t o = f->first_ifd;
  const unsigned count_size = f->big ? 8 : 2, entry_size = f->big ? 20 : 12;
  const auto n = f->read(o, count_size);
  if (!n) return {};
  // Entries past the first 4096 are ignored, so a huge count cannot drive the loop for long.
  const std::uint64_t count = std::min<std::uint64_t>(*n, 4096);
  const std::uint64_t start = o + count_size;
  LayeredBlocks out;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t c = start + i * entry_size;
    const auto tag = f->read(c, 2);
    if (!tag) return {};
    if (*tag != 34377 && *tag != 37724) continue;
    const auto type = f->read(c + 2, 2);
    if (!type) return {};
    if (!is_byte_string(static_cast<std::uint16_t>(*type))) continue;
    const auto len = f->read(c + 4, f->big ? 8u : 4u);
    if (!len) return {};
    // Up to 4 bytes (8 in BigTIFF) sit in the entry itself; otherwise this field holds their
    // offset. For a classic entry at 10, a length of 3 gives position 18, while a length of 100
    // reads the position from bytes 18 to 21.
    std::uint64_t at = c + (f->big ? 12 : 8);
    if (*len > (f->big ? 8u : 4u)) {
      const auto off = f->read(at, f->big ? 8 : 4);
      if (!off) return {};
      at = *off;
    }
    if (at > f->length || *len > f->length - at) return {};
    (*tag == 34377 ? out.image_resources : out.layer_data) = ByteRange{at, *len};
  }
  return out;
}

Metadata metadata(const File& file, const Ifd& ifd, std::optional<Bytes>& icc) {
  Metadata m;
  const auto& entries = ifd.entries;
  const IfdEntry* profile = find(entries, 34675);
  if (const auto b = entry_bytes(file, profile); b && !b->empty())
    icc = Bytes(b->begin(), b->end());
  else
    icc.reset();
  m.xmp = text_tag(file, entries, 700);
  const IfdEntry* unit_entry = find(entries, 296);
  // A missing or unreadable unit counts as 2, inches. Unit 3 is centimetres, so 100 per centimetre
  // becomes 254 dpi; other units leave the dpi unset.
  const std::uint64_t unit = (unit_entry ? file.uint(*unit_entry, 0) : std::nullopt).value_or(2);
  const auto x = file.tag_f64(entries, 282), y = file.tag_f64(entries, 283);
  if (x && y && std::isfinite(*x) && std::isfinite(*y) && *x > 0 && *y > 0) {
    if (unit == 2) m.dpi = Dpi{static_cast<float>(*x), static_cast<float>(*y)};
    if (unit == 3) m.dpi = Dpi{static_cast<float>(*x * 2.54), static_cast<float>(*y * 2.54)};
  }
  constexpr std::pair<std::uint16_t, const char*> texts[] = {
      {270, "Description"}, {271, "Make"},   {272, "Model"},      {305, "Software"},
      {306, "DateTime"},    {315, "Artist"}, {33432, "Copyright"}};
  for (const auto& [tag, key] : texts)
    if (auto t = text_tag(file, entries, tag)) m.text.push_back({key, std::move(*t)});
  const auto copy = [&](const ByteRange& r) {
    const auto s =
        file.data.subspan(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.length));
    return Bytes(s.begin(), s.end());
  };
  // The two paths differ on damage: the scan drops both blocks when one lies outside the file,
  // whereas the entry lookups fail separately.
  if (ifd.offset == file.first_ifd) {
    const LayeredBlocks blocks = duruzuvaz_tags(file.data);
    if (blocks.image_resources) m.image_resources = copy(*blocks.image_resources);
    if (blocks.layer_data) m.layer_data = copy(*blocks.layer_data);
  } else {
    if (const auto b = entry_bytes(file, find(entries, 34377)))
      m.image_resources = Bytes(b->begin(), b->end());
    if (const auto b = entry_bytes(file, find(entries, 37724)))
      m.layer_data = Bytes(b->begin(), b->end());
  }
  return m;
}

}  // namespace corvanthel_codecs::tiff
