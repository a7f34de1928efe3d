// Shaping glue, fallback, right-to-left order, wrapping and the atlas. HarfBuzz and FreeType,
// called directly, are the peers for glyph ids and advances.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <hb.h>

#include <filesystem>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "corvanthel_uikit/fonts.hpp"

namespace corvanthel_uikit {
namespace {

const std::string kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
const std::string kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

FontDefinitions defs_with(const std::vector<std::pair<std::string, std::string>>& fonts) {
  FontDefinitions d;
  for (const auto& [name, path] : fonts) {
    auto f = FontData::from_file(path);
    if (!f) return {};
    d.font_data[name] = *f;
    d.families[FontFamily::proportional()].push_back(name);
  }
  return d;
}

bool have(std::initializer_list<std::string> paths) {
  for (const auto& p : paths) {
    if (!std::filesystem::exists(p)) return false;
  }
  return true;
}

// Glyph ids and advances (26.6 at `px` pixels per em) of `text` shaped by HarfBuzz alone.
std::vector<std::pair<unsigned, float>> peer_shape(const std::string& path, unsigned face_index,
                                                   const std::string& text, float px) {
  hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
  hb_face_t* face = hb_face_create(blob, face_index);
  hb_font_t* font = hb_font_create(face);
  unsigned upem = hb_face_get_upem(face);
  hb_font_set_scale(font, int(upem), int(upem));
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font, buf, nullptr, 0);
  unsigned n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  std::vector<std::pair<unsigned, float>> out;
  for (unsigned i = 0; i < n; ++i)
    out.emplace_back(info[i].codepoint, float(pos[i].x_advance) * px / float(upem));
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

TEST(Text, LatinAdvancesMatchHarfBuzz) {
  if (!have({kInter})) GTEST_SKIP() << "fonts-inter is not installed";
  Fonts fonts(defs_with({{"Inter", kInter}}), 1.0f);
  FontId font{20.0f, FontFamily::proportional()};
  auto g = fonts.layout({"AVATAR office", font, Color32::white(), 1e30f});
  ASSERT_EQ(g->rows.size(), 1u);
  auto peer = peer_shape(kInter, 0, "AVATAR office", 20.0f);
  float total = 0;
  for (const auto& p : peer) total += p.second;
  EXPECT_NEAR(g->rect.width(), total, 1e-3);
  // One glyph per cluster; "ffi" may ligate, so compare the stop of each cluster start.
  EXPECT_EQ(g->rows[0].glyphs.size(), peer.size());
  float x = 0;
  std::size_t gi = 0;
  for (const auto& stop : g->rows[0].stops) {
    if (stop.first == g->rows[0].byte_end) {
      EXPECT_NEAR(stop.second, total, 1e-3);
      break;
    }
    EXPECT_NEAR(stop.second, x, 1e-3) << "byte " << stop.first;
    x += peer[gi++].second;
  }
}

TEST(Text, CjkCharactersFallBackToTheNextFontOfTheFamily) {
  if (!have({kInter, kCjk})) GTEST_SKIP() << "fonts-inter or fonts-noto-cjk is not installed";
  FontId font{16.0f, FontFamily::proportional()};
  Fonts latin_only(defs_with({{"Inter", kInter}}), 1.0f);
  EXPECT_TRUE(latin_only.has_glyph(font, U'A'));
  EXPECT_FALSE(latin_only.has_glyph(font, U'漢'));

  Fonts with_cjk(defs_with({{"Inter", kInter}, {"cjk", kCjk}}), 1.0f);
  EXPECT_TRUE(with_cjk.has_glyph(font, U'漢'));
  const std::string text = "A漢字";
  auto g = with_cjk.layout({text, font, Color32::white(), 1e30f});
  ASSERT_EQ(g->rows.at(0).glyphs.size(), 3u);
  auto latin = peer_shape(kInter, 0, "A", 16.0f);
  auto han = peer_shape(kCjk, 0, "漢字", 16.0f);
  ASSERT_EQ(han.size(), 2u);
  // The Han pair is shaped with the CJK face: full-width advances after the Latin glyph.
  const auto& stops = g->rows[0].stops;
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_NEAR(stops[1].second, latin[0].second, 1e-3);
  EXPECT_NEAR(stops[2].second - stops[1].second, han[0].second, 1e-3);
  EXPECT_NEAR(stops[3].second - stops[2].second, han[1].second, 1e-3);
  EXPECT_NEAR(han[0].second, 16.0f, 1e-3);
  EXPECT_GT(g->rows[0].glyphs[1].size.x, 0.0f);
}

TEST(Text, RightToLeftTextRunsFromTheRight) {
  if (!have({kDejaVu})) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  Fonts fonts(defs_with({{"DejaVu", kDejaVu}}), 1.0f);
  FontId font{18.0f, FontFamily::proportional()};
  // Hebrew has no joining forms: one glyph per letter, in reverse visual order.
  const std::string hebrew = "\u05D0\u05D1\u05D2";  // alef bet gimel
  auto g = fonts.layout({hebrew, font, Color32::white(), 1e30f});
  const Row& row = g->rows.at(0);
  ASSERT_EQ(row.glyphs.size(), 3u);
  // Visual order: gimel, bet, alef from left to right.
  EXPECT_EQ(row.glyphs[0].byte_index, 4u);
  EXPECT_EQ(row.glyphs[2].byte_index, 0u);
  EXPECT_LT(row.glyphs[0].pos.x, row.glyphs[2].pos.x);
  // The caret before the first letter is at the right edge; the caret at the end at the left.
  EXPECT_NEAR(g->cursor_rect(0).min.x, row.rect.width(), 1e-3);
  EXPECT_NEAR(g->cursor_rect(hebrew.size()).min.x, 0.0f, 1e-3);

  // A left-to-right word embedded in right-to-left text keeps its own order.
  const std::string mixed = "\u05D0 abc \u05D1";
  auto m = fonts.layout({mixed, font, Color32::white(), 1e30f});
  std::vector<std::uint32_t> order;
  for (const Glyph& gl : m->rows.at(0).glyphs) order.push_back(gl.byte_index);
  // Visual: bet, space, a b c, space, alef.
  const std::vector<std::uint32_t> want = {7, 6, 3, 4, 5, 2, 0};
  EXPECT_EQ(order, want);

  // Arabic letters join: the shaped glyphs differ from the isolated forms.
  const std::string arabic = "\u0633\u0644\u0627\u0645";
  auto a = fonts.layout({arabic, font, Color32::white(), 1e30f});
  auto peer = peer_shape(kDejaVu, 0, arabic, 18.0f);
  float total = 0;
  for (const auto& p : peer) total += p.second;
  EXPECT_NEAR(a->rect.width(), total, 1e-3);
  EXPECT_EQ(a->rows.at(0).glyphs.size(), peer.size());
}

TEST(Text, WrapsAtSpacesAndNewlines) {
  if (!have({kInter})) GTEST_SKIP() << "fonts-inter is not installed";
  Fonts fonts(defs_with({{"Inter", kInter}}), 1.0f);
  FontId font{14.0f, FontFamily::proportional()};
  float word = fonts.layout({"word", font, Color32::white(), 1e30f})->rect.width();
  float space = fonts.layout({"word word", font, Color32::white(), 1e30f})->rect.width() - 2 * word;
  // Room for two words and a space, not three.
  float wrap = 2 * word + space + 1;
  auto g = fonts.layout({"word word word\nnext", font, Color32::white(), wrap});
  ASSERT_EQ(g->rows.size(), 3u);
  EXPECT_EQ(g->rows[0].byte_begin, 0u);
  EXPECT_EQ(g->rows[1].byte_begin, 10u);
  EXPECT_EQ(g->rows[2].byte_begin, 15u);
  EXPECT_TRUE(g->rows[1].ends_with_newline);
  float rh = fonts.row_height(font);
  EXPECT_FLOAT_EQ(g->rows[2].rect.min.y, 2 * rh);
  EXPECT_FLOAT_EQ(g->rect.height(), 3 * rh);
  // Cursor positions: byte 15 is the start of the third row.
  EXPECT_EQ(g->row_of(15), 2u);
  EXPECT_EQ(g->byte_at({0.1f, 2.5f * rh}), 15u);
  // Empty text still has one row, for the caret.
  auto empty = fonts.layout({"", font, Color32::white(), 1e30f});
  ASSERT_EQ(empty->rows.size(), 1u);
  EXPECT_FLOAT_EQ(empty->rect.height(), rh);
}

TEST(Text, FontTweaksScaleAndShiftTheirGlyphs) {
  if (!have({kInter})) GTEST_SKIP() << "fonts-inter is not installed";
  FontId font{16.0f, FontFamily::proportional()};
  Fonts plain(defs_with({{"Inter", kInter}}), 1.0f);
  FontDefinitions tweaked_defs = defs_with({{"Inter", kInter}});
  tweaked_defs.font_data["Inter"].tweak = {2.0f, 0.25f, 1.0f};
  Fonts tweaked(tweaked_defs, 1.0f);
  auto a = plain.layout({"H", font, Color32::white(), 1e30f});
  auto b = tweaked.layout({"H", font, Color32::white(), 1e30f});
  auto peer = peer_shape(kInter, 0, "H", 32.0f);
  // Scale 2: the glyph is shaped at 32 pixels.
  EXPECT_NEAR(b->rows[0].stops.back().second, peer[0].second, 1e-3);
  EXPECT_NEAR(b->rows[0].glyphs[0].size.y, 2 * a->rows[0].glyphs[0].size.y, 1.0f);
  // The offset moves the glyph down by 0.25 × 16 + 1 = 5 points relative to where the scaled
  // glyph's top would be (its baseline stays at the row's ascent).
  Fonts scaled_only(
      [&] {
        FontDefinitions d = defs_with({{"Inter", kInter}});
        d.font_data["Inter"].tweak = {2.0f, 0.0f, 0.0f};
        return d;
      }(),
      1.0f);
  auto c = scaled_only.layout({"H", font, Color32::white(), 1e30f});
  EXPECT_FLOAT_EQ(b->rows[0].glyphs[0].pos.y - c->rows[0].glyphs[0].pos.y, 5.0f);
}

TEST(Text, AtlasSendsTheWholeImageThenPatches) {
  if (!have({kInter})) GTEST_SKIP() << "fonts-inter is not installed";
  Fonts fonts(defs_with({{"Inter", kInter}}), 1.0f);
  FontId font{14.0f, FontFamily::proportional()};
  (void)fonts.layout({"a", font, Color32::white(), 1e30f});
  auto first = fonts.take_atlas_delta();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->pos.has_value());
  EXPECT_EQ(first->image->at(1, 1), Color32::white());  // the white texel
  EXPECT_FALSE(fonts.take_atlas_delta().has_value());
  (void)fonts.layout({"b", font, Color32::white(), 1e30f});
  auto patch = fonts.take_atlas_delta();
  ASSERT_TRUE(patch.has_value());
  ASSERT_TRUE(patch->pos.has_value());
  auto size = fonts.atlas_size();
  EXPECT_LE((*patch->pos)[0] + patch->image->width(), size[0]);
  EXPECT_LE((*patch->pos)[1] + patch->image->height(), size[1]);
  // The glyph's uv rectangle lies inside the patch.
  const Glyph& gl = fonts.layout({"b", font, Color32::white(), 1e30f})->rows[0].glyphs[0];
  EXPECT_GE(gl.uv.min.x, float((*patch->pos)[0]));
  EXPECT_LE(gl.uv.max.x, float((*patch->pos)[0] + patch->image->width()));
}

TEST(Text, CacheAnswersEveryJobWithItsOwnGalleyWhateverTheOrder) {
  // Frames that ask in the same order, in another order, with jobs added, dropped and repeated,
  // and with enough new jobs to grow the cache mid-frame: every answer is the galley of the job
  // asked for, and a job asked for in consecutive frames keeps its galley.
  if (!have({kDejaVu})) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  Fonts fonts(defs_with({{"DejaVu", kDejaVu}}), 1.0f);
  FontId font{13.0f, FontFamily::proportional()};
  auto job = [&](int i) { return LayoutJob{"job " + std::to_string(i), font, Color32::white(), 1e30f}; };
  std::vector<std::vector<int>> frames = {{0, 1, 2, 3}, {0, 1, 2, 3}, {3, 2, 1, 0}, {0, 7, 1, 2},
                                          {0, 1, 1, 2, 2}, {}};
  std::vector<int> many;
  for (int i = 0; i < 300; ++i) many.push_back(100 + i);
  many.insert(many.begin() + 150, 1);
  frames.push_back(many);
  frames.push_back(many);
  std::map<int, std::shared_ptr<const Galley>> last;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE(f);
    std::map<int, std::shared_ptr<const Galley>> now;
    for (int i : frames[f]) {
      auto g = fonts.layout(job(i));
      ASSERT_EQ(g->text, job(i).text);
      if (last.contains(i)) {
        EXPECT_EQ(g, last[i]) << i;  // asked for in the frame before: served from the cache
      }
      now[i] = g;
    }
    fonts.end_frame();
    last = std::move(now);
  }
}

