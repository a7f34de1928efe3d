// The seed inputs of the record fuzz target read as the records they were written for, so the
// fuzzer starts from inputs that reach deep into each reader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "distort/distort_cmds.hpp"
#include "distort/lens_cmds.hpp"
#include "corvanthel_engine/presets/styles.hpp"
#include "distort/warp_cmds.hpp"
#include "records_test_util.hpp"

namespace records_seeds_test {
namespace {

using namespace records_test;

// The directory macro must expand to a string literal, since it is joined to "/" at compile time.
// A file that cannot be opened is not reported here: the stream stays empty and J receives an
// empty text.
json::Value seed(const char* name) {
  std::ifstream in(std::string(CORVANTHEL_RECORD_SEEDS "/") + name);
  std::stringstream text;
  text << in.rdbuf();
  return J(text.str());
}

// T appears in no parameter, so callers have to name the record type explicitly. A failure is
// recorded without ending the test, and the remaining seeds are still tried.
template <typename T>
void expect_reads(const json::Value& v, const char* what) {
  auto r = records::read<T>(v);
  // The conditional evaluates error() only when the read failed.
  EXPECT_TRUE(r) << what << ": " << (r ? "" : r.error().message);
}

TEST(RecordsSeeds, EverySeedReads) {
  expect_reads<corvanthel_color::Color>(seed("color.json"), "color");
  expect_reads<records::ColorStops>(seed("stops.json"), "stops");
  auto effects = records::read_effect_list(seed("effects.json"));
  // ASSERT is needed here because the size check dereferences the result.
  ASSERT_TRUE(effects) << effects.error().message;
  // Adding or removing an effect in the seed means changing this count too.
  EXPECT_EQ(effects->size(), 10u);
  auto presets = corvanthel_engine::presets::styles::read_style_presets(seed("presets.json"));
  EXPECT_TRUE(presets) << presets.error().message;
  // One file holds both the warp and the mesh, so both keys must be present before find is
  // dereferenced.
  const json::Value warp = seed("warp.json");
  expect_reads<corvanthel_geom::warp::Warp>(*warp.find("warp"), "warp");
  expect_reads<corvanthel_geom::warp::BezierMesh>(*warp.find("mesh"), "mesh");
  expect_reads<corvanthel_doc::vector::Path>(seed("path.json"), "path");
  // The same object serves four parameter readers, so an edit to this seed has to keep all four
  // succeeding.
  const json::Value geometric = seed("geometric.json");
  EXPECT_TRUE(corvanthel_engine::lens_cmds::wide_params("filter.adaptiveWideAngle", geometric));
  EXPECT_TRUE(corvanthel_engine::distort_cmds::zuruvov_params("filter.zuruvov", geometric, corvanthel_geom::Rect{0, 0, 64, 64}));
  EXPECT_TRUE(corvanthel_engine::distort_cmds::puppet_params("edit.puppetWarp", geometric));
  EXPECT_TRUE(corvanthel_engine::distort_cmds::perspective_params("edit.perspectiveWarp", geometric));
  expect_reads<corvanthel_doc::text::CharStyle>(seed("text.json"), "char style");
  expect_reads<corvanthel_doc::text::ParagraphStyle>(seed("text.json"), "paragraph style");
}

TEST(RecordsSeeds, CameraRawAndLensSeedsRead) {
  EXPECT_TRUE(corvanthel_engine::lens_cmds::raw_params("filter.cameraRaw", seed("camera_raw.json")));
  const json::Value calibration = seed("calibration.json");
  expect_reads<corvanthel_algo::lensdb::Calibration>(*calibration.find("calibration"), "calibration");
  expect_reads<corvanthel_algo::lensdb::Calibration>(*calibration.find("array"), "calibration array");
  // read_lens_database takes the raw text rather than a parsed value, so the file is loaded here
  // without seed. Its error is turned into text with json::to_string, unlike the other readers'
  // message field.
  std::ifstream in(CORVANTHEL_RECORD_SEEDS "/lens_database.json");
  std::stringstream text;
  text << in.rdbuf();
  auto db = records::read_lens_database(text.str());
  ASSERT_TRUE(db) << json::to_string(db.error());
  EXPECT_EQ(db->lenses.size(), 2u);
}

}  // namespace
}  // namespace records_seeds_test
