/*
 * Looks up facts about a format in the record table, and finds a file's format from its bytes or
 * its name. The lookups by `Format` fall back to "?", empty capabilities or false when
 * `find_record` returns null. `detect` returns the first record whose test accepts the bytes; the
 * AVIF and HEIF tests call back into the ftyp helpers here.
 */
#include "corvanthel_codecs/format.hpp"

#include "format_record.hpp"

#include <algorithm>
#include <string>

namespace corvanthel_codecs {

std::string_view variant_name(Format f) {
  const FormatRecord* r = find_record(f);
  return r ? r->variant_name : std::string_view("?");
}
std::string_view name(Format f) {
  const FormatRecord* r = find_record(f);
  return r ? r->display_name : std::string_view("?");
}

namespace format {

namespace {

using S = std::span<const std::uint8_t>;

// The brands of an ftyp box: the major brand first, then the compatible brands.
template <typename F>
bool any_brand(S b, F&& pred, bool major_only) {
  const std::uint32_t box = (std::uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  // A stated size below 12, 0 and 1 included, leaves just the major brand. A size of 30 is cut to
  // 28, so compatible brands are read at 16, 20 and 24. Callers must pass at least 12 bytes.
  std::size_t end =
      box < 12 ? 12 : std::min<std::size_t>({std::size_t{box}, b.size(), std::size_t{64}});
  end -= end % 4;
  if (end >= 12 && pred(b.subspan(8, 4))) return true;
  if (major_only) return false;
  // Bytes 12 to 15 hold the minor version, not a brand.
  for (std::size_t at = 16; at + 4 <= end; at += 4)
    if (pred(b.subspan(at, 4))) return true;
  return false;
}

bool brand_is(S word, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::memcmp(word.data(), n, 4) == 0) return true;
  return false;
}

}  // namespace

bool is_avif_ftyp(S b) {
  return any_brand(
      b,
      [](S w) {
        return brand_is(w, {"avif", "avis"});
      },
      false);
}

bool is_heic_ftyp(S b) {
  return any_brand(
      b,
      [](S w) {
        return brand_is(w, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
      },
      false);
}

std::optional<Format> detect(S b) {
  if (b.size() < 3) return std::nullopt;
  // AVIF precedes HEIF in the table, so a file with both `mif1` and `avif` brands is Avif.
  for (const FormatRecord* r : format_records())
    if (r->detect(b)) return r->format;
  return std::nullopt;
}

std::optional<Format> from_extension(std::string_view file_name) {
  // Cutting at path separators too keeps a dot in a directory name from counting: "a.png/readme"
  // yields "readme".
  const std::size_t cut = file_name.find_last_of("./\\");
  std::string ext(cut == std::string_view::npos ? file_name : file_name.substr(cut + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Unused extension slots are empty; skipping them keeps "photo." from matching the first record.
  for (const FormatRecord* r : format_records())
    for (std::string_view e : r->extensions)
      if (!e.empty() && e == ext) return r->format;
  return std::nullopt;
}

FormatCaps caps(Format f) {
  const FormatRecord* r = find_record(f);
  return r ? r->caps : FormatCaps{};
}

bool scene_linear(Format f) {
  const FormatRecord* r = find_record(f);
  return r != nullptr && r->scene_linear;
}

}  // namespace format

}  // namespace corvanthel_codecs
