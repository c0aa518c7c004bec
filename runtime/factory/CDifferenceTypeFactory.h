#pragma once

#include "runtime/factory/EDeviceID.h"
#include "runtime/factory/IDifferenceTypeItem.h"
#include "runtime/utils/CSingleton.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The main board's 4-bit hardware id (low four bits; GPIO 83 gives bit 3, 84
// bit 2, 85 bit 1 and 86 bit 0).
struct SHardwareId {
    std::uint8_t value = 0;
    constexpr SHardwareId() = default;
    constexpr explicit SHardwareId(std::uint8_t v) : value(static_cast<std::uint8_t>(v & 0x0F)) {}
    constexpr auto operator<=>(const SHardwareId&) const = default;
};

// One build serves four products. At start-up the factory reads the strapping
// pins, decides the device id, records it in defaultConfig.json (which the
// tools daemon also writes; when a pin cannot be read the service runs as 35
// and the record stays as it was), publishes the back board's PCB version as a system
// property, names the product, and creates product-specific objects by class
// name for the current device id.
//
// The registry and the cached device id are static: they exist without the
// instance. The registry is filled before main by Register objects and only
// read afterwards; the cached device id is set during construction (before the
// other threads exist) and by updateConfigJson.
class CDifferenceTypeFactory : public CSingleton<CDifferenceTypeFactory> {
public:
    using HardwareIdMap = std::map<SHardwareId, std::pair<EDeviceID, std::string>>;
    using CreateFunction = std::function<std::unique_ptr<IDifferenceTypeItem>(EDeviceID)>;
    using ConstructorMap = std::map<EDeviceID, std::map<std::string, CreateFunction>>;

    // A static object of this class in a product's source file makes its item
    // class creatable: `static CDifferenceTypeFactory::Register<Tessel::CPowerModule>
    // reg(EDeviceID::Tessel, "CPowerModule");`. A later registration of the same
    // pair replaces the earlier.
    template <typename TItem>
    class Register {
    public:
        Register(EDeviceID deviceId, const std::string& className)
        {
            getConstructorMap1()[deviceId][className] = [className](EDeviceID id) {
                return createInstance(id, className);
            };
        }

        static std::unique_ptr<IDifferenceTypeItem> createInstance(EDeviceID deviceId, const std::string& className)
        {
            return std::make_unique<TItem>(deviceId, className);
        }
    };

    ~CDifferenceTypeFactory() = default;
    CDifferenceTypeFactory(const CDifferenceTypeFactory&) = delete;
    CDifferenceTypeFactory& operator=(const CDifferenceTypeFactory&) = delete;

    static ConstructorMap& getConstructorMap1();

    // The cached device id. While it is not known yet, reads defaultConfig.json
    // (creating it with 35 when it is missing or damaged); 0 only when the file
    // exists but cannot be read or has no numeric "deviceId".
    static EDeviceID getNowDeviceIDByJson();

    // Records `id` in defaultConfig.json and in the cache; with `restart` the
    // running main program is killed so that it starts again as that product.
    static void updateConfigJson(EDeviceID id, bool restart);

    // The item registered under `className` for the current device id, as the
    // requested pointer type (`createDifferenceTypeObj<CPreviewEchoConfig*>(
    // "CPreviewEchoConfig")`); null, after an error log, when there is none.
    template <typename TPointer>
    static std::unique_ptr<std::remove_pointer_t<TPointer>> createDifferenceTypeObj(const std::string& className)
    {
        static_assert(std::is_pointer_v<TPointer>, "ask for the interface pointer type");
        using TInterface = std::remove_pointer_t<TPointer>;
        std::unique_ptr<IDifferenceTypeItem> item = createItem(className);
        if (!item) {
            return nullptr;
        }
        auto* typed = dynamic_cast<TInterface*>(item.get());
        if (typed == nullptr) {
            logWrongKind(className);
            return nullptr;
        }
        item.release();
        return std::unique_ptr<TInterface>(typed);
    }

    // Name of the cached device id's product; "P" when the table has none.
    std::string getDeviceName();
    // Device ids of the hardware-id table in key order, duplicates kept.
    std::vector<EDeviceID> getSupportDevices();
    // PCB id of the back board for the current hardware id; 0 when the table has none.
    std::string getBackActualPCBId();
    int getBackActualPCBId_int();
    HardwareIdMap getHardwareIdMap();
    // True when a strapping pin could not be read at construction: the product is then only the
    // default one, assumed.
    bool hardwareIdReadFailed() const { return m_hardwareIdReadFailed; }
    void setHardwareIdReadFailedForTesting(bool failed, bool nodeAbsent = false)
    {
        m_hardwareIdReadFailed = failed;
        m_hardwareIdNodeAbsent = nodeAbsent;
    }
    // True when the pins could not be read because the machine has no GPIO node at all (a
    // development host): no fault of this machine.
    bool hardwareIdNodeAbsent() const { return m_hardwareIdNodeAbsent; }
    // False until construction has recorded the device id, true afterwards.
    bool getConfigFlag() const { return m_configFlag; }

protected:
    // Reads the pins and records the device id; see getInstance().
    CDifferenceTypeFactory();

private:
    friend class CSingleton<CDifferenceTypeFactory>;

    static std::unique_ptr<IDifferenceTypeItem> createItem(const std::string& className);
    static void logWrongKind(const std::string& className);

    SHardwareId m_hardwareId;
    HardwareIdMap m_hardwareIdMap;
    std::map<SHardwareId, std::uint8_t> m_backPcbMap;
    bool m_configFlag = false;
    bool m_hardwareIdReadFailed = false;
    bool m_hardwareIdNodeAbsent = false;
};
