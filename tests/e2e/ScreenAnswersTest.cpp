// The whole program answers a host's questions about its screens: the screens it loaded from its
// data folder, their names, the layers of both forms of the layer file, and the layer ids.
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using filetext::writeFile;

// Writes a data folder with two screens, starts the service on it and checks its binary answers
// byte by byte. The fixture lays out the files before the start and waits until the parameters are
// loaded. The test then sends four queries on one connection, each built by query() with its own
// sequence number, and compares fixed offsets in the answers with the values in the files.
const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

// The name goes into the JSON unescaped, so it must hold no quote or backslash.
std::string ogParam(const std::string& name)
{
    return R"({"outputGroupInfo":{"OGName":{"OGName_name":")" + name +
           R"("},"OGScreenType":{"OGScreenType_layoutMode":0,"OGScreenType_screenType":0}}})";
}

using lebytes::le;

// A query 0x0001/0x00 for `answerId` whose payload holds `fields` from payload byte 18 on.
Bytes query(uint16_t answerId, const Bytes& fields, uint16_t sn)
{
    // 16 header bytes, 18 payload bytes and the fields, but at least 40: three fields give 37 and
    // are padded to 40, while 40 bytes of items give 74.
    Bytes bytes(std::max<std::size_t>(16 + 18 + fields.size(), 40), 0);
    bytes[0] = 0x01;
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;
    bytes[12] = static_cast<uint8_t>(sn);
    bytes[13] = static_cast<uint8_t>(sn >> 8);
    bytes[16 + 6] = static_cast<uint8_t>(answerId);
    bytes[16 + 7] = static_cast<uint8_t>(answerId >> 8);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        bytes[16 + 18 + i] = fields[i];
    }
    // The total length, low byte first, padding included: 74 is written as 0x4A, 0x00.
    bytes[3] = static_cast<uint8_t>(bytes.size());
    bytes[4] = static_cast<uint8_t>(bytes.size() >> 8);
    return bytes;
}

// Gives each test its own service with the same two screens. The files must be written before
// start(), because the tests check what is loaded from them. TearDown() runs even when an
// assertion in SetUp() fails.
class ScreenAnswersE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::filesystem::path groups = service.rootPath(kGroups);
        // Not in ascending order, so an answer that sorted the ids would be noticed.
        writeFile(groups / "outputGroupIds.json", R"({"ids":[2,1]})");
        writeFile(groups / "og1" / "ogParam.json", ogParam("left wall"));
        writeFile(groups / "og2" / "ogParam.json", ogParam("centre"));
        // Screen 2 in the new form of the layer file, screen 1 in the older one.
        writeFile(groups / "og2" / "oglayer.json",
                  R"({"OGLayerInfo":[{"id":4,"boardSlot":4096,"boardType":17,"videoIdx":1,"width":1920,)"
                  R"("height":1080,"x":-8},{"id":0,"width":640,"height":360}],"portJoint":{}})");
        writeFile(groups / "og1" / "oglayer.json", R"({"ids":[7]})");
        writeFile(groups / "og1" / "layer" / "layerInfo_id7.json", R"({"id":7,"width":100,"height":50})");
        ASSERT_TRUE(service.start());
        port = service.waitListening();
        ASSERT_NE(port, 0) << service.output();
        // An open port does not yet mean loaded screens, so the queries wait for this line.
        ASSERT_TRUE(service.waitForOutput("CDeviceSimulatorHelper::loadParam() done")) << service.output();
    }
    void TearDown() override { EXPECT_EQ(service.stop(), 0); }

    ServiceProcess service;
    uint16_t port = 0;
};

TEST_F(ScreenAnswersE2E, ScreensNamesAndLayersOfTheLoadedScreens)
{
    HostConnection host(port);

    const Bytes screens = answerOf(host, query(0x004A, {}, 1));
    // 32 bytes before the list, then one byte per screen id.
    ASSERT_EQ(screens.size(), 34u) << service.output();
    EXPECT_EQ(le(screens, 0, 4), 0xABABABABu);
    EXPECT_EQ(le(screens, 4, 2), 0x004Au);
    EXPECT_EQ(screens[12], 2);
    EXPECT_EQ(Bytes(screens.begin() + 32, screens.end()), (Bytes{2, 1}));

    // A count of 2, then ids 1 and 2; the names come back in this order, not in that of the screen
    // list.
    const Bytes names = answerOf(host, query(0x01B9, {2, 1, 2}, 2));
    // Each record is 12 bytes and the name without a terminator: the first takes 32 to 52, so the
    // second starts at 53 and its name at 65.
    ASSERT_EQ(names.size(), 32u + 12 + 9 + 12 + 6);
    EXPECT_EQ(names[12], 2);
    EXPECT_EQ(names[32 + 4], 1);
    EXPECT_EQ(std::string(names.begin() + 44, names.begin() + 53), "left wall");
    EXPECT_EQ(names[53 + 4], 2);
    EXPECT_EQ(std::string(names.begin() + 65, names.end()), "centre");

    // All layers of screen 2 from position 0, then screen 1's layer from its older file.
    Bytes items(16 + 24, 0);
    items[0] = 2;   // item count
    items[4] = 12;  // item length
    items[16] = 2;
    // Asks for up to 10 layers where the screen has two; the answer holds just those.
    items[16 + 8] = 10;
    items[28] = 1;
    items[28 + 8] = 1;
    const Bytes layers = answerOf(host, query(0x0036, items, 3));
    // 132 bytes per layer: two of screen 2 and one of screen 1, which starts at 32 + 264.
    ASSERT_EQ(layers.size(), 32u + 3 * 132) << service.output();
    EXPECT_EQ(le(layers, 20, 4), 3u);
    EXPECT_EQ(layers[15], 1);
    const std::size_t first = 32;
    EXPECT_EQ(layers[first], 2);
    EXPECT_EQ(le(layers, first + 4, 4), 4u);
    EXPECT_EQ(le(layers, first + 44, 2), 4096u);
    EXPECT_EQ(layers[first + 49], 1);
    // A negative x travels as 32-bit two's complement, so -8 reads back as 0xFFFFFFF8.
    EXPECT_EQ(le(layers, first + 72, 4), static_cast<uint32_t>(-8));
    EXPECT_EQ(le(layers, first + 80, 4), 1920u);
    EXPECT_EQ(le(layers, first + 132 + 4, 4), 0u);
    EXPECT_EQ(le(layers, first + 132 + 80, 4), 640u);
    EXPECT_EQ(layers[first + 264], 1);
    EXPECT_EQ(le(layers, first + 264 + 4, 4), 7u);
    EXPECT_EQ(le(layers, first + 264 + 84, 4), 50u);

    // The layer ids of screen 2 in z-order (kind 9).
    Bytes block(24 + 4, 0);
    block[0] = 9;
    block[8] = 4;
    block[20] = 1;
    block[24] = 2;
    const Bytes ids = answerOf(host, query(0x0033, block, 4));
    ASSERT_EQ(ids.size(), 32u + 20 + 8);
    EXPECT_EQ(ids[20], 9);
    EXPECT_EQ(ids[32], 2);
    EXPECT_EQ(le(ids, 40, 4), 2u);
    // Layer 4 before layer 0, the order of the layer file and not of the ids.
    EXPECT_EQ(le(ids, 52, 4), 4u);
    EXPECT_EQ(le(ids, 56, 4), 0u);
}

}  // namespace
