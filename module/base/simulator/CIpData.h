#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

class CBasicData;

// Stores the host-interface network setting of the basic data in "ipConfig.json" in the save
// root: outside the product directory, so the address survives a change of product variant.
// Saved and loaded only by its owner, under the owner's save lock.
class CIpData : public IBaseStoreParam {
public:
    explicit CIpData(CBasicData* owner);

    // {"network": {"nw_bdhcp", "nw_ipAddr", "nw_mask", "nw_gateway", "nw_port"}}, the addresses as
    // one little-endian 32-bit number each.
    bool paramToJson(nlohmann::json& json) override;
    // False when there is no "network" object. Missing or null keys give 0; a key of the wrong
    // type is logged and gives 0 as well. The MAC bytes are kept.
    bool loadParamFromJson(const nlohmann::json& json) override;

private:
    CBasicData* m_owner;
};
