// The device library's stand-in: the receiving cards of a file under the root, laid out in
// card blocks as the library lays them out, and no device without a usable file.
#include "platform/CPlatformPaths.h"
#include "platform/device/CKVODeviceLibrary.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Reads a T at a byte offset of a card block, in the machine's byte order. Copying the bytes
// avoids the alignment and aliasing rules that a cast pointer would have to meet. Nothing checks
// the offset, so the caller must keep offset + sizeof(T) inside the block.
template <class T>
T at(const uint8_t* block, std::size_t offset)
{
    T value{};
    std::memcpy(&value, block + offset, sizeof(value));
    return value;
}

// Gives each test its own root and library object. write() only prepares the card file; search()
// must follow before ports, marks or blocks of the new text are asked for.
class KVODeviceLibraryTest : public ::testing::Test {
protected:
    void write(const std::string& text)
    {
        const fs::path file = CPlatformPaths::rootPath(CKVODeviceLibrary::kCardsFile);
        // std::ofstream creates no folders, so without this a missing parent would make the write
        // fail silently.
        fs::create_directories(file.parent_path());
        // Opening truncates, so each text replaces the one before. The temporary stream is closed
        // at the end of this statement, before a search reads the file.
        std::ofstream(file) << text;
    }
    // Searches and answers the device count, as the capture does first.
    int32_t search()
    {
        library.KVOSetIsUseLoopbackIP(1);
        library.KVOSearchAllDeviceWithObject(16);
        return library.KVOGetDeviceCounts();
    }

    // Declared before the library, so it is constructed first and destroyed last: the root is
    // there for the library's whole life.
    TempRoot root{true};
    CKVODeviceLibrary library;
};

}  // namespace

