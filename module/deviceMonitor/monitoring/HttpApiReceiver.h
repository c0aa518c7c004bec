#pragma once

#include "module/deviceMonitor/monitoring/IHttpApiBase.h"

// Stand-in for the handler group of the receiving cards' routes: it binds no route yet.
class HttpApiReceiver : public IHttpApiBase {
public:
    using IHttpApiBase::IHttpApiBase;
    ~HttpApiReceiver() override;
};
