/*
 * Sorts characters into CJK classes, turns a locale into an order of preference among the four
 * regional scripts, and names the font files for each. The locale comes from environment variables
 * or from the macOS preferences, whose binary property list is parsed here, and `ui_locale` keeps
 * the first answer for the life of the process. A font collection holds several faces, so
 * `face_index_for_family` reads its name tables to find the wanted one. Malformed file data ends
 * in an empty result or face 0.
 */
#include "corvanthel_text/cjk.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "corvanthel_base/utf8.hpp"

namespace corvanthel_text::cjk {

namespace {

// Both ends belong to the range.
struct Range {
  char32_t lo, hi;
};

template <std::size_t N>
bool in(const Range (&ranges)[N], char32_t c) {
  for (const Range& r : ranges)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

// The tables do not overlap, so the order in which `classify` asks them does not affect its
// answer; a new range must keep this true. The halfwidth and fullwidth block is split among them:
// U+FF65 to U+FF9F is kana, U+FFA0 to U+FFDC is Hangul, and the Han table takes the parts on
// either side.
constexpr Range kHangul[] = {
    {0x1100, 0x11FF}, {0x3130, 0x318F}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF}, {0xFFA0, 0xFFDC}};
constexpr Range kKana[] = {
    {0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0xFF65, 0xFF9F}, {0x1B000, 0x1B16F}};
constexpr Range kBopomofo[] = {{0x3100, 0x312F}, {0x31A0, 0x31BF}};
// Wider than the ideographs: CJK punctuation, enclosed and compatibility forms and fullwidth Latin
// count as Han too, so U+3001 and U+FF21 both land here.
constexpr Range kHan[] = {{0x2E80, 0x2FDF}, {0x3000, 0x303F}, {0x3190, 0x319F}, {0x31C0, 0x31EF},
                          {0x3200, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF},
                          {0xFE30, 0xFE4F}, {0xFF00, 0xFF64}, {0xFFE0, 0xFFEF}, {0x20000, 0x3FFFF}};

constexpr ScriptOrder kSimplified = {CjkScript::SimplifiedChinese, CjkScript::TraditionalChinese,
                                     CjkScript::Japanese, CjkScript::Korean};
constexpr ScriptOrder kTraditional = {CjkScript::TraditionalChinese, CjkScript::SimplifiedChinese,
                                      CjkScript::Japanese, CjkScript::Korean};

// Reads without a bounds check, so the caller must first make sure that both bytes exist. The high
// byte comes first: 0x01 0x02 gives 258.
std::uint32_t be16(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t(d[at]) << 8 | d[at + 1];
}
std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
  return be16(d, at) << 16 | be16(d, at + 2);
}

// Whether the face whose table directory starts at `dir` has a name record with `name_id`
// equal to `family`.
bool face_has_family(std::span<const std::uint8_t> d, std::size_t dir, std::uint32_t name_id,
                     std::string_view family) {
  // A table directory is a 12-byte header, with the table count at byte 4, followed by 16-byte
  // records.
  if (dir + 12 > d.size()) return false;
  const std::size_t tables = be16(d, dir + 4);
  std::optional<std::size_t> name_at;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t rec = dir + 12 + 16 * i;
    if (rec + 16 > d.size()) return false;
    // The offset in a table record counts from the start of the file, even inside a collection, so
    // `dir` is not added to it.
    if (d[rec] == 'n' && d[rec + 1] == 'a' && d[rec + 2] == 'm' && d[rec + 3] == 'e')
      name_at = be32(d, rec + 8);
  }
  if (!name_at || *name_at + 6 > d.size()) return false;
  const std::size_t base = *name_at;
  const std::size_t count = be16(d, base + 2);
  // String offsets in the name records are relative to this storage area, not to the table's
  // start.
  const std::size_t strings = base + be16(d, base + 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t rec = base + 6 + 12 * i;
    if (rec + 12 > d.size()) break;
    if (be16(d, rec + 6) != name_id) continue;
    const std::uint32_t platform = be16(d, rec);
    const std::size_t len = be16(d, rec + 8);
    const std::size_t off = strings + be16(d, rec + 10);
    // A record pointing outside the data is skipped, and later ones can still match; a record that
    // is itself cut off ends the loop, since those after it lie further on.
    if (off + len > d.size()) continue;
    std::string text;
    // Unicode (0) and Windows (3) names are stored as big-endian UTF-16. For other platforms each
    // byte is taken as one code point, which is exact for ASCII names.
    if (platform == 0 || platform == 3) {
      text = corvanthel_base::utf16be_lossy(d.subspan(off, len));
    } else {
      for (std::size_t k = 0; k < len; ++k) corvanthel_base::append_utf8(text, d[off + k]);
    }
    if (text == family) return true;
  }
  return false;
}

