#include "corvanthel_ui/i18n.hpp"

#include <gtest/gtest.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <fstream>
#include <iterator>
#include <map>

namespace corvanthel_ui::i18n {
namespace i18n_test {
namespace {

// A fixture catalog with the telling rows of the product catalogs and the malformed lines a
// parser must pass over.
constexpr std::string_view kGerman =
    "# Catalog: context<TAB>source<TAB>translation\r\n"
    "\tLayer\tEbene\r\n"
    "\tNew…\tNeu…\n"
    "\ttwo columns only\n"
    "\tempty translation\t\n"
    "\tfour\tcolumns\there\n"
    "\t\tempty source\n"
    "  # not a comment\n"
    "   \t  \n"
    "@plural\t{n} item|{n} items\t{n} Element|{n} Elemente\n"
    "@plural\t{n} Layer|{n} Layers\t|\n"
    "\tLayer\tSchicht\n"
    "\tStroke\tKontur\n"
    "\tpath\\qname\ta\\nb\\tc\\\\nd\\\n"
    "\tactive layer is a {kind} layer\taktive Ebene ist eine {kind}-Ebene\n"
    "\tactive layer is a {kind} layer, {tail}\taktive Ebene: {kind}; {tail}\n"
    "\tno selection\tkeine Auswahl\n"
    "\tneeds a pixel layer or smart object (active layer is a {kind} layer)\tbraucht Pixel "
    "({kind})\n"
    "\tShape\tForm\n"
    "@id\tfile.saveAs\tSpeichern als…\n"
    "menu\tOpen\tÖffnen (Menü)\n"
    "\tafter\tdanach";

constexpr std::string_view kJapanese =
    "@plural\t{n} item|{n} items\t{n} 件\n"
    "\tLayer\tレイヤー\n";

constexpr std::string_view kChinese =
    "@id\tview.zoomIn\t放大\n"
    "@id\tview.actualPixels\t100%\n"
    "\tZoom In\t放大视图\n"
    "\tactive layer is a {kind} layer\t当前图层是{kind}图层\n"
    "\tWidget\t小部件\n";

struct Fixture {
  LangInfo de{"de", "Deutsch", kGerman, plural_one_other, {}};
  LangInfo ja{"ja", "日本語", kJapanese, plural_none, {}};
  LangInfo zh{"zh-cn", "简体中文", kChinese, plural_none, {}};
  LangInfo zh_empty{"zh-cn", "简体中文", "", plural_none, {}};
};

TEST(Catalog, ParsesLinesAndSkipsMalformedOnes) {
  const Catalog cat = Catalog::parse(kGerman);
  const TextMap<std::string> plain = {
      {"Layer", "Schicht"},  // the later line wins
      {"New…", "Neu…"},
      {"Stroke", "Kontur"},
      {"path\\qname", "a\nb\tc\\nd\\"},
      {"active layer is a {kind} layer", "aktive Ebene ist eine {kind}-Ebene"},
      {"active layer is a {kind} layer, {tail}", "aktive Ebene: {kind}; {tail}"},
      {"no selection", "keine Auswahl"},
      {"needs a pixel layer or smart object (active layer is a {kind} layer)",
       "braucht Pixel ({kind})"},
      {"Shape", "Form"},
      {"after", "danach"},
  };
  EXPECT_EQ(cat.plain_entries, plain);
  EXPECT_EQ(cat.id_entries, (TextMap<std::string>{{"file.saveAs", "Speichern als…"}}));
  EXPECT_EQ(cat.context_entries, (TextMap<std::string>{{"menu\x01Open", "Öffnen (Menü)"}}));
  EXPECT_EQ(cat.plural_entries.at("{n} item|{n} items"),
            (std::vector<std::string>{"{n} Element", "{n} Elemente"}));
  EXPECT_EQ(cat.plural_entries.at("{n} Layer|{n} Layers"), (std::vector<std::string>{"", ""}));
}

TEST(Catalog, Unescape) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\\nb", "a\nb"}, {"a\\tb", "a\tb"},  {"\\\\n", "\\n"},
      {"\\q", "\\q"},    {"end\\", "end\\"}, {"|", "|"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(catalog::unescape(in), out) << in;
}

TEST(Lookup, EnglishReturnsInputs) {
  const Lang en = Lang::at(0);
  EXPECT_EQ(tr(en, "Layer"), "Layer");
  EXPECT_EQ(tr_id(en, "file.saveAs", "Save As…"), "Save As…");
  EXPECT_EQ(trn(en, 1, "{n} item", "{n} items"), "1 item");
  EXPECT_EQ(trn(en, 0, "{n} item", "{n} items"), "0 items");
  EXPECT_EQ(trn(en, 2, "{n} item", "{n} items"), "2 items");
  CURRENT = 0;
  EXPECT_EQ(t("Layer"), "Layer");
}

// The home screen's title in every language: its own translation where the language's catalog
// has one, else the English text; the language chosen from the system's locale as a first start
// chooses it.
TEST(Lookup, EveryLanguageShowsTheHomeTitleInEnglishUnlessItTranslatesIt) {
  constexpr std::string_view kTitle = "Welcome to Ondrel";
  for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
    const Lang lang = Lang::at(i);
    EXPECT_EQ(tr(lang, kTitle), lang.code() == "zh-cn" ? "欢迎使用 Ondrel" : kTitle) << lang.code();
  }
  const std::pair<std::string_view, std::string_view> locales[] = {
      {"de_DE.UTF-8", "Welcome to Ondrel"}, {"fr_FR.UTF-8", "Welcome to Ondrel"},
      {"ja_JP.UTF-8", "Welcome to Ondrel"}, {"ko_KR.UTF-8", "Welcome to Ondrel"},
      {"zh_HK.UTF-8", "Welcome to Ondrel"}, {"C.UTF-8", "Welcome to Ondrel"},
      {"zh_CN.UTF-8", "欢迎使用 Ondrel"},
  };
  for (const auto& [locale, shown] : locales) {
    const Lang lang = detect_system_lang([&](std::string_view name) -> std::optional<std::string> {
      if (name == "LANG") return std::string(locale);
      return std::nullopt;
    });
    CURRENT = *lang.index();
    EXPECT_EQ(t(kTitle), shown) << locale;
  }
  CURRENT = 0;
}

TEST(Lookup, PlainAndById) {
  Fixture f;
  const Lang de(f.de), zh(f.zh);
  EXPECT_EQ(tr(de, "Layer"), "Schicht");
  EXPECT_EQ(tr(de, "Missing"), "Missing");
  EXPECT_EQ(tr_id(zh, "view.zoomIn", "Zoom In"), "放大");
  EXPECT_EQ(tr_id(zh, "view.actualPixels", "Actual Pixels"), "100%");
  EXPECT_EQ(tr_id(zh, "view.zoomOut", "Zoom In"), "放大视图");
  EXPECT_EQ(tr_id(zh, "view.zoomOut", "Zoom Out"), "Zoom Out");
}

TEST(Lookup, Plurals) {
  Fixture f;
  const Lang de(f.de), ja(f.ja);
  struct Case {
    Lang lang;
    std::uint64_t n;
    std::string_view one, other, out;
  };
  const Case cases[] = {
      {de, 1, "{n} item", "{n} items", "1 Element"},
      {de, 0, "{n} item", "{n} items", "0 Elemente"},
      {de, 18446744073709551615u, "{n} item", "{n} items", "18446744073709551615 Elemente"},
      {ja, 1, "{n} item", "{n} items", "1 件"},
      {ja, 7, "{n} item", "{n} items", "7 件"},
      // Empty forms are forms.
      {de, 3, "{n} Layer", "{n} Layers", ""},
      // Without an entry the English rule holds in every language.
      {ja, 1, "{n} sample", "{n} samples", "1 sample"},
      {ja, 2, "{n} sample", "{n} samples", "2 samples"},
  };
  for (const Case& c : cases) EXPECT_EQ(trn(c.lang, c.n, c.one, c.other), c.out) << c.n;

  // A translation with fewer forms than the rule asks for uses its last form.
  LangInfo short_de{
      "de", "Deutsch", "@plural\t{n} file|{n} files\t{n} Datei\n", plural_one_other, {}};
  EXPECT_EQ(trn(Lang(short_de), 5, "{n} file", "{n} files"), "5 Datei");
}

TEST(Lookup, Fmt) {
  const std::tuple<std::string_view, std::vector<FmtPair>, std::string_view> cases[] = {
      {"{a} {b}", {{"a", "{b}"}, {"b", "x"}}, "x x"}, {"{a} {a}", {{"a", "1"}}, "1 1"},
      {"{a} {missing}", {{"a", "1"}}, "1 {missing}"}, {"plain", {{"absent", "1"}}, "plain"},
      {"{b}{a}", {{"b", "{a}"}, {"a", "2"}}, "22"},   {"{a}", {{"b", "1"}, {"a", "{b}"}}, "{b}"},
  };
  for (const auto& [text, pairs, out] : cases) EXPECT_EQ(fmt(text, pairs), out) << text;
}

TEST(Lookup, NamesWithNumbers) {
  Fixture f;
  const Lang de(f.de);
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Layer 007", "Schicht 007"}, {"Layer 12", "Schicht 12"},
      {"Layer", "Schicht"},         {"Layer 1a", "Layer 1a"},
      {"Layer ", "Layer "},         {"Stroke 3", "Kontur 3"},
      {"Unknown 4", "Unknown 4"},   {"5", "5"},
  };
  for (const auto& [name, out] : cases) EXPECT_EQ(tr_name(de, name), out) << name;
}

TEST(Lookup, RefusalReasons) {
  Fixture f;
  const Lang de(f.de), zh(f.zh), zh_empty(f.zh_empty);
  struct Case {
    Lang lang;
    std::string_view reason, out;
  };
  const Case cases[] = {
      {de, "needs a pixel layer or smart object (active layer is a Shape layer)",
       "braucht Pixel (Form)"},
      {de, "active layer is a Shape layer", "aktive Ebene ist eine Form-Ebene"},
      {de, "active layer is a Type layer, no selection", "aktive Ebene: Type; keine Auswahl"},
      {de, "active layer is a Shape layer, active layer is a Type layer",
       "aktive Ebene: Form; aktive Ebene ist eine Type-Ebene"},
      {de, "no selection", "keine Auswahl"},
      {de, "active layer is a Shape", "active layer is a Shape"},
      {zh, "active layer is a SmartObject layer", "当前图层是智能对象图层"},
      {zh, "active layer is a Widget layer", "当前图层是小部件图层"},
      // Without a carried Chinese catalog the fixed words stay out of the English text, as they
      // do while the carried one leaves the sentence untranslated.
      {zh_empty, "active layer is a Type layer", "active layer is a Type layer"},
      {Lang::from_pref("zh-cn"), "active layer is a Type layer", "active layer is a Type layer"},
  };
  for (const Case& c : cases) EXPECT_EQ(tr_reason(c.lang, c.reason), c.out) << c.reason;
  EXPECT_EQ(kind_zh(zh, "Background"), "背景");
  EXPECT_EQ(kind_zh(de, "Shape"), "Form");
}

}  // namespace
}  // namespace i18n_test
}  // namespace corvanthel_ui::i18n

