// Test helpers for time zones: a zone that must load, and the process's local zone pinned
// for one scope and restored afterwards (nullptr, UTC, included).
#pragma once

#include <gtest/gtest.h>

#include "common/time.h"

namespace pf::test {

inline Zone MustLoadZone(const char* name) {
  Zone z = nullptr;
  Error err = LoadZone(name, &z);
  EXPECT_FALSE(err) << err.text();
  return z;
}

class ScopedLocalZone {
 public:
  explicit ScopedLocalZone(Zone zone) : saved_(LocalZone()) { SetLocalZone(zone); }
  ~ScopedLocalZone() { SetLocalZone(saved_); }
  ScopedLocalZone(const ScopedLocalZone&) = delete;
  ScopedLocalZone& operator=(const ScopedLocalZone&) = delete;

 private:
  Zone saved_;
};

}  // namespace pf::test
