// Bounded first-in first-out queue for any number of producers and consumers.
// Push waits while the queue is full; TryPush/TryPop never wait. The length is mirrored in an
// atomic so monitoring can read it without taking the lock. Listeners registered with
// OnRoom are run (outside the lock) when an element leaves a full queue, so an
// asynchronous producer can wait for room without holding a thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace pf {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  void Push(T value) {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return items_.size() < capacity_; });
    PushLocked(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
  }

  // Moves value in and returns true when there is room; leaves value untouched otherwise.
  bool TryPush(T& value) {
    std::unique_lock lock(mu_);
    if (items_.size() >= capacity_) return false;
    PushLocked(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  bool TryPop(T& out) {
    std::unique_lock lock(mu_);
    if (items_.empty()) return false;
    PopLocked(out, lock);
    return true;
  }

  // Waits up to timeout for an element.
  template <typename Rep, typename Period>
  bool PopFor(T& out, std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mu_);
    if (!not_empty_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return false;
    PopLocked(out, lock);
    return true;
  }

  T Pop() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return !items_.empty(); });
    T out;
    PopLocked(out, lock);
    return out;
  }

  // Waits until the queue is full or timeout has passed; true when it is full.
  template <typename Rep, typename Period>
  bool WaitFullFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mu_);
    return full_.wait_for(lock, timeout, [&] { return items_.size() >= capacity_; });
  }

  // Runs fn once, as soon as the queue has room (at once when it has room now).
  void OnRoom(std::function<void()> fn) {
    std::unique_lock lock(mu_);
    if (items_.size() < capacity_) {
      lock.unlock();
      fn();
      return;
    }
    room_listeners_.push_back(std::move(fn));
  }

  size_t Size() const { return size_.load(std::memory_order_acquire); }
  size_t Capacity() const { return capacity_; }

 private:
  void PushLocked(T&& value) {
    items_.push_back(std::move(value));
    size_.store(items_.size(), std::memory_order_release);
    if (items_.size() == capacity_) full_.notify_all();
  }

  void PopLocked(T& out, std::unique_lock<std::mutex>& lock) {
    bool was_full = items_.size() >= capacity_;
    out = std::move(items_.front());
    items_.pop_front();
    size_.store(items_.size(), std::memory_order_release);
    std::vector<std::function<void()>> listeners;
    if (was_full && !room_listeners_.empty()) listeners.swap(room_listeners_);
    lock.unlock();
    not_full_.notify_one();
    for (auto& fn : listeners) fn();
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::condition_variable full_;
  std::deque<T> items_;                                // guarded by mu_
  std::vector<std::function<void()>> room_listeners_;  // guarded by mu_
  std::atomic<size_t> size_{0};
};

// Counts work in flight and makes Acquire wait while the limit is reached.
class InFlightLimit {
 public:
  explicit InFlightLimit(size_t limit) : limit_(limit) {}

  // Waits for a free slot, takes it and returns the count in flight afterwards.
  size_t Acquire() {
    std::unique_lock lock(mu_);
    has_room_.wait(lock, [&] { return count_ < limit_; });
    ++count_;
    size_.store(count_, std::memory_order_release);
    return count_;
  }

  void Release() {
    {
      std::lock_guard lock(mu_);
      --count_;
      size_.store(count_, std::memory_order_release);
    }
    has_room_.notify_one();
  }

  size_t Size() const { return size_.load(std::memory_order_acquire); }
  size_t Capacity() const { return limit_; }

 private:
  const size_t limit_;
  std::mutex mu_;
  std::condition_variable has_room_;
  size_t count_ = 0;  // guarded by mu_
  std::atomic<size_t> size_{0};
};

}  // namespace pf