TEST(Text, ThreadsLayingOutTogetherGetTheGalleysOfOneThread) {
  // Four threads ask one font set for texts at once (new glyphs, cache hits and the atlas
  // growing under each other): each galley places its glyphs where a font set used by one
  // thread alone places them.
  if (!have({kDejaVu})) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const FontDefinitions defs = defs_with({{"DejaVu", kDejaVu}});
  FontId font{15.0f, FontFamily::proportional()};
  auto text = [](int t, int i) {
    std::string s = "thread " + std::to_string(t) + " text " + std::to_string(i) + " ";
    for (int k = 0; k < 8; ++k) s += char('A' + (t * 7 + i * 3 + k) % 58);  // A to z
    return s;
  };
  using Places = std::vector<std::pair<Vec2, Vec2>>;
  auto places = [](const Galley& g) {
    Places p;
    for (const Row& r : g.rows) {
      for (const Glyph& gl : r.glyphs) p.emplace_back(gl.pos, gl.size);
    }
    return p;
  };
  constexpr int kThreads = 4, kTexts = 150;
  Fonts alone(defs, 1.0f);
  std::vector<std::vector<Places>> expected(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kTexts; ++i)
      expected[std::size_t(t)].push_back(
          places(*alone.layout({text(t, i), font, Color32::white(), 1e30f})));
  }
  Fonts shared(defs, 1.0f);
  std::vector<std::vector<Places>> got(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 2; ++round) {  // the second round hits the cache
          for (int i = 0; i < kTexts; ++i) {
            auto g = shared.layout({text(t, i), font, Color32::white(), 1e30f});
            if (round == 1) got[std::size_t(t)].push_back(places(*g));
          }
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(got[std::size_t(t)], expected[std::size_t(t)]);
  }
}

