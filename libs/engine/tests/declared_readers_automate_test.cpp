// The automation commands read their parameters as their hand-written readers did: Statistics'
// stack mode in any case of its letters, its input required, its alignment flag. The outcomes
// below were recorded from the hand-written readers.
#include <gtest/gtest.h>

#include "reader_rows.hpp"

namespace corvanthel_engine {
namespace declared_readers_automate_test {
namespace {

using namespace testing;

const reader_rows::Row kAutomateRows[] = {
    {"file.scripts.statistics", R"j({})j",
     "error: invalid parameters for `file.scripts.statistics`: missing \"input\" (files or a "
     "folder)"},
    {"file.scripts.statistics", R"j({"mode":"nope"})j",
     "error: invalid parameters for `file.scripts.statistics`: unknown stack mode `nope`"},
    {"file.scripts.statistics", R"j({"mode":"nope","input":"$tmp"})j",
     "error: invalid parameters for `file.scripts.statistics`: unknown stack mode `nope`"},
    {"file.scripts.statistics", R"j({"stackMode":"MAXIMUM","input":["$tmp/doc.png"]})j",
     "=> {\"document\":1,\"images\":1,\"layer\":$id,\"mode\":\"maximum\"}"},
    {"file.scripts.statistics", R"j({"mode":5,"stackMode":"mean","paths":"$tmp","align":1})j",
     "=> {\"document\":1,\"images\":1,\"layer\":$id,\"mode\":\"median\"}"},
    {"file.scripts.statistics", R"j({"mode":"standarddeviation","input":7})j",
     "error: invalid parameters for `file.scripts.loadFilesIntoStack`: missing \"paths\""},
    {"file.scripts.statistics", R"j({"input":null})j",
     "error: invalid parameters for `file.scripts.loadFilesIntoStack`: missing \"paths\""},
};

TEST(DeclaredReadersTest, AutomationCommandsReadAsTheHandWrittenReadersDid) {
  reader_rows::expect_rows(kAutomateRows, {.start = reader_rows::Start::Small});
}

}  // namespace
}  // namespace declared_readers_automate_test
}  // namespace corvanthel_engine
