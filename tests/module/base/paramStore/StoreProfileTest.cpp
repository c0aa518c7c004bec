/*
 * Checks the marker file profile.json that CStoreProfile keeps in the product directory: its path,
 * its exact text, which contents a load accepts, and the clean-up that construction performs. The
 * fixture selects the Moraine device before each test, because the expected directory name is
 * taken from the selected device.
 */
#include "module/base/paramStore/CStoreProfile.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace paramtest;
using nlohmann::json;

class StoreProfileTest : public ::testing::Test {
protected:
    void SetUp() override { CDifferenceTypeFactory::updateConfigJson(EDeviceID::Moraine, false); }
};

TEST_F(StoreProfileTest, MarksTheProductDirectoryWithTheDeviceAndTheFileType)
{
    CStoreProfile profile(nullptr);
    EXPECT_EQ(profile.getStorePath(),
              saveRoot() + "/" + CDifferenceTypeFactory::getInstance()->getDeviceName() + "/profile.json");
    ASSERT_EQ(profile.saveParam(), profile.getStorePath());
    EXPECT_EQ(readFile(profile.getStorePath()),
              R"({"profile":{"fileType":"paramFile","processorType":35,"version":"1.0"}})");
    EXPECT_TRUE(profile.loadParam());

    // A load answers false instead of throwing. The match is exact: another number, another letter
    // case, a missing processorType, the number given as a string, and a profile that is null or
    // absent are all refused.
    const char* refused[] = {
        R"({"profile":{"fileType":"paramFile","processorType":38,"version":"1.0"}})",
        R"({"profile":{"fileType":"ParamFile","processorType":35}})",
        R"({"profile":{"fileType":"paramFile"}})",
        R"({"profile":{"fileType":"paramFile","processorType":"35"}})",
        R"({"profile":null})",
        R"({"other":{}})",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(profile.loadParamFromJson(json::parse(text))) << text;
    }
}

TEST_F(StoreProfileTest, RemovesMarkersOfEarlierLayoutsFromTheSaveRootOnly)
{
    writeFile(saveRoot() + "/old_profile.bak", "x");
    writeFile(saveRoot() + "/deeper/old_profile.bak", "x");
    writeFile(saveRoot() + "/basicParam", "{}");
    // Construction alone does the removal; neither a load nor a save is needed.
    CStoreProfile profile(nullptr);
    EXPECT_FALSE(fs::exists(saveRoot() + "/old_profile.bak"));
    EXPECT_TRUE(fs::exists(saveRoot() + "/deeper/old_profile.bak"));
    EXPECT_TRUE(fs::exists(saveRoot() + "/basicParam"));
    fs::remove_all(saveRoot() + "/deeper");
    fs::remove(saveRoot() + "/basicParam");
}

}  // namespace
