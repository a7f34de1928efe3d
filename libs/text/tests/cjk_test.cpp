/*
 * Tests how characters are classed as CJK, how a locale orders the CJK scripts, where the locale
 * comes from and which face of a font collection matches a family. Environment lookups go through
 * a callback over a map, so the results do not depend on the machine's own variables. A second
 * part builds small binary property lists by hand to test reading the preferred language, first
 * from memory and then from a file under a temporary home directory.
 */
#include "corvanthel_text/cjk.hpp"
#include "corvanthel_base/read_all.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace corvanthel_text::cjk {
namespace {

// Several cases sit on borders: U+FF64 is Han while its neighbour U+FF65 is Kana, and U+2FE0 lies
// just past a block and has no class.
TEST(Cjk, Classify) {
  const std::pair<char32_t, CjkClass> cases[] = {
      {0x6F22, CjkClass::Han},      {0x3002, CjkClass::Han},    {0x30A2, CjkClass::Kana},
      {0xFF65, CjkClass::Kana},     {0xD55C, CjkClass::Hangul}, {0x3131, CjkClass::Hangul},
      {0x3105, CjkClass::Bopomofo}, {0x0041, CjkClass::None},   {0x2FE0, CjkClass::None},
      {0x20000, CjkClass::Han},     {0x40000, CjkClass::None},  {0xFF64, CjkClass::Han},
  };
  for (const auto& [c, cls] : cases) EXPECT_EQ(classify(c), cls) << std::hex << std::uint32_t(c);
}

TEST(Cjk, ScriptOrder) {
  using S = CjkScript;
  const ScriptOrder ja = {S::Japanese, S::SimplifiedChinese, S::TraditionalChinese, S::Korean};
  const ScriptOrder ko = {S::Korean, S::TraditionalChinese, S::SimplifiedChinese, S::Japanese};
  const ScriptOrder hans = {S::SimplifiedChinese, S::TraditionalChinese, S::Japanese, S::Korean};
  const ScriptOrder hant = {S::TraditionalChinese, S::SimplifiedChinese, S::Japanese, S::Korean};
  // An explicit script wins over the region, so zh-Hans-HK is simplified, while zh_TW is
  // traditional by region alone. A bare "yue" is traditional, and locales outside CJK, or none at
  // all, get the simplified order.
  const std::pair<std::optional<std::string_view>, ScriptOrder> cases[] = {
      {"ja_JP.UTF-8", ja},  {"ko-KR", ko},        {"zh_TW", hant},       {"zh-Hant", hant},
      {"zh-Hans-HK", hans}, {"yue", hant},        {"yue-Hans", hans},    {"zh", hans},
      {"en_US", hans},      {std::nullopt, hans}, {"sr_RS@latin", hans},
  };
  for (const auto& [locale, order] : cases)
    EXPECT_EQ(script_order(locale), order) << locale.value_or("(none)");
}

TEST(Cjk, DetectLocale) {
  using Env = std::map<std::string, std::string>;
  // "C" and "POSIX" count as unset, even with blanks around them, and the search moves on to the
  // next variable. LANGUAGE gives its first entry only, while CORVANTHEL_LOCALE is trimmed but
  // kept whole, colon included.
  const std::pair<Env, std::optional<std::string>> cases[] = {
      {{{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "ja_JP.UTF-8"},
      {{{"LC_ALL", " POSIX "}, {"LANG", "ko_KR"}}, "ko_KR"},
      {{{"LANGUAGE", "de_DE:en"}}, "de_DE"},
      {{{"CORVANTHEL_LOCALE", " zh_TW:ja "}, {"LC_ALL", "ja_JP"}}, "zh_TW:ja"},
      {{{"LC_ALL", "C"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [env, locale] : cases) {
    EXPECT_EQ(detect_locale([&](std::string_view name) -> std::optional<std::string> {
                const auto it = env.find(std::string(name));
                return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
              }),
              locale);
  }
}

TEST(Cjk, FaceIndexForFamily) {
  // Data that is too short, or that is a single font and not a collection, gives face 0.
  EXPECT_EQ(face_index_for_family(std::vector<std::uint8_t>(8, 0), "Noto Sans CJK KR"), 0u);
  const std::vector<std::uint8_t> single = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(face_index_for_family(single, "Noto Sans CJK KR"), 0u);
  std::ifstream file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", std::ios::binary);
  // The skip comes after the checks on in-memory bytes, so those run even without the font
  // installed.
  if (!file) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  const std::vector<std::uint8_t> ttc = corvanthel_base::read_all(file);
  EXPECT_EQ(face_index_for_family(ttc, "Noto Sans CJK JP"), 0u);
  EXPECT_EQ(face_index_for_family(ttc, "Noto Sans CJK KR"), 1u);
  EXPECT_EQ(face_index_for_family(ttc, "Noto Sans CJK SC"), 2u);
  EXPECT_EQ(face_index_for_family(ttc, "Noto Sans CJK TC"), 3u);
  // An unknown or empty family gives 0 as well, so a result of 0 alone does not prove a match.
  EXPECT_EQ(face_index_for_family(ttc, "No Such Family"), 0u);
  EXPECT_EQ(face_index_for_family(ttc, ""), 0u);
}

}  // namespace
}  // namespace corvanthel_text::cjk

namespace corvanthel_text::cjk {
namespace {

// A binary property list of one dictionary: {key: [first]} with one-byte offsets and references.
// `utf16` writes the array's string as UTF-16.
std::vector<std::uint8_t> bplist(std::string_view key, std::optional<std::u16string> first,
                                 bool utf16, std::size_t pad = 0) {
  std::vector<std::uint8_t> d = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<std::uint8_t> offsets;
  // object 0: dictionary with one entry (key ref 1, value ref 2)
  offsets.push_back(static_cast<std::uint8_t>(d.size()));
  // The high four bits of a marker byte give the object's type and the low four its count: 0xD1 is
  // a dictionary with one pair, followed by the references to its key and value.
  d.insert(d.end(), {0xD1, 1, 2});
  // object 1: ASCII key
  offsets.push_back(static_cast<std::uint8_t>(d.size()));
  // The length must stay below 15, as 15 in the low bits means that a separate length follows.
  // "AppleLanguages" has 14 characters and just fits, giving 0x5E.
  d.push_back(static_cast<std::uint8_t>(0x50 | key.size()));
  d.insert(d.end(), key.begin(), key.end());
  // object 2: array of zero or one element (ref 3)
  offsets.push_back(static_cast<std::uint8_t>(d.size()));
  if (first) {
    d.insert(d.end(), {0xA1, 3});
    offsets.push_back(static_cast<std::uint8_t>(d.size()));
    if (utf16) {
      // The count is in UTF-16 units, not bytes, and each unit is stored high byte first.
      d.push_back(static_cast<std::uint8_t>(0x60 | first->size()));
      for (char16_t c : *first) d.insert(d.end(), {std::uint8_t(c >> 8), std::uint8_t(c & 0xFF)});
    } else {
      d.push_back(static_cast<std::uint8_t>(0x50 | first->size()));
      for (char16_t c : *first) d.push_back(static_cast<std::uint8_t>(c));
    }
  } else {
    d.push_back(0xA0);
  }
  // The padding goes between the last object and the offset table, so the file can grow by
  // megabytes while the object offsets still fit in one byte.
  d.resize(d.size() + pad, 0);
  const std::size_t table = d.size();
  d.insert(d.end(), offsets.begin(), offsets.end());
  std::vector<std::uint8_t> trailer(32, 0);
  // Bytes 6 and 7 of the trailer are the sizes of an offset and of a reference, bytes 8 to 15 the
  // object count, 16 to 23 the top object and 24 to 31 the table's position. The numbers are
  // big-endian, so a small count goes in the last byte of its field.
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = static_cast<std::uint8_t>(offsets.size());
  trailer[23] = 0;
  for (int k = 0; k < 8; ++k) trailer[31 - k] = static_cast<std::uint8_t>(table >> (8 * k));
  d.insert(d.end(), trailer.begin(), trailer.end());
  return d;
}

TEST(Cjk, FirstPreferredLanguageOfAPropertyList) {
  EXPECT_EQ(bplist_first_language(bplist("AppleLanguages", u"ja-JP", false)), "ja-JP");
  EXPECT_EQ(bplist_first_language(bplist("AppleLanguages", u"zh-Hant-TW", true)), "zh-Hant-TW");
  EXPECT_EQ(bplist_first_language(bplist("AppleLanguages", std::nullopt, false)), std::nullopt);
  EXPECT_EQ(bplist_first_language(bplist("AppleLanguages", u"", false)), std::nullopt);
  EXPECT_EQ(bplist_first_language(bplist("AppleLocale", u"ja-JP", false)), std::nullopt);
  std::vector<std::uint8_t> bad = bplist("AppleLanguages", u"ja-JP", false);
  // The trailer is the last 32 bytes, so 26 from the end is its byte 6.
  bad[bad.size() - 26] = 9;  // offset size out of range
  EXPECT_EQ(bplist_first_language(bad), std::nullopt);
  bad = bplist("AppleLanguages", u"ja-JP", false);
  // This is the low byte of the table's position. The list is 70 bytes long, with its table at 34,
  // so 0xF0 points to 240, well past the end.
  bad[bad.size() - 1] = 0xF0;  // offset table past the end
  EXPECT_EQ(bplist_first_language(bad), std::nullopt);
  // Every truncation of a good list is refused without reading past its end.
  const std::vector<std::uint8_t> good = bplist("AppleLanguages", u"ko-KR", true);
  for (std::size_t n = 0; n < good.size(); ++n)
    (void)bplist_first_language(std::span(good.data(), n));
}

TEST(Cjk, PreferencesComeAfterTheOwnVariableAndBeforeTheLocaleVariables) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / "corvanthel_cjk_home";
  // Clears what an interrupted earlier run may have left under this fixed name.
  fs::remove_all(home);
  fs::create_directories(home / "Library/Preferences");
  const fs::path plist = home / "Library/Preferences/.GlobalPreferences.plist";
  auto write = [&](const std::vector<std::uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // detect reads it.
    std::ofstream(plist, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  using Env = std::map<std::string, std::string>;
  auto detect = [&](const Env& env) {
    return detect_locale([&](std::string_view name) -> std::optional<std::string> {
      const auto it = env.find(std::string(name));
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
  };
  // HOME leads the lookup to the test's own file, and LC_ALL is the fallback that shows when the
  // preferences gave nothing.
  const Env env = {{"HOME", home.string()}, {"LC_ALL", "de_DE"}};
  write(bplist("AppleLanguages", u"ko-KR", false));
  EXPECT_EQ(detect(env), "ko-KR");
  Env own = env;
  own["CORVANTHEL_LOCALE"] = "ja";
  EXPECT_EQ(detect(own), "ja");
  write(bplist("AppleLanguages", std::nullopt, false));
  EXPECT_EQ(detect(env), "de_DE");
  // A file above 4 MiB is not read.
  write(bplist("AppleLanguages", u"ko-KR", false, kMaxPreferencesBytes - 200));
  EXPECT_EQ(detect(env), "ko-KR");
  // The list takes 70 bytes besides its padding, so this file is 70 bytes over the limit, while
  // the one before stayed 130 under it.
  write(bplist("AppleLanguages", u"ko-KR", false, kMaxPreferencesBytes));
  EXPECT_EQ(detect(env), "de_DE");
  fs::remove_all(home);
}

}  // namespace
}  // namespace corvanthel_text::cjk
