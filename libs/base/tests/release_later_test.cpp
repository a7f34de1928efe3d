// Handing references to the releasing thread: what is handed over is dropped there, once, and
// waiting for the releases sees every earlier hand-over done.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "corvanthel_base/release_later.hpp"

namespace {

// Notes the thread its destructor ran on.
struct Noted {
  std::atomic<int>* drops;
  std::thread::id* on;
  Noted(std::atomic<int>* d, std::thread::id* t) : drops(d), on(t) {}
  Noted(const Noted&) = delete;
  Noted& operator=(const Noted&) = delete;
  ~Noted() {
    *on = std::this_thread::get_id();
    drops->fetch_add(1);
  }
};

TEST(ReleaseLater, TheLastReferenceDropsOnTheReleasingThreadOnce) {
  std::atomic<int> drops{0};
  std::vector<std::thread::id> threads(3);
  std::vector<std::weak_ptr<const Noted>> watched;
  for (auto& on : threads) {
    auto held = std::make_shared<const Noted>(&drops, &on);
    watched.push_back(held);
    corvanthel_base::release_later(std::move(held));
  }
  corvanthel_base::wait_for_releases();
  EXPECT_EQ(drops.load(), 3);
  EXPECT_EQ(corvanthel_base::pending_releases(), 0u);
  for (const auto& w : watched) EXPECT_TRUE(w.expired());
  for (const auto& on : threads) EXPECT_NE(on, std::this_thread::get_id());
}

TEST(ReleaseLater, AReferenceKeptElsewhereSurvivesTheHandOver) {
  std::atomic<int> drops{0};
  std::thread::id on;
  auto kept = std::make_shared<const Noted>(&drops, &on);
  std::shared_ptr<const void> copy = kept;
  corvanthel_base::release_later(std::move(copy));
  corvanthel_base::release_later(nullptr);  // nothing to drop
  corvanthel_base::wait_for_releases();
  EXPECT_EQ(drops.load(), 0);
  EXPECT_EQ(kept.use_count(), 1);
  kept.reset();
  EXPECT_EQ(drops.load(), 1);
  EXPECT_EQ(on, std::this_thread::get_id());
}

}  // namespace
