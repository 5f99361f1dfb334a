/*
 * Builds the sample data the end-to-end suites feed to the service. MakeAlert fills a fixed
 * people-counting alert document from AlertFields. The day helpers turn the current clock into a
 * date string in the Asia/Shanghai zone.
 */
#include "alerts.h"

#include "common/time.h"

namespace pf::e2e {

// Field values go into the text as given, with no escaping. The same time string fills both
// dateTime and RealTime/time. For example, channel "" yields an empty channelID element. Enter and
// exit are written as decimal integers, and pass and duplicatePeople are always 0.
std::string MakeAlert(const AlertFields& f) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<EventNotificationAlert version=\"2.0\" xmlns=\"urn:example:pc\">\n"
         "<ipAddress>192.0.2.7</ipAddress>\n<macAddress>00:00:5e:00:53:07</macAddress>\n"
         "<channelID>" +
         f.channel + "</channelID>\n<dateTime>" + f.time +
         "</dateTime>\n"
         "<activePostCount>1</activePostCount>\n<eventType>PeopleCounting</eventType>\n"
         "<eventState>active</eventState>\n<deviceType>" +
         f.device_type +
         "</deviceType>\n"
         "<peopleCounting>\n<statisticalMethods>" +
         f.method +
         "</statisticalMethods>\n"
         "<RealTime><time>" +
         f.time +
         "</time></RealTime>\n"
         "<enter>" +
         std::to_string(f.enter) + "</enter>\n<exit>" + std::to_string(f.exit) +
         "</exit>\n<pass>0</pass>\n<duplicatePeople>0</duplicatePeople>\n"
         "</peopleCounting>\n</EventNotificationAlert>\n";
}

namespace {
// Formats the date reached by adding shift seconds to the current Unix time, as the Shanghai wall
// clock shows it.
std::string DayInShanghai(int64_t shift) {
  Zone z = nullptr;
  (void)LoadZone("Asia/Shanghai", &z);
  // The shift is applied to Unix seconds before the conversion, so the date is counted in that
  // zone and not in the process's zone.
  Civil c = ToCivil(Now().unix_sec + shift, z);
  char buf[16];
  // Sixteen bytes hold "YYYY-MM-DD" (ten characters) plus the terminator, with room to spare.
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month,
                c.day);
  return buf;
}
}  // namespace

std::string TodayInShanghai() { return DayInShanghai(0); }
// One day back is exactly 86400 seconds earlier on the Unix clock.
std::string YesterdayInShanghai() { return DayInShanghai(-86400); }

}  // namespace pf::e2e
