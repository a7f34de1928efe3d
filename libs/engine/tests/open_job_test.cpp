// The background opening job: a file or bytes read and imported on a job thread, the document
// added when the job is waited for, and the ways the job fails or is cancelled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/io.hpp"
#include "core/jobs.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace open_job_test {
namespace {

namespace fs = std::filesystem;
using corvanthel_engine::testing::parse;
using corvanthel_engine::testing::small_document;

// A w × h RGBA 8-bit PNG written by the codecs library.
std::vector<std::uint8_t> png_bytes(std::uint32_t w, std::uint32_t h) {
  // `w` is widened before the multiplication, so the byte count is not computed in 32 bits.
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  // A repeating pattern instead of a flat fill; the cast wraps at 256, so byte 37 holds 259 - 256
  // = 3.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
  auto image = corvanthel_codecs::Image::from_raw(w, h, corvanthel_codecs::ChannelLayout::Rgba,
                                                 corvanthel_codecs::SampleType::U8, std::move(px));
  // The fatal ASSERT macros return without a value and so cannot be used in a function that
  // returns bytes.
  EXPECT_TRUE(image.has_value());
  auto bytes = corvanthel_codecs::encode(*image, corvanthel_codecs::Format::Png, {});
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

// Gives each test a directory of its own and removes it with its contents afterwards. The process
// id in the name keeps test processes running at the same time apart.
class OpenJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("corvanthel-open-job-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(OpenJobTest, OpensAPathOrBytesAsTheNewActiveDocument) {
  const std::vector<std::uint8_t> png = png_bytes(5, 3);
  const std::string path = dir / "pic.png";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                              static_cast<std::streamsize>(png.size()));
  // The same checks run for a path and for bytes already in memory, so both kinds of source must
  // behave alike.
  const std::vector<std::pair<std::string, OpenSource>> cases = {
      {path, OpenPath{path}},
      {"held.png", std::make_shared<const std::vector<std::uint8_t>>(png)},
  };
  Session s;
  // A document already sits at index 0, so the opened ones must land at 1 and 2 and take over as
  // the active one.
  s.add_document(small_document(), std::nullopt);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [name, source] = cases[i];
    SCOPED_TRACE(name);
    auto job = s.start_open(name, source);
    ASSERT_TRUE(job.has_value()) << to_string(job.error());
    // The job has already been taken out of the pending slot and listed as running, so the caller
    // needs only its id.
    EXPECT_FALSE(s.jobs().pending);
    const auto running = s.running_jobs();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].id, job->id);
    EXPECT_EQ(running[0].command, "file.open");
    EXPECT_EQ(running[0].label, "Opening " + name);
    // The document does not exist until the job is finished, so the job cannot be tied to one.
    EXPECT_FALSE(running[0].document);

    // Waiting also completes the opening on the session: the size, active index and document
    // checks below hold only after this call.
    auto result = s.wait_job(job->id);
    ASSERT_TRUE(result.has_value()) << to_string(result.error());
    const std::size_t index = i + 1;
    json::Value expected(json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))},
                                      {"name", json::Value(name)},
                                      {"warnings", json::Value(json::Array{})},
                                      {"color", parse(R"({"action": "untagged", "ask": false, "missing": true,
                                                          "policy": "preserve", "working": "sRGB IEC61966-2.1"})")}});
    EXPECT_EQ(*result, expected) << "an untagged file under the default settings stays untagged";
    ASSERT_EQ(s.documents.size(), index + 1);
    EXPECT_EQ(s.active, index);
    EXPECT_EQ(s.documents[index].doc->size.width, 5u);
    EXPECT_EQ(s.documents[index].doc->size.height, 3u);
    // Holds for the path case too: opening through the job does not itself record where the file
    // came from.
    EXPECT_FALSE(s.documents[index].path);
    // Exactly one outcome is expected in each pass, so the one collected in the first pass must
    // not be reported again in the second.
    const auto ended = s.poll_jobs();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].command, "file.open");
    EXPECT_TRUE(std::holds_alternative<JobOutcome::Done>(ended[0].outcome.kind));
  }
}

