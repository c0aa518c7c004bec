#include "module/deviceMonitor/monitoring/HttpApiReceiver.h"

// Stand-in: nothing to release until its routes are bound.
HttpApiReceiver::~HttpApiReceiver() = default;
