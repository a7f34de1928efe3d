#include "corvanthel_text/cjk.hpp"

#include <cstdlib>

#include "corvanthel_base/utf8.hpp"

namespace corvanthel_text::cjk {

namespace {

struct Range {
  char32_t lo, hi;
};

template <std::size_t N>
bool in(const Range (&ranges)[N], char32_t c) {
  for (const Range& r : ranges)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

constexpr Range kHangul[] = {
    {0x1100, 0x11FF}, {0x3130, 0x318F}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF}, {0xFFA0, 0xFFDC}};
constexpr Range kKana[] = {
    {0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0xFF65, 0xFF9F}, {0x1B000, 0x1B16F}};
constexpr Range kBopomofo[] = {{0x3100, 0x312F}, {0x31A0, 0x31BF}};
constexpr Range kHan[] = {{0x2E80, 0x2FDF}, {0x3000, 0x303F}, {0x3190, 0x319F}, {0x31C0, 0x31EF},
                          {0x3200, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF},
                          {0xFE30, 0xFE4F}, {0xFF00, 0xFF64}, {0xFFE0, 0xFFEF}, {0x20000, 0x3FFFF}};

constexpr ScriptOrder kSimplified = {CjkScript::SimplifiedChinese, CjkScript::TraditionalChinese,
                                     CjkScript::Japanese, CjkScript::Korean};
constexpr ScriptOrder kTraditional = {CjkScript::TraditionalChinese, CjkScript::SimplifiedChinese,
                                      CjkScript::Japanese, CjkScript::Korean};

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
  if (dir + 12 > d.size()) return false;
  const std::size_t tables = be16(d, dir + 4);
  std::optional<std::size_t> name_at;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t rec = dir + 12 + 16 * i;
    if (rec + 16 > d.size()) return false;
    if (d[rec] == 'n' && d[rec + 1] == 'a' && d[rec + 2] == 'm' && d[rec + 3] == 'e')
      name_at = be32(d, rec + 8);
  }
  if (!name_at || *name_at + 6 > d.size()) return false;
  const std::size_t base = *name_at;
  const std::size_t count = be16(d, base + 2);
  const std::size_t strings = base + be16(d, base + 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t rec = base + 6 + 12 * i;
    if (rec + 12 > d.size()) break;
    if (be16(d, rec + 6) != name_id) continue;
    const std::uint32_t platform = be16(d, rec);
    const std::size_t len = be16(d, rec + 8);
    const std::size_t off = strings + be16(d, rec + 10);
    if (off + len > d.size()) continue;
    std::string text;
    if (platform == 0 || platform == 3) {
      for (std::size_t k = 0; k + 1 < len; k += 2) {
        char32_t cu = be16(d, off + k);
        if (cu >= 0xD800 && cu < 0xDC00 && k + 3 < len) {
          const char32_t lo = be16(d, off + k + 2);
          if (lo >= 0xDC00 && lo < 0xE000) {
            cu = 0x10000 + ((cu - 0xD800) << 10) + (lo - 0xDC00);
            k += 2;
          } else {
            cu = 0xFFFD;
          }
        } else if (cu >= 0xD800 && cu < 0xE000) {
          cu = 0xFFFD;
        }
        corvanthel_base::append_utf8(text, cu);
      }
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
  if (trimmed.empty() || trimmed == "C" || trimmed == "POSIX" || trimmed.starts_with("C."))
    return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

CjkClass classify(char32_t c) {
  if (in(kHangul, c)) return CjkClass::Hangul;
  if (in(kKana, c)) return CjkClass::Kana;
  if (in(kBopomofo, c)) return CjkClass::Bopomofo;
  if (in(kHan, c)) return CjkClass::Han;
  return CjkClass::None;
}

ScriptOrder script_order(std::optional<std::string_view> locale) {
  std::string text(locale.value_or("").substr(0, locale.value_or("").find_first_of("@.")));
  for (char& c : text) {
    if (c == '_')
      c = '-';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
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
      for (std::size_t i = 1; i < parts.size(); ++i)
        for (std::string_view t : tags)
          if (parts[i] == t) return true;
      return false;
    };
    if (has({"cn", "sg", "hans"})) return kSimplified;
    if (has({"tw", "hk", "mo", "hant"})) return kTraditional;
    return lang == "yue" ? kTraditional : kSimplified;
  }
  return kSimplified;
}

std::optional<std::string> detect_locale(const EnvReader& env) {
  if (auto v = locale_var(env, "CORVANTHEL_LOCALE")) return v;
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
    if (auto v = locale_var(env, name)) return v->substr(0, v->find(':'));
  return std::nullopt;
}

const std::optional<std::string>& ui_locale() {
  static const std::optional<std::string> LOCALE =
      detect_locale([](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
      });
  return LOCALE;
}

namespace {
constexpr std::string_view kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
}  // namespace

std::vector<FontFile> font_files(CjkScript script) {
  switch (script) {
    case CjkScript::Japanese: return {{std::string(kNotoCjk), "Noto Sans CJK JP"}};
    case CjkScript::SimplifiedChinese: return {{std::string(kNotoCjk), "Noto Sans CJK SC"}};
    case CjkScript::TraditionalChinese: return {{std::string(kNotoCjk), "Noto Sans CJK TC"}};
    case CjkScript::Korean: return {{std::string(kNotoCjk), "Noto Sans CJK KR"}};
  }
  return {};
}

std::vector<FontFile> last_resort_files() {
  return {{"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", {}}};
}

std::uint32_t face_index_for_family(std::span<const std::uint8_t> d, std::string_view family) {
  if (family.empty() || d.size() < 12) return 0;
  if (!(d[0] == 't' && d[1] == 't' && d[2] == 'c' && d[3] == 'f')) return 0;
  std::uint64_t count = be32(d, 8);
  if (d.size() < 12 + 4 * count) count = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t dir = be32(d, 12 + 4 * i);
    if (face_has_family(d, dir, 16, family) || face_has_family(d, dir, 1, family)) return i;
  }
  return 0;
}

}  // namespace corvanthel_text::cjk
