-- wrk script: the sample alert from DEVICES devices, serial numbers PREFIX-0 .. PREFIX-(n-1).
local f = assert(io.open(os.getenv("ALERT_FILE"), "rb"))
local body = f:read("*a")
f:close()
local prefix = os.getenv("PREFIX") or "BENCH"
local devices = tonumber(os.getenv("DEVICES") or "1000")
local n = 0
request = function()
  n = n + 1
  local path = "/device/passengerFlowEvent/add?serialNumber=" .. prefix .. "-" .. (n % devices)
  return wrk.format("POST", path, {["Content-Type"] = "application/xml"}, body)
end
