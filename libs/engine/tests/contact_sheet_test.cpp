// Contact Sheet II: images laid out on new sheets, one layer and one caption each, the user's
// other documents untouched; unreadable files listed and their cells left empty.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "corvanthel_compose/compose.hpp"
#include "temp_files.hpp"
#include "type_fixture.hpp"

namespace corvanthel_engine {
namespace contact_sheet_test {
namespace {

using namespace testing;

// A w × h binary PPM of one colour, written byte by byte.
void write_ppm(const std::string& path, int w, int h, std::array<std::uint8_t, 3> rgb) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int i = 0; i < w * h; ++i) out.write(reinterpret_cast<const char*>(rgb.data()), 3);
}

std::string sheet_params(const std::string& input) {
  return fmt::format(R"({{"input":{},"units":"px","width":300,"height":360,"resolution":72}})",
                     input);
}

// The composite colour of a sheet at (x, y), as 8-bit values.
std::array<int, 3> color_at(const Document& doc, double x, double y) {
  const corvanthel_compose::Buffer flat = corvanthel_compose::flatten(doc);
  const auto& p = flat.pixels[static_cast<std::size_t>(std::floor(y)) * flat.width() +
                              static_cast<std::size_t>(std::floor(x))];
  return {int(std::lround(p[0] * 255)), int(std::lround(p[1] * 255)), int(std::lround(p[2] * 255))};
}

TEST(ContactSheet, ThirtyOneImagesMakeTwoSheets) {
  const TempDir dir("contact_sheet");
  for (int i = 0; i < 31; ++i) write_ppm(dir / fmt::format("img{:02}.ppm", i), 20, 10, {200, 0, 0});
  Session s;
  const json::Value r = run(s, "file.automate.contactSheetII",
                            sheet_params(json::write_compact(json::Value(dir.str()))));
  EXPECT_EQ(
      r,
      parse(R"({"documents":[0,1],"errors":[],"height":360,"images":31,"pages":2,"width":300})"));
  ASSERT_EQ(s.documents.size(), 2u);
  EXPECT_EQ(s.documents[0].doc->name, "ContactSheet-001");
  EXPECT_EQ(s.documents[1].doc->name, "ContactSheet-002");
  // The white background, then each image under its caption.
  const auto& first = s.documents[0].doc->layers;
  ASSERT_EQ(first.size(), 61u);
  EXPECT_EQ(first[1].name, "img00");
  EXPECT_NE(first[1].content.as_raster(), nullptr);
  EXPECT_EQ(first[2].name, "img00");
  EXPECT_EQ(std::get<corvanthel_doc::text::TextLayer>(first[2].content.kind).text, "img00");
  EXPECT_EQ(first[60].name, "img29");
  ASSERT_EQ(s.documents[1].doc->layers.size(), 3u);
  EXPECT_EQ(s.documents[1].doc->layers[1].name, "img30");
  EXPECT_EQ(s.documents[1].doc->resolution_dpi, 72.0f);
  // One step for the image and one for its caption after the new document.
  EXPECT_EQ(s.documents[1].history.past().size(), 2u);
  EXPECT_EQ(s.documents[1].history.past()[1].label, "Contact Sheet");
  EXPECT_EQ(s.documents[1].history.current_label(), "New Type Layer");
}

TEST(ContactSheet, AnUnreadableFileLeavesItsCellEmpty) {
  const TempDir dir("contact_sheet");
  write_ppm(dir / "a.ppm", 20, 10, {255, 0, 0});
  { std::ofstream(dir / "b.ppm") << "not an image"; }
  write_ppm(dir / "c.ppm", 20, 10, {0, 0, 255});
  Session s = session_with(small_document());
  const auto user = s.documents[0].doc;
  const json::Value r = run(
      s, "file.automate.contactSheetII",
      sheet_params(json::write_compact(json::Value(json::Array{
          json::Value(dir / "a.ppm"), json::Value(dir / "b.ppm"), json::Value(dir / "c.ppm")}))));
  EXPECT_EQ(get(r, "images").as_uint(), 2u);
  const json::Array& errors = get(r, "errors").as_array();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(get(errors[0], "file").as_string(), dir / "b.ppm");
  EXPECT_FALSE(get(errors[0], "error").as_string().empty());
  EXPECT_TRUE(*s.documents[0].doc == *user);
  // Cells of 300 × 360 pixels, 5 × 6, gaps of 4.2 pixels and a caption band of 18: the image
  // areas are 54.96 × 37.1 pixels from x = 4.2 + c × 59.16, y = 4.2.
  const Document& sheet = *s.documents[1].doc;
  const double y = 4.2 + 37.1 / 2;
  EXPECT_EQ(color_at(sheet, 4.2 + 27.48, y), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(color_at(sheet, 4.2 + 59.16 + 27.48, y), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(color_at(sheet, 4.2 + 2 * 59.16 + 27.48, y), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(sheet.layers.size(), 5u);
}

TEST(ContactSheet, DefaultsAndRefusals) {
  const TempDir dir("contact_sheet");
  write_ppm(dir / "a.ppm", 8, 8, {0, 255, 0});
  Session s;
  const json::Value r =
      run(s, "file.automate.contactSheetII",
          fmt::format(R"({{"files":[{}],"caption":false,"placeAcrossFirst":false,"depth":15.6}})",
                      json::write_compact(json::Value(dir / "a.ppm"))));
  EXPECT_EQ(get(r, "width").as_uint(), 2400u);
  EXPECT_EQ(get(r, "height").as_uint(), 3000u);
  EXPECT_EQ(s.active_doc()->doc->layers.size(), 2u);
  EXPECT_EQ(s.active_doc()->doc->depth, SampleType::U16);
  // A caption size that "type.create" refuses is refused before any sheet is made, with its words.
  const std::size_t open = s.documents.size();
  const std::string refused = run_error(s, "type.create", R"({"text":"a","size":5000})");
  EXPECT_EQ(run_error(s, "file.automate.contactSheetII",
                      fmt::format(R"({{"files":[{}],"fontSize":5000}})",
                                  json::write_compact(json::Value(dir / "a.ppm")))),
            refused);
  EXPECT_EQ(s.documents.size(), open);
  EXPECT_EQ(
      run_error(s, "file.automate.contactSheetII", "{}"),
      R"(invalid parameters for `file.automate.contactSheetII`: missing "input" (a folder or an array of files))");
  const TempDir empty("contact_sheet_empty");
  for (const std::string& input :
       {json::write_compact(json::Value(empty.str())), std::string(R"([1,true])")})
    EXPECT_EQ(run_error(s, "file.automate.contactSheetII", fmt::format(R"({{"input":{}}})", input)),
              "invalid parameters for `file.automate.contactSheetII`: no images to place")
        << input;
}

}  // namespace
}  // namespace contact_sheet_test
}  // namespace corvanthel_engine
