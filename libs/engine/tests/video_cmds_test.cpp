// The video-layer commands and Render Video: blank layers and layers from folders or files, the
// frame commands at the timeline's current frame with the timeline fitted to the layer, reload
// and rasterize, the refusals, the memory guard of loading, and rendering to numbered files or an
// animated GIF read back by ImageMagick and gifsicle.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/memory_budget.hpp"
#include "corvanthel_engine/commands.hpp"
#include "file/file_cmds.hpp"
#include "layer_cmd_fixture.hpp"
#include "temp_files.hpp"
#include "video/video_cmds.hpp"

namespace corvanthel_engine {
namespace video_cmds_test {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Drives the video-layer commands and Render Video through a session, using real image files in
// temporary folders, and reads the results back from the document or with command-line tools.
// Frames are told apart by their red value, so one pixel shows which frame the layer displays
// after the timeline moves or frames are added and removed. The tests need `convert`, `identify`
// and `gifsicle` on the path. This helper returns what a command prints and ignores its exit
// status; if the pipe cannot be opened the text is empty, so the failure appears in the caller's
// comparison.
std::string shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    ::pclose(pipe);
  }
  return out;
}

// Writes a w × h image of one colour with ImageMagick.
void write_image(const fs::path& path, std::string_view color, int w = 2, int h = 2) {
  // The quotes keep the shell from reading the brackets in a colour such as rgb(10,0,0). A failed
  // assertion returns from this helper only, and the calling test goes on.
  ASSERT_EQ(std::system(fmt::format("convert -size {}x{} xc:'{}' '{}'", w, h, color,
                                    path.string()).c_str()),
            0);
}

// Works only on a result object that has "frames"; the lookup is dereferenced unchecked.
std::uint64_t frames_of(const json::Value& result) {
  return result.as_object().find("frames")->as_uint();
}

// Needs an active layer that carries video. The reference belongs to the current document, so
// fetch it again after a command that changes the document.
const corvanthel_doc::VideoData& video_of(const Session& s) {
  return *current(s).layer(*s.active_doc()->active_layer())->video;
}

const corvanthel_doc::Timeline& timeline(const Session& s) { return *current(s).timeline; }

// The red value the active layer shows at (0, 0).
float shown_red(const Session& s) {
  // Reads the layer's own raster and not a stored frame, so it checks that the commands keep the
  // shown pixels in step with the current frame. Values run from 0 to 1.
  return value_at(*current(s).layer(*s.active_doc()->active_layer())->content.as_raster(), 0, 0);
}

// A session with a video layer of `n` frames loaded from a folder, frame i of grey i × 10.
Session folder_session(const TempDir& dir, int n, std::string_view timeline = "") {
  // Only red carries the frame number: frame 2 is 20, read back as 20/255. Values stay within 255
  // up to frame 25. The two-digit names keep byte order and frame order the same.
  for (int i = 0; i < n; ++i)
    write_image(dir.path() / fmt::format("f{:02}.png", i), fmt::format("rgb({},0,0)", i * 10));
  Session s = holding(2, 2, {});
  // The timeline has to exist before the layer is loaded when a test wants its own duration and
  // rate; otherwise loading sets one up to fit the frames.
  if (!timeline.empty()) run(s, "timeline.create", timeline);
  run(s, "layer.videoLayers.newVideoLayerFromFile",
      R"({"path":")" + dir.path().string() + R"("})");
  return s;
}

