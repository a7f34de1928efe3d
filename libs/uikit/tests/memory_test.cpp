/*
 * Checks what has to last from one frame to the next: ids derived from paths, values stored by id
 * and type, keyboard focus and requests to repaint. Most tests run a UI closure through
 * NullBackend, once per frame, and read the results from variables the closure captures or from
 * the context. The closure is run afresh each time, so state carries over only if the same ids
 * come out again. The large map test needs no backend and drives the map directly beside a
 * reference model.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "corvanthel_uikit/null_backend.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "harness.hpp"

namespace corvanthel_uikit {
namespace {

using testing::root;

TEST(Id, PathsGiveStableDistinctIds) {
  EXPECT_EQ(Id::from("panel").with("tabs"), Id::from("panel").with("tabs"));
  EXPECT_NE(Id::from("panel").with("tabs"), Id::from("panel").with("strip"));
  // The order of the parts counts, so swapping parent and child must give another id.
  EXPECT_NE(Id::from("a").with("b"), Id::from("b").with("a"));
  EXPECT_NE(Id::from("row").with(1), Id::from("row").with(2));
  EXPECT_FALSE(Id::from("").is_null());
}

// Each run collects three ids in order: a widget in the root, one inside the pushed group, and one
// after the group.
TEST(Id, AutoIdsRepeatFromFrameToFrame) {
  NullBackend backend;
  std::vector<Id> first, second;
  auto run = [&](std::vector<Id>& out) {
    backend.frame([&](Context& ctx) {
      root(ctx, ctx.screen_rect(), [&](Ui& ui) {
        out.push_back(ui.allocate_response({10, 10}, Sense::click_()).id);
        ui.push_id("group", [&](Ui& g) {
          out.push_back(g.allocate_response({10, 10}, Sense::click_()).id);
        });
        out.push_back(ui.allocate_response({10, 10}, Sense::click_()).id);
      });
    });
  };
  run(first);
  run(second);
  EXPECT_EQ(first, second);
  // These two come from identical calls under the same parent, so only their place in the sequence
  // tells them apart.
  EXPECT_NE(first[0], first[2]);
  EXPECT_NE(first[1], first[0]);
}

TEST(Memory, TemporaryAndPersistedValuesLiveAcrossFrames) {
  NullBackend backend;
  Id id = Id::from("zoom_drag");
  backend.frame([&](Context& ctx) {
    ctx.data().insert_temp(id, 2.5f);
    ctx.data().insert_persisted(id, std::string("kept"));
    // The entry starts at int's default of 0, so one increment leaves the 1 that the next frame
    // reads.
    ++ctx.data().get_temp_mut_or_default<int>(id);
  });
  backend.frame([&](Context& ctx) {
    // One id holds one value per type.
    EXPECT_EQ(ctx.data().get_temp<float>(id), 2.5f);
    EXPECT_EQ(ctx.data().get_persisted<std::string>(id), "kept");
    EXPECT_EQ(ctx.data().get_temp<int>(id), 1);
    EXPECT_FALSE(ctx.data().get_temp<double>(id).has_value());
    ctx.data().clear_temp();
    EXPECT_FALSE(ctx.data().get_temp<float>(id).has_value());
    EXPECT_EQ(ctx.data().get_persisted<std::string>(id), "kept");
    ctx.data().remove<std::string>(id);
    EXPECT_FALSE(ctx.data().get_persisted<std::string>(id).has_value());
  });
}

// Thousands of ids of two types inserted, read, removed and partly cleared in a fixed
// pseudo-random order, against a plain ordered map: every value found is the last one stored,
// none outlives its removal or clear_temp, copies are independent, and a reference taken early
// still reads its value after the table has grown and shed entries around it.
TEST(Memory, ManyIdsOfTwoTypesMatchAnOrderedMapAndKeepTheirPlaces) {
  IdTypeMap data;
  // (id, is int) to (value, persisted)
  std::map<std::pair<std::uint64_t, bool>, std::pair<int, bool>> oracle;
  const Id kept_id = Id::from("kept");
  int& kept = data.get_temp_mut_or_default<int>(kept_id);
  // Stored values run from 0 to 99999, so -7 cannot be mistaken for one of them.
  kept = -7;
  std::uint64_t state = 12345;
  const auto next = [&] {
    // Unsigned overflow wraps, so the sequence is the same on every run. The shift drops the low
    // bits, which repeat after short periods in a generator of this kind.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  // Strings are parsed back to int so that both types compare with the model alike. Persisted
  // entries are read through get_temp too. A failed ASSERT leaves only this lambda, not the test.
  const auto check_all = [&](const IdTypeMap& m, const std::string& when) {
    for (const auto& [k, v] : oracle) {
      const Id id = Id::from("n").with(k.first);
      const std::optional<int> got =
          k.second ? m.get_temp<int>(id)
                   : m.get_temp<std::string>(id).transform([](auto&& t) { return std::stoi(t); });
      ASSERT_EQ(got, v.first) << when << ", id " << k.first << (k.second ? " int" : " string");
    }
    // The extra one is the kept int, which the model leaves out. The loop finds missing entries;
    // the length finds surplus ones.
    EXPECT_EQ(m.len(), oracle.size() + 1) << when;
  };
  // 3000 ids of two types make 6000 keys, so 20000 steps come back to many of them and exercise
  // overwriting and removal.
  for (int step = 0; step < 20000; ++step) {
    const std::uint64_t n = next() % 3000;
    const bool as_int = next() % 2 == 0;
    const Id id = Id::from("n").with(n);
    const auto k = std::make_pair(n, as_int);
    switch (next() % 4) {
      case 0:
      case 1: {
        const bool persisted = next() % 3 == 0;
        const int v = int(next() % 100000);
        if (as_int) {
          persisted ? data.insert_persisted(id, v) : data.insert_temp(id, v);
        } else {
          persisted ? data.insert_persisted(id, std::to_string(v))
                    : data.insert_temp(id, std::to_string(v));
        }
        // A later insert replaces the persisted flag along with the value, and the clear_temp
        // check below depends on the latest flag.
        oracle[k] = {v, persisted};
        break;
      }
      case 2:
        // The key may be absent, in which case neither the map nor the model changes.
        as_int ? data.remove<int>(id) : data.remove<std::string>(id);
        oracle.erase(k);
        break;
      default: {
        const std::optional<int> got =
            as_int
                ? data.get_temp<int>(id)
                : data.get_temp<std::string>(id).transform([](auto&& t) { return std::stoi(t); });
        const auto it = oracle.find(k);
        ASSERT_EQ(got, it == oracle.end() ? std::nullopt : std::optional(it->second.first))
            << "step " << step;
      }
    }
  }
  check_all(data, "after the steps");
  // Copied before the clearing, so it still holds the temporaries that data is about to lose.
  const IdTypeMap copy = data;
  // The kept reference is a temporary: make it persisted for clear_temp to leave it.
  data.insert_persisted(kept_id, -7);
  // Taken after the insert above, so the address belongs to the persisted entry that the later
  // checks follow.
  int* kept_now = data.get_mut<int>(kept_id);
  ASSERT_NE(kept_now, nullptr);
  data.clear_temp();
  std::erase_if(oracle, [](const auto& kv) { return !kv.second.second; });
  check_all(data, "after clear_temp");
  EXPECT_EQ(data.get_mut<int>(kept_id), kept_now) << "a kept value moved";
  EXPECT_EQ(*kept_now, -7);
  EXPECT_GT(copy.len(), data.len()) << "the copy shares the original's entries";
  IdTypeMap moved = std::move(data);
  EXPECT_EQ(moved.get_mut<int>(kept_id), kept_now) << "a move moved a value";
  EXPECT_EQ(data.len(), 0u);  // NOLINT(bugprone-use-after-move): a map moved from is empty
  EXPECT_FALSE(data.get_temp<int>(kept_id).has_value());
  (void)kept;
}

TEST(Memory, FocusMovesToTheClickedFieldAndLeavesOnAClickElsewhere) {
  NullBackend backend;
  std::string a, b;
  Rect ra, rb;
  auto ui_fn = [&](Context& ctx) {
    root(ctx, ctx.screen_rect(), [&](Ui& ui) {
      ra = ui.add(TextEdit::singleline(a).with_id(Id::from("a"))).rect;
      rb = ui.add(TextEdit::singleline(b).with_id(Id::from("b"))).rect;
    });
  };
  // The first frame only lays the fields out: it fills ra and rb, which the clicks need for their
  // positions.
  backend.frame(ui_fn);
  backend.click(ra.center(), ui_fn);
  EXPECT_TRUE(backend.ctx().memory().has_focus(Id::from("a")));
  EXPECT_TRUE(backend.ctx().wants_keyboard_input());
  backend.click(rb.center(), ui_fn);
  EXPECT_TRUE(backend.ctx().memory().has_focus(Id::from("b")));
  // This point lies on neither field, so focus must end up empty instead of staying with the
  // second one.
  backend.click({700, 500}, ui_fn);
  EXPECT_FALSE(backend.ctx().memory().focused().has_value());
}

TEST(Repaint, AfterDelayIsTheShortestRequest) {
  NullBackend backend;
  const FullOutput& idle = backend.frame([](Context&) {});
  EXPECT_FALSE(idle.repaint_after.has_value());
  const FullOutput& out = backend.frame([](Context& ctx) {
    // The shorter delay is requested first, so a rule where the last request wins would report 0.5
    // and fail.
    ctx.request_repaint_after(0.1);
    ctx.request_repaint_after(0.5);
  });
  ASSERT_TRUE(out.repaint_after.has_value());
  EXPECT_DOUBLE_EQ(*out.repaint_after, 0.1);
  // An immediate repaint is reported as a delay of zero, distinct from the empty value of a frame
  // that asked for none.
  const FullOutput& now = backend.frame([](Context& ctx) { ctx.request_repaint(); });
  EXPECT_EQ(now.repaint_after, 0.0);
}

}  // namespace
}  // namespace corvanthel_uikit
