/*
 * Exercises the font database from its built-in families up to fonts registered at run time, and
 * the free functions that guess names, order fallbacks and find font files. Most database tests
 * build a fresh FontDb, so what one registers cannot reach another. Within a test the order
 * matters: registering a font changes later answers for fallbacks, closest faces and PostScript
 * names. Several tests read DejaVu or JetBrains Mono files from fixed system paths and need those
 * packages installed, while the folder search runs on dummy files in a temporary directory.
 */
#include "corvanthel_text/fonts.hpp"
#include "corvanthel_base/read_all.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace corvanthel_text::fonts {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, which the size comparisons and the in-place
// renaming below depend on.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return corvanthel_base::read_all(in);
}

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

TEST(FontDb, BuiltInFamiliesFacesAndGenerics) {
  FontDb db;
  EXPECT_EQ(db.families(), (std::vector<std::string>{"Inter", "JetBrains Mono"}));
  // The lookup ignores letter case, yet each face reports the family as "Inter". The loop expects
  // weights 400, 500 and 600 in that order, all static and upright.
  const std::vector<FaceInfo> inter = db.faces("inter");
  ASSERT_EQ(inter.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(inter[i].family, "Inter");
    EXPECT_EQ(inter[i].weight, 400.0f + 100.0f * static_cast<float>(i));
    EXPECT_FALSE(inter[i].italic);
    EXPECT_TRUE(inter[i].axes.empty());
  }
  EXPECT_TRUE(db.faces("No Such Family").empty());
  for (std::string_view g : {"sans-serif", "serif", "system-ui", "ui-sans-serif"})
    EXPECT_EQ(db.generic(g), std::vector<std::string>{"Inter"}) << g;
  for (std::string_view g : {"monospace", "ui-monospace"})
    EXPECT_EQ(db.generic(g), std::vector<std::string>{"JetBrains Mono"}) << g;
  // Generic families stay with the built-in fonts when others arrive.
  ASSERT_EQ(db.register_font_data(file_bytes(kDejaVu + "DejaVuSans.ttf")),
            std::vector<std::string>{"DejaVu Sans"});
  EXPECT_EQ(db.generic("sans-serif"), std::vector<std::string>{"Inter"});
  // Only the registered family is a fallback; the two built-in ones are not in this list.
  EXPECT_EQ(db.fallback(), std::vector<std::string>{"DejaVu Sans"});
}

TEST(FontDb, FallbackCandidatesFollowTheScriptOrder) {
  using S = cjk::CjkScript;
  // The scripts are passed in an unusual order on purpose, so that a fixed built-in order would
  // fail. The spot checks follow the arguments: a Korean font at 7, Traditional Chinese at 13,
  // Simplified Chinese at 19 and Japanese at 27, between names tied to no single script at both
  // ends.
  const auto names =
      fallback_candidates({S::Korean, S::TraditionalChinese, S::SimplifiedChinese, S::Japanese});
  ASSERT_EQ(names.size(), 38u);
  EXPECT_EQ(names[0], "Noto Sans");
  EXPECT_EQ(names[7], "Apple SD Gothic Neo");
  EXPECT_EQ(names[13], "PingFang TC");
  EXPECT_EQ(names[19], "PingFang SC");
  EXPECT_EQ(names[27], "Hiragino Sans");
  EXPECT_EQ(names[34], "Arial Unicode MS");
  EXPECT_EQ(names[37], "Noto Color Emoji");
}

