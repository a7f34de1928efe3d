#include <gtest/gtest.h>

#include <signal.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel/services.hpp"
#include "stand_in_portal.hpp"

namespace portal_test {
namespace {

using namespace corvanthel::services;
using namespace stand_in_portal;

// The part without a portal comes first, while no FakePortal exists on the bus yet. After that
// each case builds its own portal, so no answer or recorded request carries over.
TEST(PortalPanel, ChoosesCancelsAndFailsAsThePortalAnswers) {
  const PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "no dbus-daemon";
  {
    // No portal on the bus: the next panel is tried.
    const PanelOutcome none = portal_panel({PanelRequest::Kind::Open, "Open", open_filters(), {}});
    ASSERT_TRUE(std::holds_alternative<panel_outcome::Failed>(none));
    EXPECT_NE(std::get<panel_outcome::Failed>(none).reason.find("no file chooser portal"),
              std::string::npos)
        << std::get<panel_outcome::Failed>(none).reason;
  }
  struct Case {
    PanelRequest::Kind kind;
    std::uint32_t response;
    std::vector<std::string> uris;
    // "chosen:" and the paths, "cancelled", or "failed".
    std::string expected;
  };
  // Response 0 brings files, 1 is a cancel and 2 a failure. The last row shows that response 0
  // isn't enough: an address that is no local file also counts as a failure. The first row needs
  // "%20" turned back into a blank.
  const Case cases[] = {
      {PanelRequest::Kind::Save, 0, {"file:///tmp/a%20b.psd"}, "chosen:/tmp/a b.psd"},
      {PanelRequest::Kind::OpenMany, 0, {"file:///x.png", "file:///y.png"}, "chosen:/x.png,/y.png"},
      {PanelRequest::Kind::Open, 1, {}, "cancelled"},
      {PanelRequest::Kind::Open, 2, {}, "failed"},
      {PanelRequest::Kind::Open, 0, {"https://example.org/x.png"}, "failed"},
  };
  for (const Case& c : cases) {
    FakePortal portal(Script{c.response, c.uris, {}, {}, {}, {}, false});
    const PanelRequest request{
        c.kind, "Save",
        c.kind == PanelRequest::Kind::Save ? save_filters("dir/Sketch.png") : open_filters(),
        "dir/Sketch.png"};
    const PanelOutcome got = portal_panel(request);
    // Stays "failed" unless one of the two other outcomes is found.
    std::string shown = "failed";
    if (const auto* chosen = std::get_if<panel_outcome::Chosen>(&got)) {
      shown = "chosen:";
      for (std::size_t i = 0; i < chosen->paths.size(); ++i)
        shown += (i ? "," : "") + chosen->paths[i];
    } else if (std::holds_alternative<panel_outcome::Cancelled>(got)) {
      shown = "cancelled";
    }
    EXPECT_EQ(shown, c.expected) << c.expected;
    // What the portal was asked: the method, the title, the name and filters, several files.
    const Script asked = portal.finish();
    if (c.kind == PanelRequest::Kind::Save) {
      EXPECT_EQ(asked.method, "SaveFile");
      // The suggested name was "dir/Sketch.png"; the portal gets it without the folder.
      EXPECT_EQ(asked.current_name, "Sketch.png");
      ASSERT_EQ(asked.filters.size(), 8u);
      // The name ends in .png, so that filter moves to the front and the usual first one comes
      // second.
      EXPECT_EQ(asked.filters.front(), "PNG *.png");
      EXPECT_EQ(asked.filters[1], "Duruzuvaz *.psd *.psb");
    } else {
      EXPECT_EQ(asked.method, "OpenFile");
      EXPECT_EQ(asked.multiple, c.kind == PanelRequest::Kind::OpenMany);
      ASSERT_EQ(asked.filters.size(), 2u);
      EXPECT_EQ(asked.filters[1], "Ondrel *.zorvik");
    }
    // The title is "Save" for the open requests too: it is passed through as given, not derived
    // from the kind.
    EXPECT_EQ(asked.title, "Save");
  }
}

}  // namespace
}  // namespace portal_test
