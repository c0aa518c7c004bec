#include "module/deviceMonitor/monitoring/HttpApiHealth.h"

// Stand-in: nothing to release until its routes are bound.
HttpApiHealth::~HttpApiHealth() = default;
