// The provider pointer is atomic so that startup can install it while tests or early
// handlers already run.
#include "accounting/stored_events.h"

#include <atomic>

namespace pf {
namespace {
std::atomic<StoredEvents*> g_source{nullptr};
}  // namespace

void SetStoredEvents(StoredEvents* source) { g_source.store(source, std::memory_order_release); }

StoredEvents* GetStoredEvents() { return g_source.load(std::memory_order_acquire); }

}  // namespace pf