TEST(FontDb, RegisteringBytesThatAreNoFont) {
  FontDb db;
  (void)db.resolve_postscript("Inter-Regular");
  // One lookup fills one cache entry, so the zero expected below shows that the cache was emptied
  // and not that it was never used.
  EXPECT_EQ(db.resolved_cache_size(), 1u);
  EXPECT_TRUE(db.register_font_data({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).empty());
  EXPECT_TRUE(db.register_font_data({}).empty());
  // Even registrations that add no family leave the cache of resolved names empty.
  EXPECT_EQ(db.resolved_cache_size(), 0u);
  EXPECT_EQ(db.families().size(), 2u);
}

TEST(FontDb, CharacterMapOfTheClosestFace) {
  FontDb db;
  const std::vector<char32_t> map = db.charmap("Inter", 400, false);
  ASSERT_FALSE(map.empty());
  EXPECT_TRUE(std::is_sorted(map.begin(), map.end()));
  // Sorted order alone would allow equal neighbours; this rules out duplicates. The binary
  // searches below rely on the order checked just before.
  EXPECT_EQ(std::adjacent_find(map.begin(), map.end()), map.end());
  auto has = [&](char32_t c) { return std::binary_search(map.begin(), map.end(), c); };
  EXPECT_TRUE(has(U' '));
  EXPECT_TRUE(has(U'A'));
  // Tab, no-break space, thin space and variation selector 16 have no place in the map, although
  // the plain space does.
  for (char32_t dropped : {U'\t', char32_t{0xA0}, char32_t{0x2009}, char32_t{0xFE0F}})
    EXPECT_FALSE(has(dropped)) << std::hex << std::uint32_t(dropped);
  EXPECT_TRUE(db.charmap("Nothing", 400, false).empty());

  // Weight 700 italic in a family of Book, Bold and Oblique takes the Oblique face.
  for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"})
    (void)db.register_font_data(file_bytes(kDejaVu + f));
  const auto oblique = db.closest_face("DejaVu Sans", 700, true);
  ASSERT_TRUE(oblique && oblique->bytes);
  // The file size stands in for the identity of the face, which works because the three DejaVu
  // files differ in length.
  EXPECT_EQ(oblique->bytes->size(), file_bytes(kDejaVu + "DejaVuSans-Oblique.ttf").size());
  // Weight 650 lies 50 from Bold and 250 from Book, so Bold is closest.
  const auto bold = db.closest_face("dejavu sans", 650, false);
  ASSERT_TRUE(bold && bold->bytes);
  EXPECT_EQ(bold->bytes->size(), file_bytes(kDejaVu + "DejaVuSans-Bold.ttf").size());
}

// The part before the hyphen becomes the family, with spaces put in at capitals, and the part
// after it gives weight and slant. "HelveticaNeue-UltraLightItalic" gives "Helvetica Neue", 200,
// italic: UltraLight must not be read as Light, 300. A run of capitals stays together up to the
// one that starts the next word, as in "ITC Avant Garde Gothic". Suffixes such as MT and PSMT are
// dropped, even without a hyphen, and an empty family is allowed.
TEST(FontDb, GuessesFromPostScriptNames) {
  const std::pair<std::string_view, ResolvedFont> cases[] = {
      {"Arial-BoldMT", {"Arial", 700, false}},
      {"Arial-BoldItalicMT", {"Arial", 700, true}},
      {"MinionPro-Regular", {"Minion Pro", 400, false}},
      {"MyriadStd-Semibold", {"Myriad Std", 600, false}},
      {"HelveticaNeue-UltraLightItalic", {"Helvetica Neue", 200, true}},
      {"Minion-LightIt", {"Minion", 300, true}},
      {"Futura-Demi", {"Futura", 600, false}},
      {"Futura-Black", {"Futura", 900, false}},
      {"Futura-Heavy", {"Futura", 800, false}},
      {"Helvetica", {"Helvetica", 400, false}},
      {"ITCAvantGardeGothic-Book", {"ITC Avant Garde Gothic", 400, false}},
      {"TimesNewRomanPSMT", {"Times New Roman", 400, false}},
      {"Pro-Regular", {"Pro", 400, false}},
      {"-Bold", {"", 700, false}},
      {"Courier-Oblique", {"Courier", 400, true}},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(guess_from_postscript(name), want) << name;
}

TEST(FontDb, ResolvesPostScriptNames) {
  FontDb db;
  // The last field tells whether an installed face carries exactly this name; false marks a guess.
  EXPECT_EQ(db.resolve_postscript("Inter-Medium"), (ResolvedFont{"Inter", 500, false, true}));
  EXPECT_EQ(db.resolve_postscript("JetBrainsMono-Regular"),
            (ResolvedFont{"JetBrains Mono", 400, false, true}));
  // Letter case matters.
  EXPECT_FALSE(db.resolve_postscript("inter-medium").exact);
  // The guess is returned even though no Arial is installed, so callers must look at the last
  // field.
  EXPECT_EQ(db.resolve_postscript("Arial-BoldMT"), (ResolvedFont{"Arial", 700, false, false}));

  // A guess takes the installed family whose name matches without spaces; a face added later
  // with that exact name makes the name resolve exactly.
  (void)db.register_font_data(file_bytes(kDejaVu + "DejaVuSans.ttf"));
  EXPECT_EQ(db.resolve_postscript("DejaVuSans-Bold"),
            (ResolvedFont{"DejaVu Sans", 700, false, false}));
  (void)db.register_font_data(file_bytes(kDejaVu + "DejaVuSans-Bold.ttf"));
  // The same name was resolved a moment ago as a guess. A cached answer kept past the registration
  // would still say false here.
  EXPECT_EQ(db.resolve_postscript("DejaVuSans-Bold"),
            (ResolvedFont{"DejaVu Sans", 700, false, true}));
}

TEST(FontDb, RendersAsNamed) {
  FontDb db;
  EXPECT_TRUE(db.renders_as_named("", std::nullopt));
  EXPECT_TRUE(db.renders_as_named("inter", std::nullopt));
  EXPECT_FALSE(db.renders_as_named("Arial", std::nullopt));
  // A PostScript name does not help when it leads to a family that is not installed either.
  EXPECT_FALSE(db.renders_as_named("Arial", "Arial-BoldMT"));
  // The PostScript name outweighs the family: "Some Alias" is unknown, but the name leads to an
  // installed family.
  EXPECT_TRUE(db.renders_as_named("Some Alias", "Inter-SemiBold"));
  EXPECT_TRUE(db.renders_as_named("Some Alias", "JetBrainsMono-Bold"));
}

TEST(FontDb, PostScriptNameOfAFace) {
  FontDb db;
  EXPECT_EQ(db.postscript_of("Inter", 400, false), "Inter-Regular");
  // Weight 520 is taken as the 500 face, but 700 below is not pulled down to 600, the heaviest
  // Inter, and a missing italic is not replaced by the upright face.
  EXPECT_EQ(db.postscript_of("Inter", 520, false), "Inter-Medium");
  EXPECT_EQ(db.postscript_of("Inter", 700, false), std::nullopt);
  EXPECT_EQ(db.postscript_of("Inter", 400, true), std::nullopt);
  EXPECT_EQ(db.postscript_of("Nothing", 400, false), std::nullopt);
}

// Gives each test an empty folder of its own, named after the run's seed and the test, and deletes
// it afterwards.
class FontFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() /
        ("corvanthel_fonts_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed can repeat between runs, so a folder left by an aborted run is cleared first; its
    // files would otherwise show up in the results.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void touch(const fs::path& p) {
    // Opening a stream does not create missing folders, so the parents must exist first.
    fs::create_directories(p.parent_path());
    // The content is no font, so the search can go by names only. The temporary stream closes at
    // the end of the statement, which leaves the file complete.
    std::ofstream(p) << "x";
  }
  fs::path root_;
};

TEST_F(FontFolders, CollectsFontFilesByExtensionAndDepth) {
  touch(root_ / "A.TTF");
  touch(root_ / "b.otf");
  touch(root_ / "c.ttc");
  touch(root_ / "d.Otc");
  touch(root_ / "e.woff");
  touch(root_ / "f.dfont");
  // To std::filesystem this is a name without an extension, so it is not collected.
  touch(root_ / ".ttf");
  // A folder with a font extension is searched, not listed: only inner.ttf is expected.
  touch(root_ / "folder.ttf" / "inner.ttf");
  fs::path deep = root_;
  // With the root at depth 0, files in l1 to l8 are found and at9.ttf in l9 is not, which pins the
  // depth limit.
  for (int level = 1; level <= 9; ++level) {
    deep /= "l" + std::to_string(level);
    touch(deep / ("at" + std::to_string(level) + ".ttf"));
  }
  std::vector<std::string> found;
  collect_font_files(root_.string(), 0, found);
  std::vector<std::string> names;
  for (const std::string& p : found) names.push_back(fs::path(p).filename().string());
  // Directory iteration has no fixed order, so the names are sorted before comparing; capitals
  // sort ahead of small letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.TTF", "at1.ttf", "at2.ttf", "at3.ttf", "at4.ttf",
                                             "at5.ttf", "at6.ttf", "at7.ttf", "at8.ttf", "b.otf",
                                             "c.ttc", "d.Otc", "inner.ttf"}));
  std::vector<std::string> none;
  // A missing folder adds nothing and raises no error.
  collect_font_files((root_ / "missing").string(), 0, none);
  EXPECT_TRUE(none.empty());
}