TEST_F(OpenJobTest, UnreadableOrUnsupportedInputFailsWithTheReason) {
  const std::string missing = dir / "none.png";
  const std::vector<std::uint8_t> junk = {1, 2, 3, 4};
  // The expected message is taken from a direct import of the same bytes, so the test requires the
  // job to pass the reason on unchanged without fixing its wording.
  const auto import_text =
      corvanthel_io::to_string(corvanthel_io::import_with("junk.png", junk, corvanthel_io::ImportHooks{}).error());
  Session s;
  // Starting succeeds even though the file is missing. The file is read inside the job, so the
  // error appears only when the job is waited for.
  auto gone = s.start_open("none.png", OpenPath{missing});
  ASSERT_TRUE(gone.has_value());
  auto gone_result = s.wait_job(gone->id);
  ASSERT_FALSE(gone_result.has_value());
  ASSERT_TRUE(gone_result.error().is<EngineError::Failed>());
  const std::string text = to_string(gone_result.error());
  EXPECT_TRUE(text.starts_with(missing + ": ")) << text;
  EXPECT_NE(text.find("No such file"), std::string::npos) << text;

  auto bad = s.start_open("junk.png", std::make_shared<const std::vector<std::uint8_t>>(junk));
  ASSERT_TRUE(bad.has_value());
  auto bad_result = s.wait_job(bad->id);
  ASSERT_FALSE(bad_result.has_value());
  ASSERT_TRUE(bad_result.error().is<EngineError::Failed>());
  EXPECT_EQ(to_string(bad_result.error()), import_text);
  // Neither failure may leave an empty document or an active index behind.
  EXPECT_TRUE(s.documents.empty());
  EXPECT_FALSE(s.active);
}

TEST_F(OpenJobTest, CancelledBeforeItRunsAddsNothing) {
  Session s;
  auto job = s.start_open("held.png", std::make_shared<const std::vector<std::uint8_t>>(png_bytes(4, 4)));
  ASSERT_TRUE(job.has_value());
  // Cancelling does not replace waiting: the wait afterwards is what delivers the cancelled
  // result, and the job is then no longer listed.
  EXPECT_TRUE(s.cancel_job(job->id));
  auto result = s.wait_job(job->id);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<EngineError::Cancelled>());
  EXPECT_TRUE(s.running_jobs().empty());
  EXPECT_TRUE(s.documents.empty());
}

TEST_F(OpenJobTest, SecondJobInOneCommandIsRefusedAndThePendingOneDropped) {
  Session s;
  RunCtx run;
  // With this flag set, `jobs::run` leaves the job it starts in the session's pending slot, which
  // stands for a command that has already started its one job.
  run.background = true;
  ASSERT_TRUE(jobs::run(s, run, "First", false, [](JobCtx) -> Result<int> { return 1; },
      [](Session&, int) -> Result<json::Value> { return json::Value{}; }));
  ASSERT_TRUE(s.jobs().pending);
  // The shared state is copied out first, because the refused call empties the pending slot and
  // the cancellation could not be seen afterwards.
  const auto shared = s.jobs().pending->shared;
  auto job = s.start_open("x.png", OpenPath{"x.png"});
  ASSERT_FALSE(job.has_value());
  EXPECT_EQ(to_string(job.error()), "`Opening x.png` started a second background job in one command");
  // The refusal also cancels and drops the first job, so a command that breaks the rule of one job
  // leaves nothing running.
  EXPECT_FALSE(s.jobs().pending);
  EXPECT_TRUE(shared->is_cancelled());
  EXPECT_TRUE(s.running_jobs().empty());
}

}  // namespace
}  // namespace open_job_test
}  // namespace corvanthel_engine
