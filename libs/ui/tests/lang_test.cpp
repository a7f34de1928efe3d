/*
 * Checks the table of interface languages and the ways a language is chosen from it: by locale
 * tag, by environment variables and by the user's preference. Each way builds on the one before,
 * since detection matches tags and an automatic preference falls back to detection. Detection
 * itself is tested with a made-up environment passed in as a lookup function. The system's
 * language is kept for the life of a process, so the test of the automatic preference needs a new
 * process for each environment.
 */
#include "corvanthel_ui/lang.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace corvanthel_ui::i18n {
namespace lang_test {
namespace {

// The order is part of what is checked, because a language is also identified by its index in the
// table.
TEST(Languages, TableInOrder) {
  struct Row {
    std::string_view code, native;
    bool counts_one;
  };
  // The flag tells whether the language has a separate form for one. Where it does, 1 picks form 0
  // while 0 and 2 pick form 1; where it does not, as in Japanese, all three pick form 0.
  const Row rows[] = {
      {"en", "English", true},        {"ja", "日本語", false},
      {"de", "Deutsch", true},        {"es", "Español", true},
      {"fr", "Français", true},       {"it", "Italiano", true},
      {"ko", "한국어", false},        {"pt-br", "Português (Brasil)", true},
      {"zh-cn", "简体中文", false},   {"zh-hk", "繁體中文", false},
      {"cs", "Česky", true},          {"el", "Ελληνικά", true},
      {"ar", "العربية", true},        {"pt", "Português", true},
      {"uk", "Українська", true},     {"he", "עברית", true},
      {"hr", "Hrvatski", true},       {"ro", "Română", true},
      {"nl", "Nederlands", true},     {"sv", "Svenska", true},
      {"da", "Dansk", true},          {"fi", "Suomi", true},
      {"sl", "Slovenščina", true},    {"tr", "Türkçe", true},
      {"pl", "Polski", true},         {"id", "Bahasa Indonesia", false},
      {"th", "ภาษาไทย", false},       {"hu", "Magyar", true},
      {"sk", "Slovenčina", true},     {"vi", "Tiếng Việt", false},
      {"bg", "Български език", true}, {"sr", "Српски језик", true},
      {"sq", "Shqip", true},          {"ta", "தமிழ்", true},
      {"bo", "བོད་ཡིག", false},         {"ca", "Català", true},
      {"no", "Norsk", true},          {"et", "Eesti", true},
      {"lt", "Lietuvių", true},
  };
  // This has to stop the test on a mismatch, since the loop below indexes the rows by the table's
  // size.
  ASSERT_EQ(std::size(rows), LANGUAGES.size());
  for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
    SCOPED_TRACE(rows[i].code);
    EXPECT_EQ(LANGUAGES[i].code, rows[i].code);
    EXPECT_EQ(LANGUAGES[i].native_name, rows[i].native);
    EXPECT_EQ(LANGUAGES[i].plural(1), 0u);
    EXPECT_EQ(LANGUAGES[i].plural(2), rows[i].counts_one ? 1u : 0u);
    EXPECT_EQ(LANGUAGES[i].plural(0), rows[i].counts_one ? 1u : 0u);
    EXPECT_EQ(Lang::at(i).index(), i);
  }
}

TEST(Languages, FromTag) {
  // An encoding after "." and a variant after "@" do not take part in the match, and an unknown
  // region falls back to the bare language, so "en-GB" gives "en". Chinese has no bare entry, so
  // "zh_TW" matches nothing. "C" and "POSIX" mean English, but "c-x" does not.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"pt_BR.UTF-8", "pt-br"}, {"pt_PT", "pt"},         {"C", "en"},
      {"posix", "en"},          {"C.UTF-8", "en"},       {"POSIX@euro", "en"},
      {"en-GB", "en"},          {"zh_CN", "zh-cn"},      {"zh_HK.UTF-8", "zh-hk"},
      {"de_DE@euro", "de"},     {"zh_TW", std::nullopt}, {"", std::nullopt},
      {"--_", std::nullopt},    {"xx", std::nullopt},    {"sr_RS_latin", "sr"},
      {"c-x", std::nullopt},
  };
  for (const auto& [tag, code] : cases) {
    SCOPED_TRACE(tag);
    const auto lang = lang_from_tag(tag);
    // Stopping here keeps the dereference of the expected code below from reaching an empty
    // optional.
    ASSERT_EQ(lang.has_value(), code.has_value());
    if (lang) {
      EXPECT_EQ(lang->code(), *code);
    }
  }
}