TEST_F(KVODeviceLibraryTest, NoUsableFileFindsNoDevice)
{
    EXPECT_EQ(search(), 0) << "no file";
    // A non-null start value that is never dereferenced: it shows that the failing call itself
    // sets the pointer to null.
    const uint8_t* block = reinterpret_cast<const uint8_t*>(1);
    EXPECT_LT(library.KVOReceiverDetectOneFast(0, 0, 0, &block), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_LT(library.KVOProcessorVGetPortCount(0, 1), 0);
    // Apart from the first two texts, each has one wrong value: ports that is no array, a text
    // board id, a fractional model, a number for a flag, and a fan speed above the 16-bit maximum
    // of 65535. One such value is enough to find no device.
    for (const char* text :
         {"not json", R"({"ports":[]})", R"({"ports":{}})", R"({"ports":[{"boardId":"x"}]})",
          R"({"ports":[{"receivers":[{"model":1.5}]}]})", R"({"ports":[{"receivers":[{"bFan1On":1}]}]})",
          R"({"ports":[{"receivers":[{"fan1Speed":70000}]}]})"}) {
        write(text);
        EXPECT_EQ(search(), 0) << text;
    }
}

TEST_F(KVODeviceLibraryTest, CardsOfTheFileInLibraryBlocks)
{
    // Port 1 starts with an empty card object, which still takes receiver index 0, so the fully
    // described card is at index 1.
    write(R"({"ports":[
        {"boardId":4106,"boardType":32,"interfaceId":0,"receivers":[{"model":7}]},
        {"boardId":4106,"boardType":32,"interfaceId":1,"receivers":[
            {},
            {"model":-2,"armMajorVersion":4,"armMinorVersion":1,"controlArea":{"x":1,"y":2,"width":128,"height":64},
             "temperature":35.5,"humidity":40,"runTime":4000000000,"voltage":5,"externalVoltage1":1.5,
             "externalVoltage2":2.5,"batteryVoltage":3.5,"bSmokeDetected":true,"bFan1On":true,"bFan2On":false,
             "bPower1Normal":true,"bPower3Normal":true,"networkPackets":12,"errorPackets":3,"boardTemperature":41.25,
             "fan1Speed":1200,"fan2Speed":65535,"avatarDoorLockStatus":true,"qlDoorLockStatus":false,
             "isNoTemperatureSensor":false,"isNoHumiditySensor":true,"bCableOK":true}]}]})");
    // The two ports carry the same board id and count as one device.
    ASSERT_EQ(search(), 1);
    EXPECT_EQ(library.KVOProcessorVGetPortCount(0, 1), 2);

    const uint8_t* block = nullptr;
    ASSERT_EQ(library.KVOReceiverDetectOneFast(0, 1, 1, &block), 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(at<int32_t>(block, 8), 1) << "absolute port index";
    EXPECT_EQ(at<int32_t>(block, 12), 1) << "receiver index";
    EXPECT_EQ(at<int32_t>(block, 16), -2);
    EXPECT_EQ(at<int32_t>(block, 28), 4);
    EXPECT_EQ(at<int32_t>(block, 32), 1);
    EXPECT_EQ(at<int32_t>(block, 56), 1);
    EXPECT_EQ(at<int32_t>(block, 60), 2);
    EXPECT_EQ(at<int32_t>(block, 64), 128);
    EXPECT_EQ(at<int32_t>(block, 68), 64);
    EXPECT_EQ(at<float>(block, 92), 35.5F);
    EXPECT_EQ(block[96], 0);
    EXPECT_EQ(block[97], 1);
    EXPECT_EQ(at<float>(block, 100), 40.0F);
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so the run time has to be
    // handled as unsigned.
    EXPECT_EQ(at<uint32_t>(block, 104), 4000000000U);
    EXPECT_EQ(at<float>(block, 112), 5.0F);
    EXPECT_EQ(at<float>(block, 116), 1.5F);
    EXPECT_EQ(at<float>(block, 120), 2.5F);
    EXPECT_EQ(at<float>(block, 124), 3.5F);
    EXPECT_EQ(block[128], 1);
    EXPECT_EQ(block[129], 1);
    EXPECT_EQ(block[130], 0);
    EXPECT_EQ(block[131], 1);
    // Bit 2 is 0x04 and bit 4 is 0x10, together 0x14; supplies the file does not name leave their
    // bits clear.
    EXPECT_EQ(block[136], 0x14) << "supplies 1 and 3: bits 2 and 4";
    EXPECT_EQ(at<uint32_t>(block, 156), 12U);
    EXPECT_EQ(at<uint32_t>(block, 160), 3U);
    EXPECT_EQ(at<float>(block, 168), 41.25F);
    EXPECT_EQ(at<uint16_t>(block, 254), 1200);
    EXPECT_EQ(at<uint16_t>(block, 256), 65535);
    EXPECT_EQ(block[5884], 1);
    EXPECT_EQ(block[5885], 0);

    // The chain of port 1 ends after its two cards; port 0 holds one.
    EXPECT_LT(library.KVOReceiverDetectOneFast(0, 1, 2, &block), 0);
    // The pointer held the previous card's block until this call; null keeps a caller from reading
    // that card as if it were the one asked for.
    EXPECT_EQ(block, nullptr);
    ASSERT_EQ(library.KVOReceiverDetectOneFast(0, 0, 0, &block), 0);
    EXPECT_EQ(at<int32_t>(block, 16), 7);
    EXPECT_EQ(at<int32_t>(block, 8), 0);
    EXPECT_LT(library.KVOReceiverDetectOneFast(1, 0, 0, &block), 0) << "one device only";

    KVOPortMark mark{};
    ASSERT_EQ(library.KVOProcessorVGetPortMarkByAbsPortIndex(0, 1, mark), 0);
    EXPECT_EQ(mark, (KVOPortMark{4106, 32, 0, 1, 0}));
    // Ports count from 0, so index 2 is one past the last of the two.
    EXPECT_LT(library.KVOProcessorVGetPortMarkByAbsPortIndex(0, 2, mark), 0);

    // A new search reads the file again.
    fs::remove(CPlatformPaths::rootPath(CKVODeviceLibrary::kCardsFile));
    EXPECT_EQ(search(), 0);
}

TEST_F(KVODeviceLibraryTest, AtMost128ReceiversAPort)
{
    std::string receivers;
    for (int i = 0; i < 130; ++i) {
        // Each card's model is its own index, so model 127 at index 127 shows that the cards keep
        // their order up to the limit.
        receivers += std::string(i == 0 ? "" : ",") + "{\"model\":" + std::to_string(i) + "}";
    }
    write(R"({"ports":[{"receivers":[)" + receivers + "]}]}");
    ASSERT_EQ(search(), 1);
    const uint8_t* block = nullptr;
    ASSERT_EQ(library.KVOReceiverDetectOneFast(0, 0, 127, &block), 0);
    EXPECT_EQ(at<int32_t>(block, 16), 127);
    // Surplus cards are left out without making the file unusable: the port keeps its first 128.
    EXPECT_LT(library.KVOReceiverDetectOneFast(0, 0, 128, &block), 0);
}
