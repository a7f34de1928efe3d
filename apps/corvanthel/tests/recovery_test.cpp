/*
 * Checks the autosave store behind the recovery members, without a data directory and across two
 * runs. The second test ends the first run by destroying its Members before it builds an
 * Application on the same folder; the reopened document is compared by name and width.
 */
#include "corvanthel/recovery.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "corvanthel/application.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel::recovery {
namespace {

namespace fs = std::filesystem;

TEST(Recovery, WithoutADataDirectoryNothingIsKept) {
  // The members can be called even without a directory: autosave answers with a message, recover
  // with an empty list, and discard simply returns.
  Members m = members(std::nullopt);
  EXPECT_EQ(
      m.autosave(std::make_shared<const corvanthel_doc::Document>(
                     "a", 1, 1, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8),
                 1, std::nullopt),
      "no config directory");
  EXPECT_TRUE(m.recover().empty());
  m.discard(corvanthel_doc::DocId{1});
  // The application starts with no documents.
  Application app(std::nullopt, members(std::nullopt));
  EXPECT_TRUE(app.session().documents.empty());
}

TEST(Recovery, AnAutosavedDocumentIsReopenedByTheNextRun) {
  const fs::path folder =
      fs::temp_directory_path() / ("corvanthel-recovery-" + std::to_string(getpid()));
  fs::remove_all(folder);
  {
    corvanthel_engine::Session session;
    ASSERT_TRUE(session.execute(
        "file.new", corvanthel_base::json::Object{{"width", 8}, {"height", 4}, {"name", "kept"}}));
    Members run = members(folder);
    // No message means the document was accepted; the file is certain to be there only after the
    // closing brace.
    EXPECT_EQ(run.autosave(session.active_doc()->doc, 7, std::nullopt), std::nullopt);
  }  // the store writes its queued autosave before it goes
  Application app(std::nullopt, members(folder));
  ASSERT_EQ(app.session().documents.size(), 1u);
  EXPECT_EQ(app.session().documents[0].doc->name, "kept");
  EXPECT_EQ(app.session().documents[0].doc->size.width, 8u);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace corvanthel::recovery