namespace corvanthel_ui::i18n {
namespace i18n_test {
namespace {

// Whether every letter of `text` is a Latin one: digits, punctuation, symbols and marks of any
// script may come with them.
bool english(std::string_view text) {
  for (std::int32_t at = 0; at < std::int32_t(text.size());) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, std::int32_t(text.size()), c);
    if (c < 0) return false;
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &error);
    if (U_FAILURE(error) ||
        (script != USCRIPT_LATIN && script != USCRIPT_COMMON && script != USCRIPT_INHERITED))
      return false;
  }
  return true;
}

std::string english_source() {
  std::ifstream file("../resources/catalogs/en.tsv", std::ios::binary);
  EXPECT_TRUE(file) << "run from libs/ui/tests";
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The helper's own cases: the letters decide, and broken UTF-8 is no text.
TEST(Catalog, EnglishTextsHaveOnlyLatinLetters) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Welcome to Ondrel", true},
      {"Doc: {w} × {h} px", true},
      {"Récents · 100 % ↑↓ ⊘", true},
      {"欢迎使用 Ondrel", false},
      {"레이어", false},
      {"Ωmega", false},
      {"Слой", false},
      {"a\xff!", false},
  };
  for (const auto& [text, is] : cases) EXPECT_EQ(english(text), is) << text;
}

