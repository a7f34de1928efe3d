#include "corvanthel_doc/pattern.hpp"

#include <gtest/gtest.h>

namespace corvanthel_doc {
namespace {

using corvanthel_color::ColorMode;

const corvanthel_raster::PixelFormat kRgba8{ColorMode::Rgb, corvanthel_color::SampleType::U8, true};

corvanthel_raster::Surface dots() {
  corvanthel_raster::Surface s(kRgba8);
  s.fill_rect({0, 0, 2, 2}, std::vector<float>{1, 0, 0, 1});
  return s;
}

TEST(Pattern, IdIsAContentHash) {
  const Pattern base("Dots", dots(), 4, 4);
  EXPECT_EQ(base.id.size(), 36u);
  EXPECT_EQ(base.id[8], '-');
  EXPECT_EQ(base.id[13], '-');
  EXPECT_EQ(base.id[18], '-');
  EXPECT_EQ(base.id[23], '-');
  EXPECT_EQ(Pattern("Dots", dots(), 4, 4).id, base.id);
  corvanthel_raster::Surface one_pixel = dots();
  one_pixel.write_pixel(3, 3, std::vector<float>{0, 0, 1, 1});
  corvanthel_raster::Surface outside = dots();
  outside.write_pixel(10, 10, std::vector<float>{0, 0, 1, 1});  // not inside the tile
  const std::string changed[] = {
      Pattern("Dots", one_pixel, 4, 4).id,
      Pattern("Dots", dots(), 4, 5).id,
      Pattern("Dots", dots(), 5, 4).id,
      Pattern("dots", dots(), 4, 4).id,
      Pattern("Dots", dots().convert({ColorMode::Rgb, corvanthel_color::SampleType::U16, true}), 4,
              4)
          .id,
      Pattern("Dots", dots().convert({ColorMode::Rgb, corvanthel_color::SampleType::U8, false}), 4,
              4)
          .id,
  };
  for (const std::string& id : changed) EXPECT_NE(id, base.id);
  EXPECT_EQ(Pattern("Dots", outside, 4, 4).id, base.id);
  // A value worked out by hand: name "A", one opaque red pixel of RGBA 8-bit.
  corvanthel_raster::Surface red(kRgba8);
  red.write_pixel(0, 0, std::vector<float>{1, 0, 0, 1});
  EXPECT_EQ(Pattern("A", red, 1, 1).id, "dcf02dcc-14bb-e60c-1589-d49fd9b933e1");
}

TEST(Pattern, DisplayName) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"$$$/Presets/Patterns/Bubbles=Bubbles", "Bubbles"},
      {"Bubbles\0\0"s, "Bubbles"},
      {"$$$/Presets/Bubbles", "$$$/Presets/Bubbles"},
      {"$$$/Key=", ""},
      {"\0\0\0"s, ""},
      {"$$$/a=b=c", "b=c"},
      {"$$$=x", "$$$=x"},  // the key marker needs its slash
      {"$$$/=Tail\0"s, "Tail"},
      {"Plain", "Plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_name(c.name), c.want) << c.name;
}

TEST(Pattern, Find) {
  std::vector<Pattern> list;
  list.emplace_back("Bubbles", dots(), 2, 2);
  list.emplace_back("Other", dots(), 3, 3);
  list.emplace_back("$$$/Presets/Patterns/Bubbles=Stripes", dots(), 4, 4);
  const std::string second = list[1].id;
  struct Case {
    const char* what;
    std::string id, name;
    int want;  // index, or -1
  };
  const Case cases[] = {
      {"id wins over name", second, "Bubbles", 1},
      {"unknown id falls back to name", "nope", "Bubbles", 0},
      {"shown name without case", "", "stripes", 2},
      {"shown name of a key", "nope", "$$$/Other/Key=STRIPES", 2},
      {"empty id and name", "", "", -1},
      {"id only, unknown", "nope", "", -1},
      {"nothing matches", "", "Grid", -1},
  };
  for (const Case& c : cases) {
    const Pattern* p = find(list, c.id, c.name);
    EXPECT_EQ(p ? static_cast<int>(p - list.data()) : -1, c.want) << c.what;
  }
  EXPECT_EQ(find({}, "", "Bubbles"), nullptr);
}

}  // namespace
}  // namespace corvanthel_doc