// The head of a text that one row shows: the whole of a short text, else the text cut between
// characters after 64 of them and 32 more to each em of the row's width.
TEST(Text, RowHeadKeepsWhatOneRowCanShow) {
  const std::string e_acute = "\xc3\xa9";
  std::string accents;
  for (int i = 0; i < 1000; ++i) accents += e_acute;
  const std::string xs(100'000, 'x');
  struct Case {
    const char* what;
    std::string text;
    float size, width;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"a short name whole", "Layer 1", 12.0f, 100.0f, 7},
      {"a name as long as the bound whole", std::string(64 + 32 * 10, 'x'), 12.0f, 120.0f,
       64 + 32 * 10},
      {"one character past the bound", std::string(64 + 32 * 10 + 1, 'x'), 12.0f, 120.0f,
       64 + 32 * 10},
      {"a million characters", std::string(1'000'000, 'x'), 12.0f, 120.0f, 64 + 32 * 10},
      {"two-byte characters stay whole", accents, 12.0f, 24.0f, 2 * (64 + 32 * 2)},
      {"a malformed byte counts as one character", "\xff" + xs, 10.0f, 0.0f, 64},
      {"no room", xs, 12.0f, 0.0f, 64},
      {"a negative room", xs, 12.0f, -50.0f, 64},
      {"an unknown room", xs, 12.0f, std::numeric_limits<float>::quiet_NaN(), 64},
      {"no font size", xs, 0.0f, 100.0f, 64},
      {"an endless room", xs, 12.0f, std::numeric_limits<float>::infinity(), xs.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string_view head = row_head(c.text, {c.size, FontFamily::proportional()}, c.width);
    EXPECT_EQ(head.data(), c.text.data());
    EXPECT_EQ(head.size(), c.bytes);
  }
  // Wrapped rows 100 points wide in a font of 10 points: 90 points hold ten rows at most, no
  // height holds one.
  const FontId ten{10.0f, FontFamily::proportional()};
  EXPECT_EQ(wrapped_head(xs, ten, 100.0f, 90.0f).size(), std::size_t{64 + 32 * 100});
  EXPECT_EQ(wrapped_head(xs, ten, 100.0f, 0.0f).size(), std::size_t{64 + 32 * 10});
  EXPECT_EQ(wrapped_head("Layer 1", ten, 100.0f, 90.0f), "Layer 1");
}

}  // namespace
}  // namespace corvanthel_uikit
