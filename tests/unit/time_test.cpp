#include <gtest/gtest.h>

#include "common/time.h"

namespace pf {
namespace {

TEST(TimeSmoke, LoadsZones) {
  Zone z = nullptr;
  ASSERT_FALSE(LoadZone("Asia/Shanghai", &z));
  EXPECT_EQ(OffsetAt(z, 0), 8 * 3600);
}

}  // namespace
}  // namespace pf