TEST(VideoCmds, RecordsOfTheTable) {
  struct Row {
    std::string_view id, label, menu;
  };
  // The order of the rows is checked too, since they are matched by index. These are menu labels;
  // the undo labels tested below can differ, as "Video" becomes "Rasterize Video" and the ellipsis
  // is dropped.
  const Row rows[] = {
      {"layer.videoLayers.newBlankVideoLayer", "New Blank Video Layer", "Layer>Video Layers"},
      {"layer.videoLayers.insertBlankFrame", "Insert Blank Frame", "Layer>Video Layers"},
      {"layer.videoLayers.duplicateFrame", "Duplicate Frame", "Layer>Video Layers"},
      {"layer.videoLayers.deleteFrame", "Delete Frame", "Layer>Video Layers"},
      {"layer.videoLayers.restoreFrame", "Restore Frame", "Layer>Video Layers"},
      {"layer.videoLayers.restoreAllFrames", "Restore All Frames", "Layer>Video Layers"},
      {"layer.videoLayers.showAlteredVideo", "Show Altered Video", "Layer>Video Layers"},
      {"layer.videoLayers.rasterize", "Rasterize", "Layer>Video Layers"},
      {"layer.rasterize.video", "Video", "Layer>Rasterize"},
      {"layer.videoLayers.newVideoLayerFromFile", "New Video Layer from File\u2026",
       "Layer>Video Layers"},
      {"layer.videoLayers.replaceFootage", "Replace Footage\u2026", "Layer>Video Layers"},
      {"layer.videoLayers.interpretFootage", "Interpret Footage\u2026", "Layer>Video Layers"},
      {"layer.videoLayers.reloadFrame", "Reload Frame", "Layer>Video Layers"},
      {"file.export.renderVideo", "Render Video\u2026", "File>Export"},
  };
  const std::vector<CommandSpec> specs = video_cmds::specs();
  // Stops the test on a different count, because the loop indexes both lists with the same number.
  ASSERT_EQ(specs.size(), std::size(rows));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(specs[i].id, rows[i].id);
    EXPECT_EQ(specs[i].label, rows[i].label) << rows[i].id;
    std::string menu;
    // Joins the menu parts with ">" between them, so {"Layer", "Rasterize"} becomes
    // "Layer>Rasterize".
    for (std::string_view part : specs[i].menu) menu += (menu.empty() ? "" : ">") + std::string(part);
    EXPECT_EQ(menu, rows[i].menu) << rows[i].id;
    EXPECT_EQ(specs[i].params, "{} \u2192 {}") << rows[i].id;
    EXPECT_TRUE(specs[i].mutating) << rows[i].id;
    EXPECT_FALSE(specs[i].shortcut) << rows[i].id;
  }
}

TEST(VideoCmds, BlankLayersAndTheTimeline) {
  Session s = holding(4, 4, {});
  run_undoable(s, "layer.videoLayers.newBlankVideoLayer");
  EXPECT_EQ(label(s), "New Blank Video Layer");
  // With no timeline in the document, the command makes one of a single frame at 30 frames a
  // second, and the layer gets one empty frame to match.
  EXPECT_EQ(timeline(s), (corvanthel_doc::Timeline{30.0f, 1, 0, 0, 1}));
  EXPECT_EQ(video_of(s).frames.size(), 1u);
  EXPECT_TRUE(video_of(s).show_altered);
  EXPECT_TRUE(video_of(s).frames[0].content_bounds().is_empty());
  EXPECT_EQ(current(s).layer(*s.active_doc()->active_layer())->name, "Video Layer 1");

  Session t = holding(4, 4, {});
  run(t, "timeline.create", R"({"duration":48,"fps":12})");
  run(t, "timeline.setFrame", R"({"frame":7})");
  // A copy, because the command replaces the document. With a timeline present the layer takes its
  // 48 frames and 12 frames a second from it, and the timeline, current frame included, stays as
  // it was.
  const corvanthel_doc::Timeline before = timeline(t);
  run(t, "layer.videoLayers.newBlankVideoLayer");
  EXPECT_EQ(video_of(t).frames.size(), 48u);
  EXPECT_EQ(timeline(t), before);
  EXPECT_EQ(video_of(t).fps, 12.0f);
}

