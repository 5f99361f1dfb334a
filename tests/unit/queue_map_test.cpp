// The bounded queue, the in-flight limit and the concurrent map. Threaded cases wait on
// results (never on a timer) and only use short timeouts where the timeout itself is the
// behaviour under test.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/bounded_queue.h"
#include "common/concurrent_map.h"

namespace pf {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueueTest, FirstInFirstOutAndSize) {
  BoundedQueue<int> q(3);
  EXPECT_EQ(q.Capacity(), 3u);
  q.Push(1);
  q.Push(2);
  int three = 3;
  // TryPush takes an lvalue and moves from it only when the push succeeds.
  EXPECT_TRUE(q.TryPush(three));
  EXPECT_EQ(q.Size(), 3u);
  int out = 0;
  EXPECT_TRUE(q.TryPop(out));
  EXPECT_EQ(out, 1);
  EXPECT_EQ(q.Pop(), 2);
  // A zero timeout still succeeds when an item is already waiting.
  EXPECT_TRUE(q.PopFor(out, 0ms));
  EXPECT_EQ(out, 3);
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_FALSE(q.TryPop(out));
}

TEST(BoundedQueueTest, TryPushOnFullLeavesTheValue) {
  BoundedQueue<std::unique_ptr<int>> q(1);
  auto first = std::make_unique<int>(1);
  ASSERT_TRUE(q.TryPush(first));
  EXPECT_EQ(first, nullptr);  // moved in
  auto second = std::make_unique<int>(2);
  // On a full queue TryPush fails and leaves its argument untouched, so the caller still owns it.
  EXPECT_FALSE(q.TryPush(second));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*second, 2);
  EXPECT_EQ(q.Size(), 1u);
}

TEST(BoundedQueueTest, PopForTimesOutOnEmptyQueue) {
  BoundedQueue<int> q(1);
  int out = -1;
  // On timeout the output is left as it was.
  EXPECT_FALSE(q.PopFor(out, 5ms));
  EXPECT_EQ(out, -1);
}

TEST(BoundedQueueTest, PopForReceivesFromAnotherThread) {
  BoundedQueue<int> q(1);
  std::thread producer([&] { q.Push(9); });
  int out = 0;
  // Long enough never to expire on a working queue; the value is what is checked.
  EXPECT_TRUE(q.PopFor(out, 60s));
  EXPECT_EQ(out, 9);
  producer.join();
}

TEST(BoundedQueueTest, WaitFullForEndsWhenTheQueueFills) {
  BoundedQueue<int> q(3);
  q.Push(1);
  // WaitFullFor returns false when the queue is still not full once the time runs out.
  EXPECT_FALSE(q.WaitFullFor(5ms));  // not full: waits the whole time
  std::thread producer([&] {
    q.Push(2);
    q.Push(3);
  });
  // Long enough never to expire on a working queue: returning true is what is checked.
  EXPECT_TRUE(q.WaitFullFor(60s));
  producer.join();
  // A queue that is already full returns true at once, even with a zero timeout.
  EXPECT_TRUE(q.WaitFullFor(0ms));  // already full
}

TEST(BoundedQueueTest, PushWaitsForRoomAndKeepsOrder) {
  BoundedQueue<int> q(2);
  constexpr int kCount = 1000;
  // With capacity 2 the producer blocks in Push until the consumer pops, so the size never passes
  // 2 and values come out in push order.
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) q.Push(i);
  });
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(q.Pop(), i);
    ASSERT_LE(q.Size(), 2u);
  }
  producer.join();
}

TEST(BoundedQueueTest, OnRoomRunsAtOnceWhenThereIsRoom) {
  BoundedQueue<int> q(1);
  int calls = 0;
  q.OnRoom([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(BoundedQueueTest, OnRoomRunsOnceWhenAFullQueueGetsRoom) {
  BoundedQueue<int> q(2);
  q.Push(1);
  q.Push(2);
  int calls = 0;
  int room_seen = -1;
  // The queue is full, so both listeners wait for room.
  q.OnRoom([&] {
    ++calls;
    int v = 3;
    room_seen = q.TryPush(v) ? 1 : 0;  // listeners run outside the lock and may push
  });
  q.OnRoom([&] { ++calls; });
  EXPECT_EQ(calls, 0);
  int out = 0;
  // One pop frees a slot and runs both listeners once; the first fills the slot with 3, so the
  // queue is full again.
  ASSERT_TRUE(q.TryPop(out));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(room_seen, 1);
  // Neither listener runs again on these pops, and the last value out is the listener's 3.
  ASSERT_TRUE(q.TryPop(out));  // queue was full again; listeners are not run twice
  ASSERT_TRUE(q.TryPop(out));
  EXPECT_EQ(out, 3);
  EXPECT_EQ(calls, 2);
}

TEST(BoundedQueueTest, EveryKindOfPopWakesRoomListeners) {
  enum class PopKind { kTryPop, kPop, kPopFor };
  // TryPop, Pop and PopFor must each notify room listeners.
  for (PopKind kind : {PopKind::kTryPop, PopKind::kPop, PopKind::kPopFor}) {
    BoundedQueue<int> q(1);
    q.Push(1);
    bool called = false;
    q.OnRoom([&] { called = true; });
    int out = 0;
    switch (kind) {
      case PopKind::kTryPop:
        ASSERT_TRUE(q.TryPop(out));
        break;
      case PopKind::kPop:
        out = q.Pop();
        break;
      case PopKind::kPopFor:
        ASSERT_TRUE(q.PopFor(out, 0ms));
        break;
    }
    EXPECT_TRUE(called) << static_cast<int>(kind);
  }
}

TEST(BoundedQueueTest, ManyProducersAndConsumersLoseNothing) {
  BoundedQueue<int> q(8);
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  std::vector<std::thread> threads;
  // Values p * 2000 + i are distinct across producers, so 8000 distinct values in the set mean
  // nothing was lost or duplicated.
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&q, p] {
      for (int i = 0; i < kPerProducer; ++i) q.Push(p * kPerProducer + i);
    });
  }
  std::vector<std::vector<int>> got(2);
  for (auto& bucket : got) {
    threads.emplace_back([&q, &bucket] {
      // Each of the two consumers pops exactly half, 4000 values, so both finish once every pushed
      // value has been taken.
      for (int i = 0; i < kProducers * kPerProducer / 2; ++i) bucket.push_back(q.Pop());
    });
  }
  for (auto& t : threads) t.join();
  std::set<int> all;
  for (const auto& bucket : got) all.insert(bucket.begin(), bucket.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kProducers * kPerProducer));
  EXPECT_EQ(q.Size(), 0u);
}

