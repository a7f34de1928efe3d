// Video sources and the timeline in the manifest: written text against fixtures written by
// hand, round trips, defaults and refused inputs with their messages along both reading paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "corvanthel_doc/video_json.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
using corvanthel_doc::Timeline;
using corvanthel_doc::VideoSource;

// A source without data is written as a bare string, one with data as an object whose single key
// is the name of the variant.
TEST(ManifestVideo, WritesTheFixturesAndReadsThemBack) {
  expect_fixture(VideoSource{VideoSource::Blank{}}, "\"Blank\"");
  // The quotation marks inside the path check escaping: each must appear in the text as a
  // backslash and a quote.
  expect_fixture(VideoSource{VideoSource::File{"/clips/caf\"e\".mov"}},
                 "{\n  \"File\": {\n    \"path\": \"/clips/caf\\\"e\\\".mov\"\n  }\n}");
  // current is 301 with a duration of 300, so a position past the end is written and read back as
  // it stands.
  expect_fixture(Timeline{29.97f, 300, 301, 12, 250},
                 "{\n  \"fps\": 29.97,\n  \"duration\": 300,\n  \"current\": 301,\n  \"work_start\": 12,\n"
                 "  \"work_end\": 250\n}");
  // write_timeline_field writes a key together with its value and so needs an open object around
  // it. The lambda supplies that object and returns the text once it is closed.
  auto member = [](const std::optional<Timeline>& t) {
    std::string out;
    corvanthel_base::json::Writer w(out, corvanthel_base::json::Writer::Layout::Compact);
    w.begin_object();
    write_timeline_field(w, t);
    w.end_object();
    return out;
  };
  // An absent timeline still gets its key, with null as the value.
  EXPECT_EQ(member(std::nullopt), R"({"timeline":null})");
  EXPECT_EQ(member(Timeline{24.0f, 10, 0, 0, 10}),
            R"({"timeline":{"fps":24.0,"duration":10,"current":0,"work_start":0,"work_end":10}})");
}

TEST(ManifestVideo, LenientForms) {
  const VideoSource blank{VideoSource::Blank{}};
  const VideoSource file{VideoSource::File{"a.mov"}};
  for (auto source : {kTree, kBuffered}) {
    EXPECT_TRUE(read_ok<VideoSource>(R"({"Blank": null})", source) == blank);
    // The unknown key size is skipped and not kept, so writing the value again yields the path
    // alone.
    const VideoSource extra = read_ok<VideoSource>(R"({"File": {"size": 3, "path": "a.mov"}})", source);
    EXPECT_TRUE(extra == file);
    EXPECT_EQ(pretty(extra), "{\n  \"File\": {\n    \"path\": \"a.mov\"\n  }\n}");
    // work_start is the one member with a default, 0. A current of 9 in a duration of 5 is
    // accepted, and the unknown x is skipped.
    const Timeline t = read_ok<Timeline>(R"({"fps": 24, "duration": 5, "current": 9, "work_end": 5, "x": []})",
                                         source);
    EXPECT_TRUE(t == (Timeline{24.0f, 5, 9, 0, 5}));
    // The positions are fps, duration, current, work_start, work_end.
    EXPECT_TRUE(read_ok<Timeline>("[12.5, 5, 1, 2, 3]", source) == (Timeline{12.5f, 5, 1, 2, 3}));
  }
  // These two forms are read along the buffered path alone; the tree path refuses both, as the
  // rows marked "ok" below show.
  EXPECT_TRUE(read_ok<VideoSource>(R"({"Blank": {}})", kBuffered) == blank);
  EXPECT_TRUE(read_ok<VideoSource>(R"({"File": ["a.mov"]})", kBuffered) == file);
}

TEST(ManifestVideo, RefusesMalformedSources) {
  // The payload has to fit the variant: File without data, or with a bare string, is refused, and
  // so is Blank with a number. For {"File": []} both paths fail but for different reasons: the
  // tree path takes no sequence at all, the buffered one takes it and finds the path missing.
  expect_cases<VideoSource>({
      {"\"blank\"", "unknown variant `blank`, expected `Blank` or `File`", nullptr},
      {"\"File\"", "invalid type: unit variant, expected struct variant", nullptr},
      {R"({"Film": null})", "unknown variant `Film`, expected `Blank` or `File`", nullptr},
      {R"({"File": "a.mov"})", "invalid type: string \"a.mov\", expected struct variant", nullptr},
      {R"({"File": ["a.mov"]})", "invalid type: sequence, expected struct variant", "ok"},
      {R"({"File": []})", "invalid type: sequence, expected struct variant",
       "invalid length 0, expected struct variant VideoSource::File with 1 element"},
      {R"({"File": {}})", "missing field `path`", nullptr},
      {R"({"File": {"path": 1}})", "invalid type: integer `1`, expected a string", nullptr},
      {R"({"Blank": 0})", "invalid type: integer `0`, expected unit", nullptr},
      {R"({"Blank": {}})", "invalid type: map, expected unit", "ok"},
      {"{}", "invalid value: map, expected map with a single key", nullptr},
      {R"({"Blank": null, "File": {"path": ""}})", "invalid value: map, expected map with a single key", nullptr},
      {"3", "invalid type: integer `3`, expected string or map", nullptr},
      {"[\"Blank\"]", "invalid type: sequence, expected string or map", nullptr},
      {"true", "invalid type: boolean `true`, expected string or map", nullptr},
  });
}

TEST(ManifestVideo, RefusesMalformedTimelines) {
  // A short array reports the position of the first required element it lacks. [24, 5] lacks
  // current at position 2. [24, 5, 0] reports 4 rather than 3, because work_start at position 3
  // falls back to its default and work_end at position 4 is the first real gap. A negative integer
  // is a wrong value, while 10.5 is a wrong type.
  expect_cases<Timeline>({
      {"null", "invalid type: null, expected struct Timeline", nullptr},
      {R"({"duration": 1, "current": 0, "work_end": 1})", "missing field `fps`", nullptr},
      {R"({"fps": 1, "current": 0})", "missing field `duration`", nullptr},
      {R"({"fps": 1, "duration": 1, "current": 0})", "missing field `work_end`", nullptr},
      {R"({"fps": "24", "duration": 1, "current": 0, "work_end": 1})", "invalid type: string \"24\", expected f32",
       nullptr},
      {R"({"fps": 24, "duration": 10.5, "current": 0, "work_end": 1})",
       "invalid type: floating point `10.5`, expected usize", nullptr},
      {R"({"fps": 24, "duration": -1, "current": 0, "work_end": 1})", "invalid value: integer `-1`, expected usize",
       nullptr},
      {R"({"fps": 24, "duration": 1, "current": 0, "work_start": null, "work_end": 1})",
       "invalid type: null, expected usize", nullptr},
      {"[]", "invalid length 0, expected struct Timeline with 5 elements", nullptr},
      {"[24]", "invalid length 1, expected struct Timeline with 5 elements", nullptr},
      {"[24, 5]", "invalid length 2, expected struct Timeline with 5 elements", nullptr},
      {"[24, 5, 0]", "invalid length 4, expected struct Timeline with 5 elements", nullptr},
      {"[24, 5, 0, 0]", "invalid length 4, expected struct Timeline with 5 elements", nullptr},
      {"[24, 5, 0, 0, 5, 6]", "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
  });
}

}  // namespace
