// The two reads of stored events that a device's day reset needs. The database layer provides
// them; startup installs the provider. Until one is installed the reset sees no stored events,
// which is also what a fresh database holds.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "storage/records.h"

namespace pf {

class StoredEvents {
 public:
  virtual ~StoredEvents() = default;

  // The newest stored event of serial that starts before day_start ("YYYY-MM-DD 00:00:00").
  // *out is left all zero when there is none; that is no error.
  virtual Error LastEventBefore(const std::string& serial, const std::string& day_start,
                                PassengerFlowEvent* out) = 0;

  // The stored events of serial starting within [from, to] (local "YYYY-MM-DD HH:MM:SS"), in
  // ascending order of start time, with StartTime as local time.
  virtual Error EventsBetween(const std::string& serial, const std::string& from,
                              const std::string& to, std::vector<PassengerFlowEvent>* out) = 0;
};

// Installs the provider (not owned; it must outlive every handler). Safe to call while
// handlers run; null uninstalls it.
void SetStoredEvents(StoredEvents* source);
StoredEvents* GetStoredEvents();

}  // namespace pf
