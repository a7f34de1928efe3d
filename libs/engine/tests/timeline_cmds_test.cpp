// The timeline commands: creating, stepping, going to a frame and configuring the timeline under
// its rules, the answer's form, video layers following the current frame, and that the changes
// count as changes without an undo step.
#include <gtest/gtest.h>

#include "corvanthel_engine/commands.hpp"
#include "layer_cmd_fixture.hpp"
#include "video/timeline_cmds.hpp"

namespace corvanthel_engine {
namespace timeline_cmds_test {
namespace {

using namespace testing;

// Returns the command's answer as compact JSON text, so the comparisons below also pin the key
// order and the way each number is written.
std::string timeline_of(Session& s, std::string_view id, std::string_view params = "{}") {
  return json::write_compact(run(s, id, params));
}

// {"timeline":{...}} with the given fields, its keys in the order the writer sorts them.
std::string answer(std::string_view fps, int duration, int current, int start, int end,
                   std::string_view time) {
  // Doubled braces stand for literal ones. The arguments follow the keys, so `end` goes in before
  // `start`, the reverse of the parameter order.
  return fmt::format(
      R"({{"timeline":{{"current":{},"duration":{},"fps":{},"time":{},"workEnd":{},"workStart":{}}}}})",
      current, duration, fps, time, end, start);
}

TEST(TimelineCmds, CreateAndItsDefaults) {
  struct Case {
    std::string_view params;
    std::string expected;
  };
  // A duration of 0 is raised to 1, while a negative or fractional one falls back to 30; an fps
  // that is negative or not a number falls back to 30.0. The work area spans the whole duration
  // each time.
  const Case cases[] = {
      {"{}", answer("30.0", 30, 0, 0, 30, "0.0")},
      {R"({"duration":0})", answer("30.0", 1, 0, 0, 1, "0.0")},
      {R"({"fps":-5,"duration":12})", answer("30.0", 12, 0, 0, 12, "0.0")},
      {R"({"duration":2.5,"fps":24})", answer("24.0", 30, 0, 0, 30, "0.0")},
      {R"({"duration":-3,"fps":"x"})", answer("30.0", 30, 0, 0, 30, "0.0")},
      {R"({"duration":18446744073709551615})",
       answer("30.0", -1, 0, 0, -1, "0.0")},
  };
  for (const Case& c : cases) {
    Session s = holding(4, 4, {});
    // `answer` takes ints, which cannot hold 2^64 - 1, so that case carries -1 in both duration
    // and workEnd. The loop swaps each for the full number and ends because the replacement
    // contains no "-1".
    std::string expected = c.expected;
    // The largest duration, written as it stands.
    for (std::size_t at; (at = expected.find("-1")) != std::string::npos;)
      expected.replace(at, 2, "18446744073709551615");
    EXPECT_EQ(timeline_of(s, "timeline.create", c.params), expected) << c.params;
  }
}

TEST(TimelineCmds, SteppingAndGoingToFrames) {
  Session s = holding(4, 4, {});
  // Without a timeline, stepping is disabled, yet `timeline.info` still runs and answers null.
  EXPECT_EQ(s.disabled_reason_with("timeline.nextFrame", json::Value{}),
            "no timeline (create one first)");
  EXPECT_EQ(timeline_of(s, "timeline.info"), R"({"timeline":null})");
  run(s, "timeline.create", R"({"fps":24})");
  EXPECT_EQ(timeline_of(s, "timeline.previousFrame"), answer("24.0", 30, 0, 0, 30, "0.0"));
  // Frame 1000 is clamped to the last one, 29 of 0..29. The time is 29 / 24 in single precision,
  // hence the long tail of digits.
  EXPECT_EQ(timeline_of(s, "timeline.setFrame", R"({"frame":1000})"),
            answer("24.0", 30, 29, 0, 30, "1.2083333730697632"));
  // Stepping stops at the last frame instead of wrapping round, as it did at frame 0 above.
  EXPECT_EQ(timeline_of(s, "timeline.nextFrame"), answer("24.0", 30, 29, 0, 30, "1.2083333730697632"));
  EXPECT_EQ(timeline_of(s, "timeline.setFrame", R"({"frame":12})"),
            answer("24.0", 30, 12, 0, 30, "0.5"));
  EXPECT_EQ(timeline_of(s, "timeline.previousFrame"), answer("24.0", 30, 11, 0, 30, "0.4583333432674408"));
  // Too large a frame is clamped, but a negative, fractional or absent one is an error.
  for (std::string_view bad : {R"({"frame":-1})", R"({"frame":3.5})", "{}"})
    EXPECT_EQ(run_error(s, "timeline.setFrame", bad),
              "invalid parameters for `timeline.setFrame`: need `frame`")
        << bad;
  EXPECT_EQ(timeline_of(s, "timeline.delete"), R"({"timeline":null})");
  Session none;
  EXPECT_EQ(none.disabled_reason_with("timeline.info", json::Value{}), "no document");
}

TEST(TimelineCmds, SettingsFollowTheRules) {
  struct Case {
    std::string_view params;
    std::string expected;
  };
  // Each row starts from duration 30, frame 20 and work area 5 to 25. Shortening to 10 pulls the
  // frame to 9 and workEnd to 10; a workEnd of 8 before workStart 12 becomes 13, keeping one
  // frame; 100 is cut to the duration; unusable fps and duration values leave the old ones.
  const Case cases[] = {
      {R"({"duration":10})", answer("30.0", 10, 9, 5, 10, "0.30000001192092896")},
      {R"({"workStart":12,"workEnd":8})", answer("30.0", 30, 20, 12, 13, "0.6666666865348816")},
      {R"({"fps":0,"workEnd":100})", answer("30.0", 30, 20, 5, 30, "0.6666666865348816")},
      {R"({"fps":"fast","duration":-2})", answer("30.0", 30, 20, 5, 25, "0.6666666865348816")},
  };
  for (const Case& c : cases) {
    Session s = holding(4, 4, {});
    run(s, "timeline.create", "{}");
    run(s, "timeline.setFrame", R"({"frame":20})");
    run(s, "timeline.setProps", R"({"workStart":5,"workEnd":25})");
    EXPECT_EQ(timeline_of(s, "timeline.setProps", c.params), c.expected) << c.params;
  }
}

TEST(TimelineCmds, NoUndoStepButARevision) {
  Session s = holding(4, 4, {});
  const std::size_t steps = s.active_doc()->history.past().size();
  const std::uint64_t revision = s.active_doc()->revision;
  run(s, "timeline.create", "{}");
  run(s, "timeline.nextFrame");
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
  // One revision for the create and one for the step.
  EXPECT_EQ(s.active_doc()->revision, revision + 2);
  EXPECT_TRUE(s.active_doc()->dirty());
}

TEST(TimelineCmds, VideoLayersShowTheCurrentFrame) {
  // Five frames, frame i filled with the value i / 10 at (0, 0).
  Layer video = pixel_layer("Video", {}, {});
  corvanthel_doc::VideoData data;
  for (int i = 0; i < 5; ++i) {
    Surface frame(kRgba8);
    const std::vector<float> rgba = {float(i) / 10, 0, 0, 1};
    frame.fill_rect({0, 0, 1, 1}, rgba);
    data.frames.push_back(frame);
  }
  video.video = data;
  // Taken before the layer is copied into the group, so that it can be found there by id.
  const LayerId id = video.id;
  Layer group("Group", LayerContent::group({video}));
  Session s = holding(4, 4, {group});
  run(s, "timeline.create", "{}");
  // Looks the layer up afresh at each call, so it reads the pixels as the latest command left
  // them.
  const auto shown = [&] { return value_at(*current(s).layer(id)->content.as_raster(), 0, 0); };
  EXPECT_FLOAT_EQ(shown(), 0.0f);
  run(s, "timeline.setFrame", R"({"frame":3})");
  // Half an 8-bit step of tolerance: 0.3 * 255 is 76.5, which no stored byte can hold.
  EXPECT_NEAR(shown(), 0.3f, 0.5 / 255);
  // The timeline has 30 frames but the video only five, so 5 and 29 keep showing its last frame,
  // 4.
  for (int frame : {4, 5, 29}) {
    run(s, "timeline.setFrame", fmt::format(R"({{"frame":{}}})", frame));
    EXPECT_NEAR(shown(), 0.4f, 0.5 / 255) << frame;
  }
  // With the timeline gone, the layer goes back to its first frame.
  run(s, "timeline.delete");
  EXPECT_FLOAT_EQ(shown(), 0.0f);
}

}  // namespace
}  // namespace timeline_cmds_test
}  // namespace corvanthel_engine
