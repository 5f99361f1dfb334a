-- wrk script: POST the sample alert to the intake route.
local f = assert(io.open(os.getenv("ALERT_FILE"), "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/xml"
