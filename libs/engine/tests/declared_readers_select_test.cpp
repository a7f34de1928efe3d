// The selection commands read their parameters as their hand-written readers did: radii and
// tolerances as written, refused when not finite or beyond their range, flags with their
// defaults. The outcomes below were recorded from the hand-written readers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace declared_readers_select_test {
namespace {

using namespace testing;

const reader_rows::Row kSelectRows[] = {
    // Select › Modify: a radius as written, refused beyond the command's largest or not finite.
    {"select.modify.border", R"j({"radius":201})j",
     "error: invalid parameters for `select.modify.border`: radius must be a number in 0..200",
     "select.all"},
    {"select.modify.border", R"j({"radius":200,"x":1})j", "=> {\"selected\":false}", "select.all"},
    {"select.modify.smooth", R"j({"radius":501})j",
     "error: invalid parameters for `select.modify.smooth`: radius must be a number in 0..500",
     "select.all"},
    {"select.modify.feather", R"j({"radius":1e300})j",
     "error: invalid parameters for `select.modify.feather`: radius must be a number in 0..1000",
     "select.all"},
    {"select.modify.feather", R"j({"radius":-5})j", "=> {\"selected\":true}", "select.all"},
    {"select.modify.expand", R"j({"radius":"x"})j", "=> {\"selected\":true}", "select.all"},
    {"select.modify.contract", R"j({"radius":true})j", "=> {\"selected\":true}", "select.all"},
    {"select.modify.expand", R"j({"radius":1000000})j",
     "error: invalid parameters for `select.modify.expand`: radius must be a number in 0..500",
     "select.all"},
    // Grow and Similar: the tolerance as written, the sampling flag with its default.
    {"select.grow", R"j({"tolerance":"x","sampleAllLayers":"no"})j", "=> {\"selected\":true}",
     "select.all"},
    {"select.similar", R"j({"tolerance":-1e300,"sampleAllLayers":true})j", "=> {\"selected\":true}",
     "select.all"},
    {"select.grow", R"j({})j",
     "error: command `select.grow` is not available right now: no selection"},
    // The marquee: its mode by word (unknown words replace), its shape and edge flags.
    {"select.rect", R"j({"x":0,"y":0,"width":4,"height":4,"mode":"nope","ellipse":1})j", "=> null"},
    {"select.rect",
     R"j({"x":0,"y":0,"width":4,"height":4,"mode":"add","ellipse":true,"antiAlias":"x"})j",
     "=> null", "select.all"},
    // Sky: the threshold and softness as written, the sampling flag and the mode.
    {"select.sky", R"j({"threshold":0,"softness":100})j",
     "=> "
     "{\"bounds\":[0,0,32,32],\"changed\":true,\"coverage\":0.8434359681372549,\"selected\":true}"},
    {"select.sky", R"j({"threshold":0,"softness":-50,"sampleAllLayers":"x","mode":"add"})j",
     "=> "
     "{\"bounds\":[0,0,32,32],\"changed\":true,\"coverage\":0.8444125306372549,\"selected\":true}"},
    {"select.sky", R"j({"threshold":"x","softness":1e300,"sampleAllLayers":false})j",
     "=> {\"changed\":false,\"coverage\":0,\"message\":\"No sky was "
     "detected\",\"selected\":false}"},
    {"select.sky", R"j({"threshold":100})j",
     "=> "
     "{\"bounds\":[0,0,32,32],\"changed\":true,\"coverage\":0.818719362745098,\"selected\":true}"},
    // Isolate Layers: a flag, toggling for anything else.
    {"select.isolateLayers", R"j({"on":1})j", "=> {\"isolated\":true,\"layers\":[$id]}"},
    {"select.isolateLayers", R"j({"on":false})j", "=> {\"isolated\":false,\"layers\":[]}"},
    {"select.isolateLayers", R"j({"on":true})j", "=> {\"isolated\":true,\"layers\":[$id]}",
     "select.isolateLayers"},
    {"select.isolateLayers", R"j({"on":null})j", "=> {\"isolated\":false,\"layers\":[]}",
     "select.isolateLayers"},
};

TEST(DeclaredReadersTest, SelectionCommandsReadAsTheHandWrittenReadersDid) {
  reader_rows::expect_rows(kSelectRows, {.start = reader_rows::Start::Small});
}

// The marquee's mode, shape, edge and feather, seen in the selection it leaves over a selection
// of the canvas's left half: the sum of its mask over the canvas and its value at (4, 4).
TEST(DeclaredReadersTest, TheMarqueeReadsItsModeShapeEdgeAndFeather) {
  const struct {
    const char* params;
    const char* outcome;
  } cases[] = {
      {R"j({"mode":"add"})j", "sum=592.000 at=1.000"},
      {R"j({"mode":"subtract","ellipse":true})j", "sum=413.373 at=1.000"},
      {R"j({"mode":"intersect","ellipse":true,"antiAlias":false})j", "sum=100.000 at=0.000"},
      {R"j({"mode":"Add","ellipse":1,"antiAlias":0})j", "sum=200.000 at=1.000"},
      {R"j({"mode":7,"feather":4.5})j", "sum=195.345 at=0.510"},
      {R"j({"feather":"x","ellipse":"yes"})j", "sum=200.000 at=1.000"},
      {R"j({"feather":5000,"mode":"add"})j", "sum=512.000 at=1.000"},
      {R"j({"feather":-3,"ellipse":true})j", "sum=157.255 at=0.000"},
  };
  for (const auto& c : cases) {
    Session s;
    s.add_document(small_document(), std::nullopt);
    ASSERT_TRUE(s.execute("select.rect", parse(R"({"x":0,"y":0,"width":16,"height":32})")));
    json::Value params = parse(c.params);
    for (const auto& [key, value] : {std::pair{"x", 4}, {"y", 2}, {"width", 20}, {"height", 10}})
      params.as_object().insert_or_assign(key, json::Value(value));
    auto r = s.execute("select.rect", params);
    ASSERT_TRUE(r) << to_string(r.error());
    const auto& selection = s.active_doc()->doc->selection;
    double sum = 0;
    for (std::int32_t y = 0; selection && y < 32; ++y)
      for (std::int32_t x = 0; x < 32; ++x) sum += value_at(*selection, x, y);
    const float at = selection ? value_at(*selection, 4, 4) : -1.0f;
    EXPECT_EQ(fmt::format("sum={:.3f} at={:.3f}", sum, at), c.outcome) << c.params;
  }
}

}  // namespace
}  // namespace declared_readers_select_test
}  // namespace corvanthel_engine