TEST(VideoCmds, FrameCommandsAtTheCurrentFrame) {
  const TempDir dir("video_frames");
  Session s = folder_session(dir, 5);
  ASSERT_EQ(video_of(s).frames.size(), 5u);
  EXPECT_EQ(timeline(s).duration, 5u);
  run(s, "timeline.setFrame", R"({"frame":2})");
  EXPECT_NEAR(shown_red(s), 20.0f / 255, 1e-6);
  // Insert puts a blank frame after the current one.
  EXPECT_EQ(frames_of(run_undoable(s, "layer.videoLayers.insertBlankFrame")), 6u);
  EXPECT_EQ(label(s), "Insert Blank Frame");
  // Frames count from 0: with frame 2 current the blank one lands at index 3, and the old frame 3
  // moves to 4. Duration and work area end grow from 5 to 6 along with the layer.
  EXPECT_TRUE(video_of(s).frames[3].content_bounds().is_empty());
  EXPECT_EQ(timeline(s).duration, 6u);
  EXPECT_EQ(timeline(s).work_end, 6u);
  EXPECT_NEAR(shown_red(s), 20.0f / 255, 1e-6);
  // Duplicate copies the current frame after it; past the layer's end nothing is copied.
  EXPECT_EQ(frames_of(run_undoable(s, "layer.videoLayers.duplicateFrame")), 7u);
  // The copy goes in at index 3 and pushes the blank frame to 4, so the reds are now 0, 10, 20,
  // 20, blank, 30, 40.
  EXPECT_EQ(video_of(s).frames[3], video_of(s).frames[2]);
  // A timeline of 30 frames is longer than the layer's seven, which makes frame 20 a position
  // where the layer has no frame to copy.
  run(s, "timeline.create", R"({"duration":30})");
  run(s, "timeline.setFrame", R"({"frame":20})");
  EXPECT_EQ(frames_of(run(s, "layer.videoLayers.duplicateFrame")), 7u);
  // Restore blanks the frame there when it exists.
  run(s, "timeline.setFrame", R"({"frame":0})");
  EXPECT_EQ(frames_of(run_undoable(s, "layer.videoLayers.restoreFrame")), 7u);
  // Frame 0 was loaded with red 0, so the shown value alone could not tell a blank frame from a
  // black one; the empty bounds do.
  EXPECT_TRUE(video_of(s).frames[0].content_bounds().is_empty());
  EXPECT_EQ(shown_red(s), 0.0f);
  // Delete takes the current frame; the duration does not shrink.
  EXPECT_EQ(frames_of(run_undoable(s, "layer.videoLayers.deleteFrame")), 6u);
  // The layer goes from seven frames to six while the timeline stays at 30, so the two lengths may
  // differ after a delete.
  EXPECT_EQ(timeline(s).duration, 30u);
  // The current frame stays at 0 and the frame with red 10 moves down into it, so the shown pixels
  // must be refreshed.
  EXPECT_NEAR(shown_red(s), 10.0f / 255, 1e-6);
  // Show Altered toggles; Interpret Footage takes any number.
  run(s, "layer.videoLayers.showAlteredVideo");
  EXPECT_FALSE(video_of(s).show_altered);
  run(s, "layer.videoLayers.interpretFootage", R"({"fps":-2.5})");
  EXPECT_EQ(video_of(s).fps, -2.5f);
  // A value that is not a number raises no error and leaves the rate at -2.5.
  run(s, "layer.videoLayers.interpretFootage", R"({"fps":"fast"})");
  EXPECT_EQ(video_of(s).fps, -2.5f);
  // The frames are blanked in place: the count stays at six.
  EXPECT_EQ(frames_of(run_undoable(s, "layer.videoLayers.restoreAllFrames")), 6u);
  for (const Surface& f : video_of(s).frames) EXPECT_TRUE(f.content_bounds().is_empty());
}

TEST(VideoCmds, DeletingKeepsTheLastFrame) {
  const TempDir dir("video_delete");
  Session one = folder_session(dir, 1);
  // Deleting the only frame is not an error; the command succeeds and reports that one frame is
  // still there.
  EXPECT_EQ(frames_of(run(one, "layer.videoLayers.deleteFrame")), 1u);
  const TempDir ten_dir("video_delete_ten");
  Session ten = folder_session(ten_dir, 10);
  EXPECT_EQ(frames_of(run(ten, "layer.videoLayers.deleteFrame")), 9u);
  EXPECT_EQ(timeline(ten).duration, 10u);
  // After frame 0 is deleted the layer holds indexes 0 to 8, but the timeline still reaches 9.
  // Past its end the layer shows its last frame, the one with red 90.
  run(ten, "timeline.setFrame", R"({"frame":9})");
  EXPECT_NEAR(shown_red(ten), 90.0f / 255, 1e-6);  // the ninth frame left, once frame 9
}