TEST(FontDb, SystemFontFolders) {
  using Env = std::map<std::string, std::string>;
  auto reader = [](const Env& env) {
    // The map is captured by value because the returned reader outlives the temporary it was made
    // from.
    return [env](std::string_view name) -> std::optional<std::string> {
      const auto it = env.find(std::string(name));
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  // Without HOME the user's folder is left out, not built from an empty path.
  EXPECT_EQ(system_font_dirs(reader({})),
            (std::vector<std::string>{"/System/Library/Fonts", "/Library/Fonts"}));
  EXPECT_EQ(system_font_dirs(reader({{"HOME", "/home/u"}})),
            (std::vector<std::string>{"/System/Library/Fonts", "/Library/Fonts",
                                      "/home/u/Library/Fonts"}));
}

TEST(FontDb, HiddenFamiliesComeLastAndAreNotListed) {
  // A copy of JetBrains Mono renamed to a hidden family: every name-table entry of the family is
  // rewritten in place, keeping its length.
  std::vector<std::uint8_t> bytes =
      file_bytes("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf");
  ASSERT_FALSE(bytes.empty());
  const std::u16string from = u"JetBrains Mono";
  const std::u16string to = u".etBrains Mono";
  std::size_t replaced = 0;
  // Scans the whole file instead of parsing the name table. UTF-16 names are big-endian, a zero
  // byte before each ASCII letter. The PostScript name has no space, so it does not match and
  // stays.
  for (std::size_t i = 0; i + 2 * from.size() <= bytes.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < from.size() && match; ++k)
      match = bytes[i + 2 * k] == 0 && bytes[i + 2 * k + 1] == from[k];
    if (!match) continue;
    // The names differ only in their first letter, so changing its low byte is enough and no table
    // offset moves.
    bytes[i + 1] = static_cast<std::uint8_t>(to[0]);
    ++replaced;
  }
  const std::string narrow = "JetBrains Mono";
  // The name can also be stored with one byte per letter, so that form is renamed too.
  for (std::size_t i = 0; i + narrow.size() <= bytes.size(); ++i)
    if (std::equal(narrow.begin(), narrow.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i))) {
      bytes[i] = '.';
      ++replaced;
    }
  // Without a replacement the font would register under its ordinary name and the test would say
  // nothing about hidden families.
  ASSERT_GT(replaced, 0u);
  FontDb db;
  EXPECT_EQ(db.register_font_data(std::move(bytes)), std::vector<std::string>{".etBrains Mono"});
  EXPECT_EQ(db.families(), (std::vector<std::string>{"Inter", "JetBrains Mono"}));
  // Though absent from the list, the family can still be looked up by its name, leading dot
  // included.
  EXPECT_EQ(db.faces(".etBrains Mono").size(), 1u);
}

}  // namespace
}  // namespace corvanthel_text::fonts
