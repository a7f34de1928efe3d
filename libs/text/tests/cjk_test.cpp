#include "corvanthel_text/cjk.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

namespace corvanthel_text::cjk {
namespace {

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
  EXPECT_EQ(face_index_for_family(std::vector<std::uint8_t>(8, 0), "Noto Sans CJK KR"), 0u);
  const std::vector<std::uint8_t> single = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(face_index_for_family(single, "Noto Sans CJK KR"), 0u);
  std::ifstream file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", std::ios::binary);
  if (!file) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  const std::vector<std::uint8_t> ttc(std::istreambuf_iterator<char>(file), {});
  EXPECT_EQ(face_index_for_family(ttc, "Noto Sans CJK JP"), 0u);
  EXPECT_EQ(face_index_for_family(ttc, "Noto Sans CJK KR"), 1u);
  EXPECT_EQ(face_index_for_family(ttc, "Noto Sans CJK SC"), 2u);
  EXPECT_EQ(face_index_for_family(ttc, "Noto Sans CJK TC"), 3u);
  EXPECT_EQ(face_index_for_family(ttc, "No Such Family"), 0u);
  EXPECT_EQ(face_index_for_family(ttc, ""), 0u);
}

}  // namespace
}  // namespace corvanthel_text::cjk
