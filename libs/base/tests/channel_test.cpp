// Channels: ordering, disconnection on both sides, time-outs, and the rendezvous hand-over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "corvanthel_base/channel.hpp"

namespace {

using corvanthel_base::RecvError;

TEST(ChannelTest, UnboundedKeepsOrderAndReportsDisconnection) {
  auto [tx, rx] = corvanthel_base::channel<int>();
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tx.send(i).has_value());
  // A second sender keeps the channel connected after tx is dropped.
  auto copy = tx;
  tx = {};
  EXPECT_EQ(*rx.try_recv(), 0);
  EXPECT_EQ(*rx.recv(), 1);
  copy = {};
  EXPECT_EQ(*rx.try_recv(), 2);  // queued values outlive the senders
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
  EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
}

TEST(ChannelTest, SendAfterTheReceiverIsGoneHandsTheValueBack) {
  auto [tx, rx] = corvanthel_base::channel<std::string>();
  EXPECT_TRUE(tx.connected());
  { auto gone = std::move(rx); }
  // The failed send returns the string through the error, so the caller does not lose it.
  auto sent = tx.send("reply");
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), "reply");
  EXPECT_FALSE(tx.connected());
}

TEST(ChannelTest, RecvTimeout) {
  auto [tx, rx] = corvanthel_base::channel<int>();
  EXPECT_EQ(rx.recv_timeout(std::chrono::milliseconds(5)).error(), RecvError::Timeout);
  // The thread holds its own sender, and the 30-second limit below is only an upper bound: the
  // receive ends once the 9 arrives.
  std::jthread later([tx = tx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    (void)tx.send(9);
  });
  EXPECT_EQ(*rx.recv_timeout(std::chrono::seconds(30)), 9);
}

TEST(ChannelTest, RendezvousSendWaitsForTheReceiver) {
  auto [tx, rx] = corvanthel_base::rendezvous<int>();
  std::atomic<bool> returned = false;
  std::jthread sender([&, tx = tx] {
    EXPECT_TRUE(tx.send(5).has_value());
    returned = true;
  });
  // The sleep lets the sender reach its blocking send. A slow start cannot fail the check, because
  // returned is still false then.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());
  std::optional<int> got;
  // Polling takes the value from a waiting sender, which is what releases its send.
  while (!got) {
    if (auto v = rx.try_recv()) got = *v;
  }
  EXPECT_EQ(*got, 5);
  // Joining first makes sure of the store to returned; right after the receive it may not have
  // happened yet.
  sender.join();
  EXPECT_TRUE(returned.load());
}

TEST(ChannelTest, RendezvousSendFailsWhenTheReceiverGoesWhileWaiting) {
  auto [tx, rx] = corvanthel_base::rendezvous<int>();
  std::optional<int> handed_back;
  std::jthread sender([&, tx = tx] {
    auto r = tx.send(7);
    if (!r) handed_back = r.error();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  { auto gone = std::move(rx); }
  // handed_back is a plain optional, so it may be read only after the join.
  sender.join();
  EXPECT_EQ(handed_back, std::optional<int>(7));
}

}  // namespace
