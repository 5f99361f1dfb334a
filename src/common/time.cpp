// Time texts on top of Howard Hinnant's date/tz, which reads the system's zoneinfo.
// Offsets come through a per-thread cache of the last zone period looked up: consecutive
// lookups nearly always fall in the same period, and date's get_info allocates.
#include "common/time.h"

#include <date/date.h>
#include <date/tz.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace pf {
namespace {

// nullptr is a real value here, meaning UTC, so the separate flag below tells a zone not chosen
// yet apart from UTC.
std::atomic<Zone> g_local_zone{nullptr};
std::atomic<bool> g_local_zone_set{false};
std::atomic<Time (*)()> g_clock{nullptr};

// A leading colon in TZ is stripped; an empty name, UTC or UTC0 gives UTC without a lookup, and
// any exception from the date library also falls back to UTC.
Zone DefaultLocalZone() {
  try {
    if (const char* tz = std::getenv("TZ")) {
      std::string_view name(tz);
      if (!name.empty() && name.front() == ':') name.remove_prefix(1);
      if (name.empty() || name == "UTC" || name == "UTC0") return nullptr;
      return date::locate_zone(name);
    }
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// begin 0 and end -1 form an empty range, so each thread's first lookup misses.
struct OffsetCache {
  Zone zone = nullptr;
  int64_t begin = 0, end = -1;
  int32_t offset = 0;
};
thread_local OffsetCache t_offset_cache;

void Append2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// Pads to at least four digits after any sign: 987 gives 0987, -5 gives -0005, and 12345 keeps all
// five digits.
void Append4(std::string& out, int64_t v) {
  if (v < 0) {
    out.push_back('-');
    v = -v;
  }
  char buf[20];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  for (int i = n; i < 4; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

// Rounds toward negative infinity: FloorDiv(-1, 86400) is 0 - 1 = -1, so the second before the
// epoch falls on the previous day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Exactly n digits at pos, no sign; false when the text ends early or a byte is not a digit.
bool ReadDigits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

// Hours, minutes and seconds need no lower bound because every caller passes ReadDigits values,
// which are never negative; a second of 60 is rejected.
bool ValidCivil(int64_t y, int mo, int d, int h, int mi, int s) {
  return mo >= 1 && mo <= 12 && d >= 1 && d <= DaysInMonth(y, mo) && h <= 23 && mi <= 59 && s <= 59;
}

int64_t DaysFromCivil(int64_t y, int m, int d) {
  return date::sys_days(date::year(static_cast<int>(y)) / m / d).time_since_epoch().count();
}

}  // namespace

Zone LocalZone() {
  if (!g_local_zone_set.load(std::memory_order_acquire)) {
    SetLocalZone(DefaultLocalZone());
  }
  return g_local_zone.load(std::memory_order_relaxed);
}

// The zone is stored before the flag with release order, so a reader whose acquire load sees the
// flag also sees this zone.
void SetLocalZone(Zone zone) {
  g_local_zone.store(zone, std::memory_order_relaxed);
  g_local_zone_set.store(true, std::memory_order_release);
}

Error LoadZone(std::string_view name, Zone* out) {
  try {
    *out = date::locate_zone(name);
    return {};
  } catch (const std::exception& e) {
    return Error::Of(std::string("unknown time zone ") + std::string(name));
  }
}

std::string ZoneName(Zone zone) { return zone ? zone->name() : "UTC"; }

// A hit needs the same zone and unix_sec in the cached half-open period [begin, end); a miss asks
// the date library and replaces the cache with the period it returns.
int32_t OffsetAt(Zone zone, int64_t unix_sec) {
  if (zone == nullptr) return 0;
  OffsetCache& c = t_offset_cache;
  if (c.zone == zone && unix_sec >= c.begin && unix_sec < c.end) return c.offset;
  auto info = zone->get_info(date::sys_seconds(std::chrono::seconds(unix_sec)));
  c.zone = zone;
  c.begin = info.begin.time_since_epoch().count();
  c.end = info.end.time_since_epoch().count();
  c.offset = static_cast<int32_t>(info.offset.count());
  return c.offset;
}

// Shifts by the offset, then splits with floor division so earlier instants stay correct: unix_sec
// -1 in UTC gives days -1 and secs 86399, that is 1969-12-31 23:59:59.
Civil ToCivil(int64_t unix_sec, Zone zone) {
  int32_t off = OffsetAt(zone, unix_sec);
  int64_t local = unix_sec + off;
  int64_t days = FloorDiv(local, 86400);
  int64_t secs = local - days * 86400;
  date::year_month_day ymd{date::sys_days(date::days(days))};
  Civil c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  c.offset = off;
  return c;
}

// Without a zone the wall-clock seconds are returned as they are. In a zone fixed at +3600, 01:00
// on 1970-01-01 is local 3600; both lookups give 3600, so the result is 0.
int64_t FromCivil(int64_t year, int month, int day, int hour, int minute, int second, Zone zone) {
  int64_t local = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  if (zone == nullptr) return local;
  // Guess with the offset of the instant read as UTC, then correct once: exact except
  // inside a transition, where the earlier period's offset decides.
  int32_t off = OffsetAt(zone, local);
  int32_t off2 = OffsetAt(zone, local - off);
  if (off2 == off) return local - off;
  int64_t cand = local - off2;
  // The second candidate is kept only when its own offset confirms it; otherwise the first guess
  // stands.
  return OffsetAt(zone, cand) == off2 ? cand : local - off;
}

// A clock set with SetClockForTest wins; otherwise nanoseconds are split by floor division so nsec
// stays within 0..999999999 even before the epoch.
Time Now() {
  if (auto fn = g_clock.load(std::memory_order_relaxed)) return fn();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  Time t;
  t.unix_sec = FloorDiv(ns, 1000000000);
  t.nsec = static_cast<int32_t>(ns - t.unix_sec * 1000000000);
  t.zone = LocalZone();
  return t;
}

void SetClockForTest(Time (*now)()) { g_clock.store(now, std::memory_order_relaxed); }

std::string UnixToStr(int64_t unix_sec, std::string_view pattern) {
  // Zero returns the empty text before any lookup, so the epoch itself cannot be formatted.
  if (unix_sec == 0) return {};
  Civil c = ToCivil(unix_sec, LocalZone());
  std::string out;
  out.reserve(20);
  for (char p : pattern) {
    switch (p) {
      case 'Y':
        Append4(out, c.year);
        break;
      case 'm':
        Append2(out, c.month);
        break;
      case 'd':
        Append2(out, c.day);
        break;
      case 'H':
        Append2(out, c.hour);
        break;
      case 'i':
        Append2(out, c.minute);
        break;
      case 's':
        Append2(out, c.second);
        break;
      default:
        out.push_back(p);
    }
  }
  return out;
}

Error StrToTime(std::string_view text, Zone zone, Time* out) {
  auto fail = [&](const char* why) {
    return Error::Of("parsing time \"" + std::string(text) + "\": " + why);
  };
  int y, mo, d, h, mi, s;
  // ReadDigits checks its own bounds and the size test runs before text[4], so a short text fails
  // instead of being read past its end.
  if (!ReadDigits(text, 0, 4, &y) || text.size() < 19 || text[4] != '-' ||
      !ReadDigits(text, 5, 2, &mo) || text[7] != '-' || !ReadDigits(text, 8, 2, &d) ||
      text[10] != 'T' || !ReadDigits(text, 11, 2, &h) || text[13] != ':' ||
      !ReadDigits(text, 14, 2, &mi) || text[16] != ':' || !ReadDigits(text, 17, 2, &s)) {
    return fail("not in the form YYYY-MM-DDTHH:MM:SS±hh:mm");
  }
  if (!ValidCivil(y, mo, d, h, mi, s)) return fail("value out of range");
  size_t pos = 19;
  int32_t nsec = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t digits = 0;
    // The first fraction digit is worth 100000000 ns, so .5 gives 500000000; digits beyond the
    // ninth are consumed but ignored, so the fraction is cut, not rounded.
    int64_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (digits < 9) {
        nsec += static_cast<int32_t>((text[pos] - '0') * scale);
        scale /= 10;
      }
      ++digits;
      ++pos;
    }
    if (digits == 0) return fail("no digits after the decimal point");
  }
  if (pos == text.size()) return fail("missing zone offset");
  if (text[pos] == 'Z' || text[pos] == 'z')
    return fail("a zone letter instead of a numeric offset");
  int oh, om;
  // The offset must be exactly six bytes and end the text, so anything after it fails.
  if ((text[pos] != '+' && text[pos] != '-') || text.size() != pos + 6 ||
      !ReadDigits(text, pos + 1, 2, &oh) || text[pos + 3] != ':' ||
      !ReadDigits(text, pos + 4, 2, &om)) {
    return fail("bad zone offset");
  }
  if (oh > 23 || om > 59) return fail("zone offset out of range");
  int32_t offset = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
  Time t;
  // The zone only chooses how the result is shown: 1970-01-01T01:00:00+01:00 gives 3600 - 3600 =
  // 0.
  t.unix_sec = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset;
  t.nsec = nsec;
  t.zone = zone;
  *out = t;
  return {};
}

namespace {

// Reads text by layout into Y m d H i s; false when it does not fit or names no real time.
bool ReadLayout(std::string_view text, std::string_view layout, int (&v)[6]) {
  // Y reads four digits and the other letters two; every other layout character must match the
  // text exactly, and the whole text must be used up.
  size_t pos = 0;
  for (char p : layout) {
    int idx = -1;
    size_t width = 2;
    switch (p) {
      case 'Y':
        idx = 0;
        width = 4;
        break;
      case 'm':
        idx = 1;
        break;
      case 'd':
        idx = 2;
        break;
      case 'H':
        idx = 3;
        break;
      case 'i':
        idx = 4;
        break;
      case 's':
        idx = 5;
        break;
      default:
        break;
    }
    if (idx < 0) {
      if (pos >= text.size() || text[pos] != p) return false;
      ++pos;
      continue;
    }
    if (!ReadDigits(text, pos, width, &v[idx])) return false;
    pos += width;
  }
  return pos == text.size() && ValidCivil(v[0], v[1], v[2], v[3], v[4], v[5]);
}

}  // namespace

int64_t StrToTimeStamp(std::string_view text, std::string_view layout) {
  // Defaults are year 0, January 1, midnight, so a layout like Y-m-d yields the start of that
  // local day; 0 also stands for failure.
  int v[6] = {0, 1, 1, 0, 0, 0};
  if (!ReadLayout(text, layout, v)) return 0;
  return FromCivil(v[0], v[1], v[2], v[3], v[4], v[5], LocalZone());
}

bool ParseWallClock(std::string_view text, int64_t* wall_sec) {
  int v[6] = {0, 1, 1, 0, 0, 0};
  // Year 0000 is rejected.
  if (!ReadLayout(text, "Y-m-d H:i:s", v) || v[0] < 1) return false;
  *wall_sec = FromCivil(v[0], v[1], v[2], v[3], v[4], v[5], nullptr);
  return true;
}

void AppendRfc3339(std::string& out, const Time& t, Rfc3339Options opts) {
  Civil c = ToCivil(t.unix_sec, t.zone);
  Append4(out, c.year);
  out.push_back('-');
  Append2(out, c.month);
  out.push_back('-');
  Append2(out, c.day);
  out.push_back('T');
  Append2(out, c.hour);
  out.push_back(':');
  Append2(out, c.minute);
  out.push_back(':');
  Append2(out, c.second);
  // nsec is written as nine zero-padded digits, then trailing zeros drop: 500000000 gives .5 and
  // 1500 gives .0000015.
  if (opts.fraction && t.nsec != 0) {
    char digits[9];
    int32_t n = t.nsec;
    for (int i = 8; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    int len = 9;
    while (len > 0 && digits[len - 1] == '0') --len;
    out.push_back('.');
    out.append(digits, static_cast<size_t>(len));
  }
  if (c.offset == 0 && !opts.numeric_utc) {
    out.push_back('Z');
    return;
  }
  int32_t off = c.offset;
  out.push_back(off < 0 ? '-' : '+');
  if (off < 0) off = -off;
  Append2(out, off / 3600);
  out.push_back(':');
  Append2(out, off / 60 % 60);
}

std::string FormatRfc3339(const Time& t, Rfc3339Options opts) {
  std::string out;
  out.reserve(36);
  AppendRfc3339(out, t, opts);
  return out;
}

void AppendWallClock(std::string& out, int64_t unix_sec, Zone zone) {
  Civil c = ToCivil(unix_sec, zone);
  Append4(out, c.year);
  out.push_back('-');
  Append2(out, c.month);
  out.push_back('-');
  Append2(out, c.day);
  out.push_back(' ');
  Append2(out, c.hour);
  out.push_back(':');
  Append2(out, c.minute);
  out.push_back(':');
  Append2(out, c.second);
}

std::string WallClock(const Time& t, Zone zone) {
  std::string out;
  out.reserve(19);
  AppendWallClock(out, t.unix_sec, zone);
  return out;
}

std::string HourKey(int64_t unix_sec) {
  std::string out;
  out.reserve(19);
  AppendWallClock(out, unix_sec, LocalZone());
  // Positions 14 to 18 of the nineteen-byte text are minutes, colon and seconds, so 13:45:07
  // becomes 13:00:00.
  out.replace(14, 5, "00:00");
  return out;
}

}  // namespace pf
