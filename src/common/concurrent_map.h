// Sharded concurrent map keyed by text. Each operation is atomic; a walk copies one shard's
// entries under its lock and visits them after releasing it, so a visitor may block (for
// example on a device lock) without holding up writers.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pf {

template <typename V, size_t kShards = 64>
class ConcurrentMap {
 public:
  std::optional<V> Get(std::string_view key) const {
    const Shard& s = ShardOf(key);
    std::lock_guard lock(s.mu);
    auto it = s.map.find(key);
    if (it == s.map.end()) return std::nullopt;
    return it->second;
  }

  bool Contains(std::string_view key) const {
    const Shard& s = ShardOf(key);
    std::lock_guard lock(s.mu);
    return s.map.find(key) != s.map.end();
  }

  // Inserts make() when key is absent. Returns the value in the map afterwards and whether
  // it was there already; make runs under the shard lock, only when needed.
  template <typename Make>
  std::pair<V, bool> GetOrInsert(std::string_view key, Make&& make) {
    Shard& s = ShardOf(key);
    std::lock_guard lock(s.mu);
    auto it = s.map.find(key);
    if (it != s.map.end()) return {it->second, true};
    auto [ins, _] = s.map.emplace(std::string(key), make());
    size_.fetch_add(1, std::memory_order_relaxed);
    return {ins->second, false};
  }

  void Store(std::string_view key, V value) {
    Shard& s = ShardOf(key);
    std::lock_guard lock(s.mu);
    auto it = s.map.find(key);
    if (it != s.map.end()) {
      it->second = std::move(value);
    } else {
      s.map.emplace(std::string(key), std::move(value));
      size_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  bool Remove(std::string_view key) {
    Shard& s = ShardOf(key);
    std::lock_guard lock(s.mu);
    auto it = s.map.find(key);
    if (it == s.map.end()) return false;
    s.map.erase(it);
    size_.fetch_sub(1, std::memory_order_relaxed);
    return true;
  }

  // Runs fn(value&) under the shard lock when key is present; false when absent.
  template <typename Fn>
  bool Update(std::string_view key, Fn&& fn) {
    Shard& s = ShardOf(key);
    std::lock_guard lock(s.mu);
    auto it = s.map.find(key);
    if (it == s.map.end()) return false;
    fn(it->second);
    return true;
  }

  // Visits a copy of every entry, shard by shard, in no particular order.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    std::vector<std::pair<std::string, V>> copy;
    for (const Shard& s : shards_) {
      copy.clear();
      {
        std::lock_guard lock(s.mu);
        copy.reserve(s.map.size());
        for (const auto& kv : s.map) copy.emplace_back(kv.first, kv.second);
      }
      for (auto& kv : copy) fn(kv.first, kv.second);
    }
  }

  // Entries at this moment; entries added or removed meanwhile may or may not count.
  size_t Size() const { return size_.load(std::memory_order_relaxed); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Shard {
    mutable std::mutex mu;
    std::unordered_map<std::string, V, Hash, std::equal_to<>> map;  // guarded by mu
  };

  Shard& ShardOf(std::string_view key) { return shards_[Hash{}(key) % kShards]; }
  const Shard& ShardOf(std::string_view key) const { return shards_[Hash{}(key) % kShards]; }

  std::array<Shard, kShards> shards_;
  std::atomic<size_t> size_{0};
};

}  // namespace pf
