#include "corvanthel_base/channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using corvanthel_base::channel;
using corvanthel_base::RecvError;

TEST(Channel, DeliversInOrderAndReportsDisconnection) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
  EXPECT_TRUE(tx.send(1));
  {
    auto second = tx;  // a copy is one more sender
    EXPECT_TRUE(second.send(2));
  }
  EXPECT_EQ(rx.recv().value(), 1);
  EXPECT_EQ(rx.try_recv().value(), 2);
  EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(5)).error(), RecvError::Empty);
  tx.send(3);
  { auto gone = std::move(tx); }
  // Values sent before the last sender went are still delivered, then disconnection.
  EXPECT_EQ(rx.recv().value(), 3);
  EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
  EXPECT_EQ(rx.recv_timeout(std::chrono::seconds(5)).error(), RecvError::Disconnected);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = channel<std::unique_ptr<int>>();
  EXPECT_TRUE(tx.send(std::make_unique<int>(1)));
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(std::make_unique<int>(2)));
}

TEST(Channel, WakesAWaitingReceiverWhenTheLastSenderLeaves) {
  auto [tx, rx] = channel<int>();
  std::thread t([sender = std::move(tx)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto gone = std::move(sender);
  });
  EXPECT_EQ(rx.recv_timeout(std::chrono::seconds(30)).error(), RecvError::Disconnected);
  t.join();
}

TEST(Channel, ManyProducersLoseNothingAndKeepEachProducersOrder) {
  constexpr int kThreads = 8, kEach = 2000;
  auto [tx, rx] = channel<std::pair<int, int>>();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, sender = tx] {
      for (int i = 0; i < kEach; ++i) sender.send({t, i});
    });
  }
  { auto gone = std::move(tx); }
  std::vector<int> next(kThreads, 0);
  int total = 0;
  while (auto v = rx.recv()) {
    ASSERT_EQ(v->second, next[v->first]);
    ++next[v->first];
    ++total;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, kThreads * kEach);
}

}  // namespace
