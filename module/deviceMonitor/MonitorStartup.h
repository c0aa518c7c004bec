#pragma once

class IMonitorManager;
class ICommManager;

// Registers every route of the monitor API's GET and POST maps with the HTTP
// server; they are served from its next start on.
void registerMonitorHttpRoutes(IMonitorManager& monitor, ICommManager& comm);

// VORA_MONITOR=1: registers the monitor API's routes before the HTTP server
// starts and switches monitoring on with every capture enabled. Unset or any
// other value: nothing (monitoring stays off and the API is not served).
// True when monitoring was switched on.
bool startMonitoringFromEnvironment(IMonitorManager& monitor, ICommManager& comm);