TEST(VideoCmds, LoadingChoosesImagesByName) {
  const TempDir dir("video_names");
  // Written in reverse name order, so the order in which the files were made cannot pass for
  // sorting. The capitals in ".PNG" must not matter, and the two files that are not images must be
  // skipped without an error.
  write_image(dir.path() / "c.jpeg", "rgb(0,0,255)");
  write_image(dir.path() / "a.PNG", "rgb(255,0,0)");
  std::ofstream(dir.path() / "b.txt") << "not an image";
  std::ofstream(dir.path() / ".DS_Store") << "Bud1";
  const auto frames = video_cmds::load_frames(dir.path().string(), kRgba8, "test");
  ASSERT_TRUE(frames) << error_text(frames);
  ASSERT_EQ(frames->size(), 2u);
  EXPECT_NEAR(value_at((*frames)[0], 0, 0), 1.0f, 1e-6);  // a.PNG first
  // frame10 sorts before frame2, by bytes.
  const TempDir numbered("video_numbered");
  // The names first differ at the sixth character, where "1" comes before "2". Numbered frames
  // need leading zeros to load in counting order.
  write_image(numbered.path() / "frame2.png", "rgb(0,0,0)");
  write_image(numbered.path() / "frame10.png", "rgb(255,0,0)");
  const auto sorted = video_cmds::load_frames(numbered.path().string(), kRgba8, "test");
  ASSERT_TRUE(sorted);
  EXPECT_NEAR(value_at((*sorted)[0], 0, 0), 1.0f, 1e-6);

  const TempDir empty("video_empty");
  std::ofstream(empty.path() / "notes.txt") << "x";
  const std::string e = empty.path().string();
  EXPECT_EQ(error_text(video_cmds::load_frames(e, kRgba8, "test")), "no images in `" + e + "`");
  const std::string missing = (empty.path() / "gone.png").string();
  // Finding the text at position 0 tests the beginning only; what follows the colon is left open
  // here. The text file below is refused under its own name, not as a folder without images.
  EXPECT_EQ(error_text(video_cmds::load_frames(missing, kRgba8, "test")).rfind("read `" + missing + "`: ", 0), 0u);
  const std::string text = (empty.path() / "notes.txt").string();
  EXPECT_EQ(error_text(video_cmds::load_frames(text, kRgba8, "test")).rfind("`" + text + "`: ", 0), 0u);
}

TEST(VideoCmds, LayersFromFilesAndReloading) {
  const TempDir dir("video_file");
  fs::create_directories(dir.path() / "shots");
  const std::string clip = (dir.path() / "shots" / "clip.psd").string();
  // The clip is 3 × 2 and goes into a 4 × 4 document, so the bounds checked below show that a
  // frame keeps its own size and sits at the top left.
  ASSERT_TRUE(file_cmds::save_doc(small_document(3, 2), clip).has_value());
  Session s = holding(4, 4, {});
  const json::Value r = run_undoable(s, "layer.videoLayers.newVideoLayerFromFile",
                                     R"({"fps":0,"path":")" + clip + R"("})");
  EXPECT_EQ(label(s), "New Video Layer from File");
  EXPECT_EQ(frames_of(r), 1u);
  EXPECT_EQ(current(s).layer(*s.active_doc()->active_layer())->name, "clip 1");
  // A rate of 0 is kept on the layer as given, but the new timeline does not take it and runs at
  // 30.
  EXPECT_EQ(timeline(s).fps, 30.0f);
  EXPECT_EQ(video_of(s).fps, 0.0f);
  EXPECT_EQ(video_of(s).frames[0].content_bounds(), (Rect{0, 0, 3, 2}));
  // A path of the wrong type gets the same answer as a missing one.
  EXPECT_EQ(run_error(s, "layer.videoLayers.newVideoLayerFromFile", R"({"path":7})"),
            "invalid parameters for `layer.videoLayers.newVideoLayerFromFile`: need `path`");
  EXPECT_EQ(run_error(s, "layer.videoLayers.replaceFootage", "{}"),
            "invalid parameters for `layer.videoLayers.replaceFootage`: need `path`");
  EXPECT_EQ(frames_of(run(s, "layer.videoLayers.reloadFrame")), 1u);

  // A changed folder changes the frame count and the duration on reload.
  const TempDir frames("video_reload");
  Session f = folder_session(frames, 2);
  // Added after loading, so the count of three can come only from reading the folder again.
  write_image(frames.path() / "f02.png", "rgb(200,0,0)");
  EXPECT_EQ(frames_of(run(f, "layer.videoLayers.reloadFrame")), 3u);
  EXPECT_EQ(timeline(f).duration, 3u);
  // A blank layer has nothing to reload.
  run(f, "layer.videoLayers.newBlankVideoLayer");
  // The new blank layer is now the active one, so the reload is aimed at it and not at the folder
  // layer below.
  EXPECT_EQ(run_error(f, "layer.videoLayers.reloadFrame"),
            "invalid parameters for `layer.videoLayers.reloadFrame`: this layer has no file source to reload");
}

