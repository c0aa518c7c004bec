// The power module of each product: its supply bays, their bus addresses and the readers it owns.
#include "module/powerModule/CPowerModuleBase.h"
#include "module/powerModule/CPowerSimulator.h"
#include "productTypeConfig/Tessel/powerModule/CPowerModule.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using boardkit::CScopedDeviceId;

TEST(PowerModule, EachProductsBaysAndAddresses)
{
    struct Case {
        EDeviceID id;
        uint8_t bays;
        CPowerModuleBase::JDInfoMap addresses;
    };
    const Case cases[] = {
        {EDeviceID::Quillon, 4, {{0, 0xB0}, {1, 0xB2}, {2, 0xB4}, {3, 0xB6}}},
        {EDeviceID::Tessel, 4, {{0, 0xB0}, {1, 0xB2}, {2, 0xB4}, {3, 0xB6}}},
        {EDeviceID::Larkin, 2, {{0, 0xB2}, {1, 0xB0}}},
        {EDeviceID::Moraine, 2, {{0, 0xB0}, {1, 0xB2}}},
    };
    for (const Case& c : cases) {
        CScopedDeviceId product(c.id);
        std::unique_ptr<CPowerModuleBase> power =
            CDifferenceTypeFactory::createDifferenceTypeObj<CPowerModuleBase*>("CPowerModule");
        ASSERT_NE(power, nullptr) << int(c.id);
        EXPECT_EQ(power->GetDifferenceType(), c.id);
        EXPECT_EQ(power->getDevicePowerCount(), c.bays);
        EXPECT_EQ(power->getJDInfoMap(), c.addresses);
        const std::map<int, CPowerSimulator*> readers = power->getPowerMap();
        ASSERT_EQ(readers.size(), c.bays) << int(c.id);
        for (const auto& [bay, reader] : readers) {
            EXPECT_LT(bay, c.bays);
            EXPECT_EQ(reader, nullptr);
        }
    }
}

namespace {

std::set<int> g_deleted;

class CountedReader : public CPowerSimulator {
public:
    explicit CountedReader(int bay) : m_bay(bay) {}
    ~CountedReader() override { g_deleted.insert(m_bay); }

private:
    int m_bay;
};

// A product module whose bays a test can fill, as the base's refresh would.
class FilledPowerModule : public Tessel::CPowerModule {
public:
    using Tessel::CPowerModule::CPowerModule;
    void putReader(int bay) { m_powerMap[bay] = new CountedReader(bay); }
};

}  // namespace

TEST(PowerModule, DestroyingTheModuleDeletesExactlyTheReadersItHolds)
{
    g_deleted.clear();
    {
        FilledPowerModule power(EDeviceID::Tessel, "CPowerModule");
        power.putReader(1);
        power.putReader(3);
    }
    EXPECT_EQ(g_deleted, (std::set<int>{1, 3}));
}
