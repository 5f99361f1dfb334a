// The dispatcher under load: every alert handled once, the in-flight limit held, errors
// traced and logged.
#include "intake/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/log.h"
#include "core/registry.h"
#include "core/runtime.h"

namespace pf {
namespace {

// Counts log records that carry the text the dispatcher logs for a failed handler.
std::atomic<int> g_error_records{0};
void CountErrors(std::string_view record) {
  if (record.find("[error] bad alert") != std::string_view::npos) g_error_records++;
}

TEST(Dispatcher, HandlesEveryAlertOnceWithinTheLimit) {
  constexpr int kAlerts = 20000;
  std::atomic<int> handled{0}, running{0}, max_running{0};
  SetLogSinkForTest(CountErrors);
  DeviceXMlMap().Store("disp-bad", "");
  Dispatcher d(
      [&](EventProxy& p) -> Error {
        // running counts handlers inside the callback; the compare-exchange loop raises
        // max_running to now, and on failure compare_exchange_weak reloads seen, so the loop ends
        // once max_running is at least now.
        int now = ++running;
        int seen = max_running.load();
        while (now > seen && !max_running.compare_exchange_weak(seen, now)) {
        }
        handled++;
        running--;
        if (p.SerialNumber == "disp-bad") return Error::Of("bad alert");
        return {};
      },
      8);
  std::thread producer([] {
    for (int i = 0; i < kAlerts; ++i) {
      // i % 100 == 0 marks i = 0, 100, …, 19900 as bad, 200 alerts, which is the count of error
      // records and trace lines expected below.
      EventProxyChan().Push(EventProxy{"<x/>", i % 100 == 0 ? "disp-bad" : "disp-ok"});
    }
  });
  for (int i = 0; i < kAlerts; ++i) d.DispatchOne();
  producer.join();
  // Handlers may still run after DispatchOne returns, so the test polls until all have run and
  // ChLimit is empty, within one 20-second deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (handled.load() < kAlerts && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (ChLimit().Size() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(handled.load(), kAlerts);
  EXPECT_EQ(ChLimit().Size(), 0u);
  EXPECT_LE(max_running.load(), 8);
  EXPECT_GE(MaxChLimit.load(), 1);
  EXPECT_LE(MaxChLimit.load(), static_cast<int64_t>(kChLimitCapacity));
  EXPECT_EQ(g_error_records.load(), kAlerts / 100);
  std::string trace = *DeviceXMlMap().Get("disp-bad");
  // Each failed alert appends one newline-terminated line to the serial's trace.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), kAlerts / 100);
  SetLogSinkForTest(nullptr);
  DeviceXMlMap().Remove("disp-bad");
}

TEST(Dispatcher, LimitHoldsWhenHandlersBlock) {
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  Dispatcher d(
      [&](EventProxy&) -> Error {
        started++;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return {};
      },
      4);
  // Five alerts more than ChLimit can hold, all for one serial.
  for (size_t i = 0; i < kChLimitCapacity + 5; ++i) EventProxyChan().Push(EventProxy{"", "lim"});
  std::thread dispatcher([&] {
    for (size_t i = 0; i < kChLimitCapacity + 5; ++i) d.DispatchOne();
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ChLimit().Size() < kChLimitCapacity && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(ChLimit().Size(), kChLimitCapacity);
  EXPECT_EQ(MaxChLimit.load(), static_cast<int64_t>(kChLimitCapacity));
  // The extras cannot enter ChLimit while blocked handlers hold its slots; the check allows one of
  // the five to have left the queue already.
  EXPECT_GE(EventProxyChan().Size(), 4u);  // the rest waits in the queue
  // Releasing the handlers frees the slots so the remaining DispatchOne calls can finish.
  release = true;
  dispatcher.join();
  while (ChLimit().Size() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(ChLimit().Size(), 0u);
  EXPECT_EQ(EventProxyChan().Size(), 0u);
}

}  // namespace
}  // namespace pf
