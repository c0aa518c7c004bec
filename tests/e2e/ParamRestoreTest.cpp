// The whole program restores a parameter file from its backup copy at start and serves what it
// restored: a serial number that only a backup of secureParam holds reaches a host in answer 0x0065.
#include "support/FileText.h"
#include "support/QueryFrame.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using filetext::readFile;
using filetext::writeFile;

}  // namespace

TEST(ParamRestore, SerialNumberFromABackupOfTheSecurityDataReachesTheHost)
{
    ServiceProcess service;
    const std::string serial = "SN-2026-0042";
    std::string numbers;
    for (char c : serial) {
        numbers += (numbers.empty() ? "" : ",") + std::to_string(static_cast<unsigned char>(c));
    }
    const fs::path primary = service.rootPath("/data/local/videoProcessor/saveParam/secureParam");
    const fs::path backup = service.rootPath("/data/local/videoProcessor/saveParamBackup/secureParam_backup");
    writeFile(backup, R"({"securityInfo":{"serial_num":{"serial_num":[)" + numbers + "]}}}");
    ASSERT_FALSE(fs::exists(primary));

    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);

    ASSERT_TRUE(host.send(queryFrame(0x0065, 0x00, 7)));
    const std::vector<uint8_t> frame = host.receive(8 + 248);
    ASSERT_EQ(frame.size(), 8u + 248u) << service.output();
    const std::string reported(frame.begin() + 8 + 90, frame.begin() + 8 + 90 + serial.size());
    EXPECT_EQ(reported, serial);
    EXPECT_EQ(frame.at(8 + 90 + serial.size()), 0);

    // The primary file was put back from the copy.
    EXPECT_EQ(readFile(primary), readFile(backup));
    EXPECT_TRUE(service.waitForOutput("Recovering from backup")) << service.output();
    EXPECT_EQ(service.stop(), 0);
}