std::optional<std::string> locale_var(const EnvReader& env, std::string_view name) {
  const std::optional<std::string> value = env(name);
  if (!value || !corvanthel_base::is_valid_utf8(*value)) return std::nullopt;
  const std::string_view trimmed = corvanthel_base::trim_unicode_whitespace(*value);
  // The C and POSIX locales say nothing about a language, so they count as unset and the next
  // source gets its turn; "C.UTF-8" is caught by the prefix test.
  if (trimmed.empty() || trimmed == "C" || trimmed == "POSIX" || trimmed.starts_with("C."))
    return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

CjkClass classify(char32_t c) {
  // No range above begins before the Hangul Jamo: Latin, Greek, Cyrillic and the other scripts
  // of most texts are answered without a look at the tables.
  if (c < 0x1100) return CjkClass::None;
  if (in(kHangul, c)) return CjkClass::Hangul;
  if (in(kKana, c)) return CjkClass::Kana;
  if (in(kBopomofo, c)) return CjkClass::Bopomofo;
  if (in(kHan, c)) return CjkClass::Han;
  return CjkClass::None;
}

ScriptOrder script_order(std::optional<std::string_view> locale) {
  // Cuts off the encoding and modifier, so "zh_TW.UTF-8" becomes "zh_TW" here and "zh-tw" after
  // the loop. No locale gives an empty text, which ends in the simplified order.
  std::string text(locale.value_or("").substr(0, locale.value_or("").find_first_of("@.")));
  for (char& c : text) {
    if (c == '_')
      c = '-';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  // The parts are views into `text`, which must not change from here on.
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  while (true) {
    const std::size_t dash = rest.find('-');
    parts.push_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  const std::string_view lang = parts.front();
  if (lang == "ja")
    return {CjkScript::Japanese, CjkScript::SimplifiedChinese, CjkScript::TraditionalChinese,
            CjkScript::Korean};
  if (lang == "ko")
    return {CjkScript::Korean, CjkScript::TraditionalChinese, CjkScript::SimplifiedChinese,
            CjkScript::Japanese};
  if (lang == "zh" || lang == "yue") {
    auto has = [&](std::initializer_list<std::string_view> tags) {
      // Starts at 1 because part 0 is the language itself.
      for (std::size_t i = 1; i < parts.size(); ++i)
        for (std::string_view t : tags)
          if (parts[i] == t) return true;
      return false;
    };
    // Simplified tags are tested first, so "zh-Hans-HK" stays simplified despite its region.
    // Without a deciding tag, "yue" gets the traditional order and "zh" the simplified one.
    if (has({"cn", "sg", "hans"})) return kSimplified;
    if (has({"tw", "hk", "mo", "hant"})) return kTraditional;
    return lang == "yue" ? kTraditional : kSimplified;
  }
  return kSimplified;
}

namespace {

// The first preferred language of the global preferences file below HOME.
std::optional<std::string> preferences_language(const EnvReader& env) {
  const std::optional<std::string> home = env("HOME");
  if (!home) return std::nullopt;
  const std::filesystem::path file =
      std::filesystem::path(*home) / "Library/Preferences/.GlobalPreferences.plist";
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  // Should the file shrink before the read, the read fails and there is no answer.
  if (ec || size > kMaxPreferencesBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    return std::nullopt;
  return bplist_first_language(bytes);
}

// Reads the binary property list layout: trailer, offset table and object headers, with every
// offset and count checked against the data.
class Bplist {
 public:
  explicit Bplist(std::span<const std::uint8_t> d) : d_(d) {}

  bool open() {
    // 40 bytes are the 8-byte signature plus the 32-byte trailer, so the trailer reads below stay
    // inside the data.
    if (d_.size() < 40 || std::string_view(reinterpret_cast<const char*>(d_.data()), 8) !=
                              std::string_view("bplist00"))
      return false;
    const std::size_t t = d_.size() - 32;
    offset_size_ = d_[t + 6];
    ref_size_ = d_[t + 7];
    count_ = uint(t + 8, 8);
    top_ = uint(t + 16, 8);
    table_ = uint(t + 24, 8);
    // Widths of 1 to 8 bytes fit the 64-bit result of `uint` and rule out a division by zero in
    // `header`. Every object takes at least one byte, so a count above the file size cannot be
    // real. The table's position is checked at each lookup instead.
    return offset_size_ >= 1 && offset_size_ <= 8 && ref_size_ >= 1 && ref_size_ <= 8 &&
           count_ <= d_.size();
  }

  struct Header {
    std::uint8_t kind = 0;
    std::uint64_t count = 0;
    std::size_t payload = 0;
  };

  // Follows an object number through the offset table to its marker byte. The count it returns is
  // not checked against the data; callers must bound it before using it.
  std::optional<Header> header(std::uint64_t ref) const {
    if (ref >= count_) return std::nullopt;
    const std::uint64_t span = ref * offset_size_;
    if (span / offset_size_ != ref) return std::nullopt;
    const std::uint64_t entry = table_ + span;
    // A sum smaller than `table_` means that the 64-bit addition wrapped around.
    if (entry < table_ || !inside(entry, offset_size_)) return std::nullopt;
    const std::uint64_t at = uint(static_cast<std::size_t>(entry), offset_size_);
    if (at >= d_.size()) return std::nullopt;
    Header h;
    const std::uint8_t marker = d_[at];
    h.kind = marker >> 4;
    h.count = marker & 15;
    h.payload = static_cast<std::size_t>(at) + 1;
    const bool counted = h.kind == 5 || h.kind == 6 || h.kind == 10 || h.kind == 13;
    // A low nibble of 15 means that the real count follows as an integer object. The bytes 0x5F
    // 0x10 0x14 give kind 5, a one-byte integer and a count of 20, with the payload starting three
    // bytes after the marker's position.
    if (counted && h.count == 15) {
      if (!inside(h.payload, 1)) return std::nullopt;
      const std::uint8_t int_marker = d_[h.payload];
      if (int_marker < 0x10 || int_marker > 0x1F) return std::nullopt;
      const unsigned n = int_marker & 15;
      if (n > 3) return std::nullopt;  // wider than 8 bytes
      const std::size_t len = std::size_t{1} << n;
      if (!inside(h.payload + 1, len)) return std::nullopt;
      h.count = uint(h.payload + 1, len);
      h.payload += 1 + len;
    }
    return h;
  }

  std::optional<std::string> string(std::uint64_t ref) const {
    const std::optional<Header> h = header(ref);
    if (!h) return std::nullopt;
    if (h->kind == 5) {
      if (!inside(h->payload, h->count)) return std::nullopt;
      return corvanthel_base::utf8_lossy(
          std::string_view(reinterpret_cast<const char*>(d_.data()) + h->payload,
                           static_cast<std::size_t>(h->count)));
    }
    if (h->kind == 6) {
      // Here the count is in 16-bit units. Comparing it with the file size first keeps the
      // doubling from wrapping.
      if (h->count > d_.size() || !inside(h->payload, 2 * h->count)) return std::nullopt;
      return corvanthel_base::utf16be_lossy(d_.subspan(h->payload, 2 * h->count));
    }
    return std::nullopt;
  }

  std::optional<std::uint64_t> ref_at(std::size_t at) const {
    if (!inside(at, ref_size_)) return std::nullopt;
    return uint(at, ref_size_);
  }

  std::uint64_t top() const { return top_; }
  std::size_t ref_size() const { return ref_size_; }

 private:
  bool inside(std::uint64_t at, std::uint64_t len) const {
    // Subtracting after the first test avoids the overflow that `at + len` could have.
    return at <= d_.size() && len <= d_.size() - at;
  }
  std::uint64_t uint(std::size_t at, std::size_t len) const {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < len; ++i) v = v << 8 | d_[at + i];
    return v;
  }

  std::span<const std::uint8_t> d_;
  std::size_t offset_size_ = 0;
  std::size_t ref_size_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t top_ = 0;
  std::uint64_t table_ = 0;
};

}  // namespace

std::optional<std::string> bplist_first_language(std::span<const std::uint8_t> bytes) {
  Bplist p(bytes);
  if (!p.open()) return std::nullopt;
  const auto top = p.header(p.top());
  // Kind 13 is a dictionary and kind 10, below, an array.
  if (!top || top->kind != 13) return std::nullopt;
  const std::size_t rs = p.ref_size();
  if (top->count > bytes.size()) return std::nullopt;
  for (std::uint64_t j = 0; j < top->count; ++j) {
    const auto key_ref = p.ref_at(top->payload + static_cast<std::size_t>(j) * rs);
    if (!key_ref) return std::nullopt;
    const std::optional<std::string> key = p.string(*key_ref);
    if (!key || *key != "AppleLanguages") continue;
    // A dictionary stores all its key references first and then all its values. With 3 entries,
    // one-byte references and the payload at 100, entry 1 has its key at 101 and its value at 104.
    const auto value_ref = p.ref_at(top->payload + static_cast<std::size_t>(top->count + j) * rs);
    if (!value_ref) return std::nullopt;
    const auto array = p.header(*value_ref);
    if (!array || array->kind != 10 || array->count < 1) return std::nullopt;
    const auto first = p.ref_at(array->payload);
    if (!first) return std::nullopt;
    std::optional<std::string> language = p.string(*first);
    if (!language || language->empty()) return std::nullopt;
    return language;
  }
  return std::nullopt;
}

std::optional<std::string> detect_locale(const EnvReader& env) {
  // The application's own variable overrides the system preferences, and these override the usual
  // locale variables. Only the latter are cut at a colon, because LANGUAGE may hold a list:
  // "de:en" gives "de".
  if (auto v = locale_var(env, "CORVANTHEL_LOCALE")) return v;
  if (auto v = preferences_language(env)) return v;
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
    if (auto v = locale_var(env, name)) return v->substr(0, v->find(':'));
  return std::nullopt;
}

const std::optional<std::string>& ui_locale() {
  // Initialised once, even with several threads calling, so later changes to the environment or
  // preferences are not seen.
  static const std::optional<std::string> LOCALE =
      detect_locale([](std::string_view name) -> std::optional<std::string> {
        // `getenv` needs a terminated string, which a view does not promise, hence the copy.
        const char* v = std::getenv(std::string(name).c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
      });
  return LOCALE;
}

namespace {
constexpr std::string_view kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
}  // namespace

std::vector<FontFile> font_files(CjkScript script) {
  // All four scripts share one collection file; the family name alone tells their faces apart.
  switch (script) {
    case CjkScript::Japanese: return {{std::string(kNotoCjk), "Noto Sans CJK JP"}};
    case CjkScript::SimplifiedChinese: return {{std::string(kNotoCjk), "Noto Sans CJK SC"}};
    case CjkScript::TraditionalChinese: return {{std::string(kNotoCjk), "Noto Sans CJK TC"}};
    case CjkScript::Korean: return {{std::string(kNotoCjk), "Noto Sans CJK KR"}};
  }
  return {};
}

// Tries the fixed system path first, then searches the downloaded font assets one directory level
// below each root. An unreadable root or asset is passed over, and the first regular file found
// wins.
std::optional<std::string> mac_pingfang() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path fixed = "/System/Library/Fonts/PingFang.ttc";
  if (fs::is_regular_file(fixed, ec)) return fixed.string();
  for (const char* root : {"/System/Library/AssetsV2",
                           "/System/Library/AssetsV2/PreinstalledAssetsV2/InstallWithOs"}) {
    fs::directory_iterator it(root, ec);
    if (ec) continue;
    std::size_t seen = 0;
    // The caps of 512 and 4096 entries bound the time spent in very large directories.
    for (; it != fs::directory_iterator() && seen < 512; it.increment(ec)) {
      if (ec) break;
      ++seen;
      const std::string name = corvanthel_base::utf8_lossy(it->path().filename().string());
      if (!name.starts_with("com_apple_MobileAsset_Font")) continue;
      // Errors inside an asset have their own code, so they do not end the walk over the root.
      std::error_code inner_ec;
      fs::directory_iterator asset(it->path(), inner_ec);
      if (inner_ec) continue;
      std::size_t entries = 0;
      for (; asset != fs::directory_iterator() && entries < 4096; asset.increment(inner_ec)) {
        if (inner_ec) break;
        ++entries;
        const fs::path candidate = asset->path() / "AssetData/PingFang.ttc";
        std::error_code file_ec;
        if (fs::is_regular_file(candidate, file_ec)) return candidate.string();
      }
    }
  }
  return std::nullopt;
}

std::vector<FontFile> last_resort_files() {
  return {{"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", {}}};
}

// Gives 0 for a plain font file, an empty family or a damaged header, and also when no face
// matches, so 0 does not prove a match.
std::uint32_t face_index_for_family(std::span<const std::uint8_t> d, std::string_view family) {
  if (family.empty() || d.size() < 12) return 0;
  if (!(d[0] == 't' && d[1] == 't' && d[2] == 'c' && d[3] == 'f')) return 0;
  std::uint64_t count = be32(d, 8);
  // The whole offset array must fit before any entry is read; the 64-bit count keeps the product
  // from overflowing.
  if (d.size() < 12 + 4 * count) count = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t dir = be32(d, 12 + 4 * i);
    // Name 16 is the typographic family and name 1 the older family name, so a face matches by
    // either.
    if (face_has_family(d, dir, 16, family) || face_has_family(d, dir, 1, family)) return i;
  }
  return 0;
}

}  // namespace corvanthel_text::cjk