TEST(InFlightLimitTest, AcquireWaitsAtTheLimit) {
  InFlightLimit limit(2);
  // Acquire returns the number in flight after it takes a slot.
  EXPECT_EQ(limit.Acquire(), 1u);
  EXPECT_EQ(limit.Acquire(), 2u);
  EXPECT_EQ(limit.Size(), 2u);
  std::promise<size_t> third;
  std::thread waiter([&] { third.set_value(limit.Acquire()); });
  auto result = third.get_future();
  // The waiter cannot get a slot until one is released.
  EXPECT_EQ(result.wait_for(10ms), std::future_status::timeout);
  limit.Release();
  // After one release the waiter takes the freed slot and sees 2 in flight again.
  EXPECT_EQ(result.get(), 2u);
  waiter.join();
  limit.Release();
  limit.Release();
  EXPECT_EQ(limit.Size(), 0u);
}

TEST(ConcurrentMapTest, BasicOperations) {
  ConcurrentMap<int> m;
  EXPECT_FALSE(m.Get("a").has_value());
  EXPECT_FALSE(m.Contains("a"));

  int makes = 0;
  // GetOrInsert returns the value and whether it already existed, and calls the factory only when
  // it inserts.
  auto [v1, existed1] = m.GetOrInsert("a", [&] {
    ++makes;
    return 1;
  });
  EXPECT_EQ(v1, 1);
  EXPECT_FALSE(existed1);
  auto [v2, existed2] = m.GetOrInsert("a", [&] {
    ++makes;
    return 2;
  });
  EXPECT_EQ(v2, 1);
  EXPECT_TRUE(existed2);
  EXPECT_EQ(makes, 1);

  // Update on a missing key returns false and inserts nothing.
  EXPECT_FALSE(m.Update("missing", [](int& v) { v = 5; }));
  EXPECT_FALSE(m.Contains("missing"));
  EXPECT_TRUE(m.Update("a", [](int& v) { v += 10; }));
  EXPECT_EQ(m.Get("a"), 11);

  m.Store("b", 2);
  m.Store("b", 3);
  EXPECT_EQ(m.Get("b"), 3);
  EXPECT_EQ(m.Size(), 2u);
  // Remove reports whether the key was there.
  EXPECT_TRUE(m.Remove("b"));
  EXPECT_FALSE(m.Remove("b"));
  EXPECT_EQ(m.Size(), 1u);
}

TEST(ConcurrentMapTest, KeysAreComparedByteForByte) {
  ConcurrentMap<int> m;
  m.Store("SN1", 1);
  m.Store("sn1", 2);
  // The embedded NUL is part of the key: length 5 keeps this key distinct from "SN1".
  m.Store(std::string("SN1\0x", 5), 3);
  EXPECT_EQ(m.Size(), 3u);
  EXPECT_EQ(m.Get("SN1"), 1);
  EXPECT_EQ(m.Get(std::string("SN1\0x", 5)), 3);
  EXPECT_FALSE(m.Get("SN1 ").has_value());
}

TEST(ConcurrentMapTest, ForEachVisitsEveryEntryAndMayModifyTheMap) {
  ConcurrentMap<int, 4> m;
  for (int i = 0; i < 100; ++i) m.Store(fmt::format("k{}", i), i);
  int sum = 0;
  int visits = 0;
  // The visitor works on a copy, so it can take the same shard's lock without deadlock.
  m.ForEach([&](const std::string& key, int value) {
    ++visits;
    sum += value;
    m.Remove(key);
  });
  EXPECT_EQ(visits, 100);
  // The values 0 to 99 sum to 4950, and removing every key during the walk leaves the map empty.
  EXPECT_EQ(sum, 99 * 100 / 2);
  EXPECT_EQ(m.Size(), 0u);
}

TEST(ConcurrentMapTest, ConcurrentGetOrInsertYieldsOneValue) {
  ConcurrentMap<std::shared_ptr<int>> m;
  constexpr int kThreads = 8;
  std::atomic<int> makes{0};
  std::atomic<bool> go{false};
  std::vector<std::shared_ptr<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      seen[t] = m.GetOrInsert("device", [&] {
                   ++makes;
                   return std::make_shared<int>(t);
                 }).first;
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  // Only one factory call happens, and every thread gets the same pointer, the one stored in the
  // map.
  EXPECT_EQ(makes.load(), 1);
  for (const auto& p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(m.Get("device"), seen[0]);
}

}  // namespace
}  // namespace pf
