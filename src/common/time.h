// Points in time and the service's time texts.
// A Time is an instant (Unix seconds + nanoseconds) plus the zone it is shown in; every
// local text is computed in the process's local zone (TimeLocation), chosen once at startup.
// Zone offsets are looked up through a per-thread cache, so the hot path formats times
// without searching the zone's transition table each time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace date {
class time_zone;
}

namespace pf {

using Zone = const date::time_zone*;  // nullptr stands for UTC

// Unix seconds of 0001-01-01T00:00:00Z, the value of a time that was never set.
inline constexpr int64_t kZeroUnix = -62135596800;

struct Time {
  int64_t unix_sec = kZeroUnix;
  int32_t nsec = 0;  // 0..999999999
  Zone zone = nullptr;

  bool IsZero() const { return unix_sec == kZeroUnix && nsec == 0; }
  friend bool operator==(const Time& a, const Time& b) {
    return a.unix_sec == b.unix_sec && a.nsec == b.nsec;
  }
};

// Broken-down wall-clock time of an instant in some zone.
struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
  int32_t offset;  // seconds east of UTC
};

// The process's local zone (TimeLocation). Until SetLocalZone runs it is the zone named by
// TZ, else the system's /etc/localtime, else UTC.
Zone LocalZone();
void SetLocalZone(Zone zone);
// A zone from the system's time-zone database; error when it is not there.
Error LoadZone(std::string_view name, Zone* out);
std::string ZoneName(Zone zone);

int32_t OffsetAt(Zone zone, int64_t unix_sec);
Civil ToCivil(int64_t unix_sec, Zone zone);
// Unix seconds of a wall-clock time in a zone (the earlier instant when it is ambiguous,
// the instant after the gap when it does not exist).
int64_t FromCivil(int64_t year, int month, int day, int hour, int minute, int second, Zone zone);

// Current time in the local zone. Tests can pin the clock.
Time Now();
void SetClockForTest(Time (*now)());

// Same instant, shown in another zone.
inline Time InZone(Time t, Zone zone) {
  t.zone = zone;
  return t;
}

// Local date and time of Unix seconds laid out by pattern: Y (four-digit year), m, d, H, i, s
// (two digits each); other characters are copied. Zero seconds give the empty text.
std::string UnixToStr(int64_t unix_sec, std::string_view pattern);

// Reads YYYY-MM-DDTHH:MM:SS[.fraction]±hh:mm; the instant is returned shown in zone.
// A text ending in Z or without an offset is an error.
Error StrToTime(std::string_view text, Zone zone, Time* out);

// Unix seconds of text read as local time by layout (letters as in UnixToStr); 0 when the
// text does not fit the layout.
int64_t StrToTimeStamp(std::string_view text, std::string_view layout = "Y-m-d H:i:s");

// A wall-clock text YYYY-MM-DD HH:MM:SS as seconds counted as if it were UTC (no zone
// applied), for stores that keep times without a zone; false when it is no such text.
bool ParseWallClock(std::string_view text, int64_t* wall_sec);

// RFC 3339 in the time's own zone. The fraction appears only when non-zero (trailing zeros
// dropped); a zero offset prints Z unless numeric_utc is set.
struct Rfc3339Options {
  bool fraction = true;
  bool numeric_utc = false;
};
void AppendRfc3339(std::string& out, const Time& t, Rfc3339Options opts = {});
std::string FormatRfc3339(const Time& t, Rfc3339Options opts = {});

// YYYY-MM-DD HH:MM:SS of the time in the given zone (fraction cut, not rounded).
void AppendWallClock(std::string& out, int64_t unix_sec, Zone zone);
std::string WallClock(const Time& t, Zone zone);
// Hour key YYYY-MM-DD HH:00:00 of Unix seconds in the local zone.
std::string HourKey(int64_t unix_sec);

}  // namespace pf