// The generated English source is a catalog in which no line is malformed, and its texts, the
// sources' keys, are English: they are what a language without an entry shows.
TEST(Catalog, EnglishSourceParsesWhole) {
  const std::string text = english_source();
  std::size_t entries = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    const std::string_view line(text.data() + at,
                                (lf == std::string::npos ? text.size() : lf) - at);
    entries += !line.empty() && !line.starts_with('#');
    at = lf == std::string::npos ? text.size() : lf + 1;
  }
  const Catalog cat = Catalog::parse(text);
  EXPECT_GT(entries, 0u);
  EXPECT_EQ(cat.plain_entries.size() + cat.id_entries.size() + cat.plural_entries.size(), entries);
  for (const auto& [source, translation] : cat.plain_entries) {
    EXPECT_EQ(source, translation);
    EXPECT_TRUE(english(source)) << source;
  }
  for (const auto& [source, forms] : cat.plural_entries) EXPECT_TRUE(english(source)) << source;
  for (const auto& [id, label] : cat.id_entries) EXPECT_TRUE(english(label)) << id;
}

// The catalogs the program carries: English has none, its texts being the keys; every other
// catalog is keyed by texts of the English source, so that each of its entries is shown.
TEST(Catalog, CarriedCatalogsAreKeyedByTheEnglishTexts) {
  const Catalog source = Catalog::parse(english_source());
  ASSERT_FALSE(source.plain_entries.empty());
  EXPECT_TRUE(LANGUAGES[0].catalog_text.empty());
  for (const LangInfo& info : LANGUAGES) {
    SCOPED_TRACE(info.code);
    const Catalog& cat = info.catalog();
    for (const auto& [key, translation] : cat.plain_entries)
      EXPECT_TRUE(source.plain_entries.contains(key)) << key;
    for (const auto& [key, forms] : cat.plural_entries)
      EXPECT_TRUE(source.plural_entries.contains(key)) << key;
    for (const auto& [id, label] : cat.id_entries)
      EXPECT_TRUE(source.id_entries.contains(id)) << id;
    EXPECT_TRUE(cat.context_entries.empty());
  }
}

}  // namespace
}  // namespace i18n_test
}  // namespace corvanthel_ui::i18n
