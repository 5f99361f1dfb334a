// Startup: turns one configuration file into a running service, in a fixed order, then
// waits on the three long-running tasks (HTTP server, dispatcher, batch writer). There is
// no reload and no orderly shutdown.
#include <cstdio>
#include <string>
#include <thread>

#include "api/manage_key.h"
#include "api/monitoring.h"
#include "common/time.h"
#include "core/config.h"
#include "core/http_server.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/scheduler.h"
#include "intake/dispatcher.h"
#include "intake/event_handle.h"
#include "intake/route_event_add.h"
#include "storage/batch_writer.h"
#include "storage/dsn.h"
#include "storage/engine.h"
#include "storage/event_queue.h"

namespace pf {
namespace {

constexpr int kIoThreads = 2;

// Ends the process when the listener cannot be opened: a service that cannot be reached
// must not look alive.
void httpHandle(const Settings& settings) {
  HttpServer server(kIoThreads);
  server.Handle("/device/passengerFlowEvent/add", routeEventAdd, EventAddOversize);
  server.Handle("/device/list", routeDeviceList);
  server.Handle("/device/status", routeDeviceStatus);
  server.Handle("/device/log", routeDeviceLog);

  std::string line = "http:" + settings.port + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (Error err = server.Listen(settings.port)) {
    Log("[error] " + err.text());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  server.Run();
}

int Main(int argc, char** argv) {
  // 1. The three queues.
  EventProxyChan();
  PassengerFlowEventChan();
  ChLimit();
  // 2-3. Start time and day values from one clock reading, in the local zone.
  SetLocalZone(LocalZone());
  InitDayValues();

  // 4. Command line.
  CommandLine cmd;
  std::string usage;
  if (!ParseCommandLine(argc, argv, &cmd, &usage)) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }

  // 5-6. Configuration.
  IniFile ini;
  if (Error err = ReadIniFile(cmd.conf_path, &ini)) {
    Log("Fail to read conf file: " + err.text());
    return 1;
  }
  const Settings settings = SettingsFromIni(ini);

  // 7. Log destination.
  if (settings.logs == "true") {
    std::string path = settings.log_path + UnixToStr(Now().unix_sec, "Y-m-d") + ".log";
    if (Error err = LogToStdoutAndFile(path)) {
      std::fprintf(stderr, "%s\n", err.text().c_str());
      return 1;
    }
  }

  // 8-11. Database engine; nothing connects before the first statement.
  std::unique_ptr<Engine> engine;
  Error db_err = CreateEngine(settings.DBDriver, settings.DBDsn, &engine);
  if (!db_err) {
    engine->SetMaxIdleConns(10);
    engine->SetMaxOpenConns(10);
  }
  Log(settings.DBDriver + " " + MaskDsn(settings.DBDriver, settings.DBDsn));
  if (db_err) {
    Log("Fail to connect to database:" + db_err.text());
    return 1;
  }
  if (settings.SqlLog == "true") engine->ShowSql(true);
  SetDB(std::move(engine));
  SetManageKey(settings.manage_key);

  // 12. Scheduler. The ten-minute run moves the day values on at midnight.
  static Scheduler scheduler;
  if (Error err = scheduler.Add("00 */10 * * * ?", [] { RefreshDayValues(); })) {
    Log("[error] " + err.text());
    return 1;
  }
  scheduler.Start();

  // 13. The long-running tasks; only the HTTP server can end.
  std::thread dispatcher([] { handleEventProxy(vornEventHandle); });
  std::thread writer([] { EvenDataInsterDB(); });
  std::thread http([&settings] { httpHandle(settings); });
  http.join();
  dispatcher.join();
  writer.join();
  return 0;
}

}  // namespace
}  // namespace pf

int main(int argc, char** argv) { return pf::Main(argc, argv); }