TEST(Languages, DetectionPerEnvironment) {
  using Env = std::map<std::string, std::string>;
  // An empty LC_ALL is passed over like an unset one. In the list " xx : zh_TW:nl_NL:de" the first
  // two entries match nothing, "nl_NL" gives "nl", and "de" is not reached.
  const std::pair<Env, std::string_view> cases[] = {
      {{{"LC_ALL", "pt_BR.UTF-8"}, {"LANG", "de_DE"}}, "pt-br"},
      // C decides at once, before LANG and the preferred list.
      {{{"LC_ALL", "c.utf8"}, {"LANG", "de_DE"}, {"LANGUAGE", "fr"}}, "en"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP"}}, "ja"},
      // A variable that matches nothing does not stop the search.
      {{{"LC_ALL", "xx_YY"}, {"LANG", "ko_KR.UTF-8"}}, "ko"},
      {{{"LC_ALL", "\xff\xfe"}, {"LANG", "it_IT"}}, "it"},
      // The preferred list is read in order; unknown languages are passed over.
      {{{"LANGUAGE", " xx : zh_TW:nl_NL:de"}}, "nl"},
      {{{"LANGUAGE", "::"}}, "en"},
      {{}, "en"},
  };
  for (const auto& [env, code] : cases) {
    SCOPED_TRACE(code);
    // The lookup reads the case's map instead of the process environment, and returns nullopt for
    // an absent name so that unset and empty stay distinct.
    const Lang lang = detect_system_lang([&](std::string_view name) -> std::optional<std::string> {
      const auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(lang.code(), code);
  }
}

TEST(Languages, FromPreference) {
  // Preferences are matched without regard to case.
  EXPECT_EQ(Lang::from_pref("DE").code(), "de");
  EXPECT_EQ(Lang::from_pref("pt-BR").code(), "pt-br");
  EXPECT_EQ(Lang::from_pref("zh-CN").code(), "zh-cn");
  // An unknown preference follows the system's language, not plain English, just as "auto" and an
  // empty one do.
  for (const std::string_view pref : {"auto", "", "klingon"})
    EXPECT_EQ(Lang::from_pref(pref), system_lang()) << pref;
  EXPECT_EQ(system_lang(), system_lang());
}

// "auto" is the language the environment names, English where it names none of the table's; a
// process of its own for each environment, as the system's language is detected once.
TEST(Languages, AutomaticPreferenceFollowsTheEnvironment) {
  // Each case runs in a new process of the test executable, where nothing detected it yet.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // In this style the child runs the test executable afresh instead of only forking, so it does
  // not inherit a language the parent has already detected.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* lang;
    std::string_view code;
  };
  const Case cases[] = {{"en_US.UTF-8", "en"},
                        {"de_DE.UTF-8", "de"},
                        {"zh_CN.UTF-8", "zh-cn"},
                        {"xx_YY", "en"},
                        {"C.UTF-8", "en"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    // The child first clears the variables that could compete with LANG, then reports through its
    // exit code whether both "auto" and the empty preference gave the expected language.
    // std::_Exit ends it without running destructors or exit handlers. The parent's own
    // environment is untouched.
    EXPECT_EXIT(
        {
          for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) ::unsetenv(name);
          ::setenv("LANG", c.lang, 1);
          const bool same =
              Lang::from_pref("auto").code() == c.code && Lang::from_pref("").code() == c.code;
          std::_Exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
  // The flag is global to the test program, so it is put back for the tests that run later.
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace lang_test
}  // namespace corvanthel_ui::i18n
