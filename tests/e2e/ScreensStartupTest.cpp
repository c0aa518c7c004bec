// The whole program loads the screens it finds in its data folder at start, in the order of the
// ids file, and comes back with all of them after a restart. A data folder as a power cut in the
// middle of a save leaves it (an ids file and a screen file cut half-written, a temporary file left
// beside them, the backup copies whole) still gives every screen: the damaged files are put back
// from their copies.
#include "support/FileText.h"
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

const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";
const std::string kGroupsBackup = "/data/local/videoProcessor/saveParamBackup/Moraine/outputGroup";

std::string ogParam(const std::string& name)
{
    return R"({"outputGroupInfo":{"OGName":{"OGName_name":")" + name +
           R"("},"OGScreenType":{"OGScreenType_layoutMode":0,"OGScreenType_screenType":2}}})";
}

// The ids of the screens the program created while loading, in the order it created them.
std::vector<int> loadedIds(const std::string& output)
{
    const std::string marker = "COutputGroupManger::NewOutputGroup id";
    std::vector<int> ids;
    for (std::size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1)) {
        ids.push_back(std::stoi(output.substr(at + marker.size(), 3)));
    }
    return ids;
}

class ScreensStartup : public ::testing::Test {
protected:
    // Starts the program and waits until its screens are loaded; their ids in load order.
    std::vector<int> startAndLoad(ServiceProcess& service)
    {
        EXPECT_TRUE(service.start());
        EXPECT_NE(service.waitListening(), 0) << service.output();
        EXPECT_TRUE(service.waitForOutput("CDeviceSimulatorHelper::loadParam() done")) << service.output();
        return loadedIds(service.output());
    }
};

TEST_F(ScreensStartup, SeededScreensAreLoadedInTheIdsOrderAndSurviveARestart)
{
    ServiceProcess service;
    const fs::path groups = service.rootPath(kGroups);
    writeFile(groups / "outputGroupIds.json", R"({"ids":[7,0,3]})");
    for (const std::string name : {"og0", "og3", "og7"}) {
        writeFile(groups / name / "ogParam.json", ogParam("screen " + name));
    }
    writeFile(groups / "og3" / "ogVsync.json", R"({"og_sync":{"og_sync_phase":7,"og_sync_src":1}})");

    EXPECT_EQ(startAndLoad(service), (std::vector<int>{7, 0, 3}));
    EXPECT_EQ(service.stop(), 0);
    // Loading changed no file and removed no folder.
    for (const std::string name : {"og0", "og3", "og7"}) {
        EXPECT_EQ(readFile(groups / name / "ogParam.json"), ogParam("screen " + name)) << name;
    }
    EXPECT_EQ(readFile(groups / "og3" / "ogVsync.json"), R"({"og_sync":{"og_sync_phase":7,"og_sync_src":1}})");

    ServiceProcess restarted;
    fs::copy(service.rootPath("/data"), restarted.rootPath("/data"), fs::copy_options::recursive);
    EXPECT_EQ(startAndLoad(restarted), (std::vector<int>{7, 0, 3}));
    EXPECT_EQ(restarted.stop(), 0);
}

TEST_F(ScreensStartup, AFolderLeftByACutSaveStillGivesEveryScreen)
{
    ServiceProcess service;
    const fs::path groups = service.rootPath(kGroups);
    const fs::path backups = service.rootPath(kGroupsBackup);
    writeFile(groups / "outputGroupIds.json", R"({"ids":[4,)");
    writeFile(groups / ".outputGroupIds.json.tmp-x1", R"({"ids":[4,1)");
    writeFile(backups / "outputGroupIds.json_backup", R"({"ids":[4,1]})");
    writeFile(groups / "og4" / "ogParam.json", ogParam("four"));
    writeFile(groups / "og1" / "ogParam.json", R"({"outputGroupInfo":{"OGName":{"OGNa)");
    writeFile(backups / "og1" / "ogParam.json_backup1", ogParam("one"));

    EXPECT_EQ(startAndLoad(service), (std::vector<int>{4, 1}));
    EXPECT_TRUE(service.waitForOutput("Recovering from backup")) << service.output();
    EXPECT_EQ(service.stop(), 0);
    EXPECT_EQ(readFile(groups / "outputGroupIds.json"), R"({"ids":[4,1]})");
    EXPECT_EQ(readFile(groups / "og1" / "ogParam.json"), ogParam("one"));
    EXPECT_FALSE(fs::exists(groups / ".outputGroupIds.json.tmp-x1"));
}

}  // namespace
