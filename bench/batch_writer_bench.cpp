// Throughput of the event batch writer against a real PostgreSQL: a producer thread feeds N
// events into PassengerFlowEventChan while the writer stores them 100 to a statement. Prints
// rows per second; bench/batch-writer sets up the server and sets this beside pgbench.
//   batch_writer_bench DSN [EVENTS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/log.h"
#include "storage/access.h"
#include "storage/batch_writer.h"
#include "storage/engine.h"
#include "storage/event_queue.h"

using namespace pf;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s POSTGRES_DSN [EVENTS]\n", argv[0]);
    return 2;
  }
  const long events = argc > 2 ? std::atol(argv[2]) : 300000;
  std::unique_ptr<Engine> engine;
  if (Error err = CreateEngine("postgres", argv[1], &engine)) {
    std::fprintf(stderr, "engine: %s\n", err.text().c_str());
    return 1;
  }
  engine->SetMaxOpenConns(10);
  engine->SetMaxIdleConns(10);
  SetDB(std::move(engine));

  // Warm-up: one connection open and the full-batch statement prepared, as in a running service.
  std::vector<PassengerFlowEvent> warm(100);
  for (auto& e : warm) {
    e.DeviceNo = "BENCH-WARM";
    e.StartTime = e.EndTime = e.DataTime = Now();
  }
  if (Error err = InsertEvents(DB(), warm)) {
    std::fprintf(stderr, "warm-up insert: %s\n", err.text().c_str());
    return 1;
  }

  // Events are built before the clock starts; the producer only moves them into the queue,
  // as the decoding tasks do.
  const int64_t base = Now().unix_sec;
  std::vector<PassengerFlowEvent> prepared(static_cast<size_t>(events));
  for (long i = 0; i < events; ++i) {
    PassengerFlowEvent& e = prepared[static_cast<size_t>(i)];
    e.DeviceNo = "BENCH" + std::to_string(10000 + i % 1000);
    e.DeviceType = "PeopleCounter";
    e.Channel = 1;
    e.EventType = 2;
    e.Enter = i / 1000;
    e.Exit = i / 2000;
    e.StartTime = Time{base + i / 1000, static_cast<int32_t>(i % 1000) * 1000000, LocalZone()};
    e.EndTime = e.StartTime;
    e.DataTime = e.StartTime;
  }
  std::thread producer([&] {
    for (auto& e : prepared) PassengerFlowEventChan().Push(std::move(e));
  });

  // The clock starts once the queue is full (or the producer done), so the writer never idles
  // at the start waiting for the first events.
  while (PassengerFlowEventChan().Size() <
         std::min<size_t>(events, PassengerFlowEventChan().Capacity())) {
    std::this_thread::yield();
  }

  long stored = 0;
  long failed = 0;
  int sleeps = 0;
  double insert_seconds = 0;
  EventBatchWriter writer(
      PassengerFlowEventChan(),
      [&](const std::vector<PassengerFlowEvent>& batch) {
        auto t0 = std::chrono::steady_clock::now();
        Error err = InsertEvents(DB(), batch);
        insert_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        (err ? failed : stored) += static_cast<long>(batch.size());
        return err;
      },
      [&] {
        ++sleeps;
        std::this_thread::sleep_for(std::chrono::seconds(1));
      });
  auto start = std::chrono::steady_clock::now();
  while (stored + failed < events) writer.RunOnce();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  producer.join();

  std::printf(
      "batch writer: %ld rows in %.3f s = %.0f rows/s (%.0f%% of the time in the insert; failed "
      "%ld, idle sleeps %d)\n",
      stored, seconds, stored / seconds, 100 * insert_seconds / seconds, failed, sleeps);
  return failed ? 1 : 0;
}