TEST(VideoCmds, RasterizeKeepsTheShownPixels) {
  const TempDir dir("video_raster");
  Session s = folder_session(dir, 3);
  run(s, "timeline.setFrame", R"({"frame":1})");
  // Copied before the command replaces the document. Frame 1 is current, so rasterizing the first
  // frame by mistake would give red 0 where 10 is expected.
  const Surface shown = *current(s).layer(*s.active_doc()->active_layer())->content.as_raster();
  EXPECT_EQ(json::write_compact(run_undoable(s, "layer.rasterize.video")), R"({"rasterized":true})");
  EXPECT_EQ(label(s), "Rasterize Video");
  const Layer& layer = *current(s).layer(*s.active_doc()->active_layer());
  EXPECT_FALSE(layer.video);
  EXPECT_EQ(*layer.content.as_raster(), shown);
  // Without its video data the layer no longer passes the enabled rule of the frame commands, and
  // the reason says what to select.
  EXPECT_EQ(s.disabled_reason_with("layer.videoLayers.deleteFrame", json::Value{}),
            "select a video layer");
}

TEST(VideoCmds, HostileSizesAreRefused) {
  // A folder whose frames would pass the memory there is stops with the memory error.
  const TempDir dir("video_memory");
  for (int i = 0; i < 6; ++i) write_image(dir.path() / fmt::format("f{}.png", i), "red", 64, 48);
  {
    // At four bytes a pixel a 64 × 48 frame takes 12288, so the limit of 36864 covers three frames
    // while the folder holds six. The block ends the limit before the rest of the test runs.
    const memory::ScopedLimit limit(64.0 * 48 * 4 * 3);
    const std::string text =
        error_text(video_cmds::load_frames(dir.path().string(), kRgba8, "layer.videoLayers.newVideoLayerFromFile"));
    EXPECT_EQ(text.rfind("not enough memory: ", 0), 0u) << text;
  }
  // A timeline of 2^64 − 1 frames: no layer of that many frames, no render of them.
  Session s = holding(4, 4, {});
  // This is the largest unsigned 64-bit number: adding one wraps to 0, and multiplying it by a
  // frame size can wrap to something small. The size checks must refuse it without being misled by
  // that.
  run(s, "timeline.create", R"({"duration":18446744073709551615})");
  EXPECT_NE(run_error(s, "layer.videoLayers.newBlankVideoLayer").find("not enough memory"),
            std::string::npos);
  // The refusal must come before a layer is added.
  EXPECT_EQ(current(s).layers.size(), 0u);
  const TempDir out("video_huge");
  const std::string folder = out.path().string();
  // The animated GIF is refused for memory and the numbered files for disk space, so each way of
  // rendering has its own check. Both must come before any output, as the folder has to stay
  // empty.
  EXPECT_NE(run_error(s, "file.export.renderVideo", R"({"format":"gif","dir":")" + folder + R"("})")
                .find("not enough memory"),
            std::string::npos);
  EXPECT_NE(run_error(s, "file.export.renderVideo", R"({"dir":")" + folder + R"("})")
                .find("not enough disk space"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(VideoCmds, RenderToNumberedFiles) {
  Session s = holding(3, 2, {pixel_layer("Paint", {0, 0, 3, 2}, {0, 1, 0, 1})});
  // Swaps in a renamed copy, since the shared document is const. The name matters because the
  // output files take their stem from it.
  s.active_doc()->doc = std::make_shared<const Document>([&] {
    Document d = current(s);
    d.name = "holiday.psd";
    return d;
  }());
  run(s, "timeline.create", R"({"duration":3})");
  const TempDir dir("video_render");
  // Neither "deep" nor "er" exists yet, so the command has to create both levels.
  const fs::path folder = dir.path() / "deep" / "er";
  const auto before = s.active_doc()->doc;
  const json::Value r = run(s, "file.export.renderVideo", R"({"dir":")" + folder.string() + R"("})");
  EXPECT_EQ(json::write_compact(r), json::write_compact(json::Value(json::Object{
                                        {"frames", std::uint64_t(3)}, {"dir", folder.string()}})));
  // Numbering starts at 0 with four digits, from holiday_0000.png to holiday_0002.png. No format
  // was passed, so this also fixes PNG as the default.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(shell("identify -format '%w %h' '" + (folder / fmt::format("holiday_{:04}.png", k)).string() + "'"),
              "3 2");
  // Rendering steps through the frames but must leave the same document object in place.
  EXPECT_EQ(s.active_doc()->doc, before);
  // Four digits are the least, not the most: 10000 keeps all five, so long renders do not
  // overwrite earlier files.
  EXPECT_EQ(video_cmds::frame_file_name("out", "holiday", 10000, "png"), "out/holiday_10000.png");
  EXPECT_EQ(video_cmds::frame_file_name("out", "a.b", 7, "tif"), "out/a.b_0007.tif");
  // An unknown format is reported when the first frame is rendered, so the message begins with
  // that frame's number.
  EXPECT_EQ(run_error(s, "file.export.renderVideo", R"({"dir":")" + folder.string() + R"(","format":"nope"})")
                .rfind("render frame 0: ", 0),
            0u);
  EXPECT_EQ(run_error(s, "file.export.renderVideo", R"({"format":"png"})"),
            "invalid parameters for `file.export.renderVideo`: need `dir`");
}

TEST(VideoCmds, RenderToAnAnimatedGif) {
  const TempDir dir("video_gif");
  const TempDir frames("video_gif_frames");
  // The timeline has four frames and the layer three, so the last frame rendered lies past the
  // layer's end.
  Session s = folder_session(frames, 3, R"({"duration":4,"fps":24})");
  s.active_doc()->doc = std::make_shared<const Document>([&] {
    Document d = current(s);
    // Only the last extension is removed, which leaves "holiday.v2" as the stem of the file.
    d.name = "holiday.v2.psd";
    return d;
  }());
  const json::Value r = run(s, "file.export.renderVideo", R"({"format":"GIF","dir":")" + dir.path().string() + R"("})");
  const std::string gif = (dir.path() / "holiday.v2.gif").string();
  EXPECT_EQ(json::write_compact(r), json::write_compact(json::Value(json::Object{
                                        {"file", gif}, {"frames", std::uint64_t(4)}})));
  // GIF delays are whole hundredths of a second: 100 / 24 is about 4.17, stored as 4, which
  // gifsicle shows as 0.04s.
  EXPECT_EQ(shell("identify -format '%T ' '" + gif + "'"), "4 4 4 4 ");
  const std::string info = shell("gifsicle --info '" + gif + "'");
  EXPECT_NE(info.find("4 images"), std::string::npos) << info;
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  EXPECT_NE(info.find("delay 0.04s"), std::string::npos) << info;
  // The frames' colours follow the layer: frame 3 repeats the last of its three frames.
  EXPECT_EQ(shell("convert '" + gif + "' -format '%[pixel:p{0,0}] ' info:"),
            "srgb(0,0,0) srgb(10,0,0) srgb(20,0,0) srgb(20,0,0) ");
  // At half a frame a second the rate counts as one frame a second.
  run(s, "timeline.setProps", R"({"fps":0.5})");
  // Same folder and name, so this render replaces the first file. A rate of 0.5 would mean a delay
  // of 200; counted as 1 it gives the 100 checked below.
  run(s, "file.export.renderVideo", R"({"format":"gif","dir":")" + dir.path().string() + R"("})");
  EXPECT_EQ(shell("identify -format '%T ' '" + gif + "'"), "100 100 100 100 ");
}

}  // namespace
}  // namespace video_cmds_test
}  // namespace corvanthel_engine
