// The "Switched to CPU rendering" window's two answers on the null backend: each is written to the
// preferences file, so that the next start knows it; a write that fails keeps the window open and
// says why.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "shell/gpu_status.hpp"

namespace gpu_fallback_test {
namespace {

using app_fixture::Harness;
using app_fixture::json::Value;

TEST(GpuFallbackChoice, IsWrittenToThePreferencesFile) {
  struct Case {
    bool retry;
    bool write_fails;
    std::string_view mode;
  };
  const Case cases[] = {
      {false, false, "cpu"}, {true, false, "gpu"}, {false, true, "cpu"}, {true, true, "gpu"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "retry " << c.retry << ", failing write " << c.write_fails);
    std::vector<std::string> written;
    auto services = app_fixture::test_services(std::make_shared<app_fixture::Written>());
    services.prefs_write =
        [&](std::string_view text) -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
      if (c.write_fails)
        return std::unexpected(
            corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::File, "disk full"});
      written.emplace_back(text);
      return {};
    };
    Harness h(std::move(services));
    h.app.ui_state.gpu_fallback_notice = "No compatible hardware graphics adapter.";
    corvanthel_ui::gpu_status::choose(h.app, c.retry);
    if (c.write_fails) {
      EXPECT_TRUE(written.empty());
      EXPECT_TRUE(h.app.ui_state.gpu_fallback_notice);  // asked again next frame
      EXPECT_EQ(h.app.ui_state.status, "disk full");
      EXPECT_TRUE(h.app.ui_state.status_error);
      continue;
    }
    ASSERT_EQ(written.size(), 1u);
    EXPECT_FALSE(h.app.ui_state.gpu_fallback_notice);
    // The file holds the whole preferences, the choice among them, as the next start reads it.
    const Value file = app_fixture::parse(written[0]);
    const Value* performance = file.find("performance");
    ASSERT_TRUE(performance) << written[0];
    EXPECT_EQ(*performance->find("renderingMode"), Value(c.mode));
    EXPECT_EQ(*performance->find("useGpu"), Value(c.retry));
    EXPECT_EQ(*performance->find("gpuBackend"), Value("auto"));
    EXPECT_TRUE(file.find("interface")) << written[0];
  }
}

}  // namespace
}  // namespace gpu_fallback_test
