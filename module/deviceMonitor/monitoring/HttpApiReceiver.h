#pragma once

#include "module/deviceMonitor/monitoring/IHttpApiBase.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// The receiving cards' routes: both answer from the stored receiver snapshot.
class HttpApiReceiver : public IHttpApiBase {
public:
    explicit HttpApiReceiver(MonitorManager* manager);
    ~HttpApiReceiver() override = default;

    // POST "/monitor/receiver/infos": the full data of the cards the query's detection mode selects.
    void HttpRecvicerInfo(const httplib::Request& request, httplib::Response& response);
    // POST "/monitor/receiver/model": receiver index and model of the cards of one interface.
    void HttpRecvicerModel(const httplib::Request& request, httplib::Response& response);
};
