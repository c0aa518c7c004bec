#pragma once

#include "module/deviceMonitor/monitoring/IHttpApiBase.h"

// Stand-in for the handler group of the health settings routes: it binds no route yet.
class HttpApiHealth : public IHttpApiBase {
public:
    using IHttpApiBase::IHttpApiBase;
    ~HttpApiHealth() override;
};
