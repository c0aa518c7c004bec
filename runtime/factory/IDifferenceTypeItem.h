#pragma once

#include "runtime/factory/CObject.h"
#include "runtime/factory/EDeviceID.h"

#include <string>
#include <utility>

// Base of every product-specific object. Each product registers one class per
// kind (class-name key) with CDifferenceTypeFactory::Register and the factory
// creates the one of the current product.
class IDifferenceTypeItem : public CObject {
public:
    IDifferenceTypeItem(EDeviceID deviceId, std::string className) : CObject(std::move(className)), m_deviceId(deviceId)
    {
    }
    ~IDifferenceTypeItem() override = default;

    // The product the item was created for.
    virtual EDeviceID GetDifferenceType() const { return m_deviceId; }

private:
    const EDeviceID m_deviceId;
};
