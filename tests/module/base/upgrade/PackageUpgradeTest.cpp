// The main program, web and front-board packages: checks before anything is installed, the
// archives' members, result codes and what ends up where.
#include "module/base/upgrade/CPackageCommands.h"
#include "module/base/upgrade/CRKFrontBoardUpgrade.h"
#include "module/base/upgrade/CRKMainFwUpgrade.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/base/upgrade/CWEBUpgrade.h"
#include "platform/process/CCommandRecorder.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/system/CMachineActions.h"
#include "support/FileText.h"
#include "support/TempRoot.h"
#include "tests/module/base/upgrade/PackageKit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using packagekit::SMember;
using ::testing::IsSupersetOf;

namespace {

// A root of the program's own for the test, with recorded platform commands.
class PackageUpgradeTest : public ::testing::Test {
protected:
    // The command runner and the list of recorded machine actions belong to the whole process, so
    // each test starts with its own recorder and an emptied list. Without the clearing, actions
    // recorded by an earlier test would count in the assertions of this one.
    void SetUp() override
    {
        CProcessPlatform::setCommandRunner(m_commands);
        CMachineActions::clearRecordedForTesting();
    }
    // Setting the runner back to null keeps later tests in the process from sending their commands
    // to the recorder of a finished test.
    void TearDown() override { CProcessPlatform::setCommandRunner(nullptr); }

    // Maps an absolute path of the device to its place under the temporary root. The leading slash
    // is cut because joining a path with an absolute one drops the left side: "/system/bin"
    // becomes "system/bin" and lands below the root instead of naming the real folder. The
    // argument must therefore start with a slash and must not be empty.
    fs::path at(const std::string& absolute) const { return m_root.path() / absolute.substr(1); }
    // Each call rewrites the same pack.fw, so a block made earlier no longer matches the file once
    // another one is made. The tests finish one upgrade before they build the block for the next.
    tagSFirmwarePack block(const std::string& data) { return packagekit::blockIn(m_scratch.path() / "pack.fw", data); }
    std::string tarGz(const std::vector<SMember>& members) { return packagekit::tarGz(members, m_scratch.path()); }

    // Builds an event for one default processor around the given block. The block goes in as a
    // plain pointer, so callers keep it in a local that lives through upgrade(); null stands for
    // an upgrade that was given no block.
    template <class TEvent>
    std::shared_ptr<TEvent> eventFor(tagSFirmwarePack* pack)
    {
        return std::make_shared<TEvent>(std::vector<SRkUpgradeProcessor>{SRkUpgradeProcessor{}}, pack, 3, m_from,
                                        nullptr);
    }

    // Two separate folders: the first stands in for the device's file system, the second takes the
    // packages and archives a test makes, so that helper files cannot be mistaken for something an
    // upgrade installed.
    TempRoot m_root{true};
    TempRoot m_scratch;
    tagSInterface m_from;
    std::shared_ptr<CCommandRecorder> m_commands = std::make_shared<CCommandRecorder>();
};

// ---- Member checks

TEST(PackageArchive, MembersThatReachOutsideThePackageAreRefused)
{
    TempRoot scratch;
    struct Case {
        std::vector<SMember> members;
        bool refused;
    };
    // The hard link is refused although its target "a" is a member of the same archive, so links
    // are turned down by kind and not by where they lead. "program/../../evil" shows that a parent
    // step in the middle of a name counts too, while "..name" passes because the dots only begin a
    // file name and are not a path component of their own.
    const Case cases[] = {
        {{{"update.sh", "true"}, {"program/", "", '5'}, {"program/a.bin", "x"}}, false},
        {{{"/etc/evil", "x"}}, true},
        {{{"../evil", "x"}}, true},
        {{{"program/../../evil", "x"}}, true},
        {{{"link", "", '2', "/etc"}}, true},
        {{{"a", "x"}, {"hard", "", '1', "a"}}, true},
        {{{"..name", "x"}}, false},
    };
    for (const Case& c : cases) {
        const fs::path archive = scratch.path() / "a.tar.gz";
        filetext::writeFile(archive, packagekit::tarGz(c.members, scratch.path()));
        // An empty string means the archive is accepted; otherwise the text says why it was not.
        // That is why the next line compares emptiness and prints the text on a mismatch.
        const std::string refused =
            CPackageCommands::checkArchive(CPackageCommands::EArchiveKind::TarGz, archive.string());
        EXPECT_EQ(!refused.empty(), c.refused) << c.members.front().name << ": " << refused;
    }
    // Bytes that are no archive at all must also give a reason. They must not pass as an archive
    // that merely has no bad members.
    const fs::path garbage = scratch.path() / "g.tar.gz";
    filetext::writeFile(garbage, "not an archive");
    EXPECT_FALSE(CPackageCommands::checkArchive(CPackageCommands::EArchiveKind::TarGz, garbage.string()).empty());
}

TEST(PackageArchive, ALinkInAZipIsRefused)
{
    TempRoot scratch;
    const fs::path folder = scratch.path() / "content";
    fs::create_directories(folder / "package");
    filetext::writeFile(folder / "package" / "upgrade.sh", "true");
    const fs::path zip = scratch.path() / "w.zip";
    filetext::writeFile(zip, packagekit::zipOf(folder, scratch.path()));
    // The same folder has to pass without the link first, so that the refusal below can be put
    // down to the link alone.
    EXPECT_EQ(CPackageCommands::checkArchive(CPackageCommands::EArchiveKind::Zip, zip.string()), "");
    // zipOf stores links as links; if the zip tool followed them, the archive would hold the
    // content of /etc and there would be no link member to find.
    fs::create_symlink("/etc", folder / "package" / "etc");
    filetext::writeFile(zip, packagekit::zipOf(folder, scratch.path()));
    EXPECT_NE(CPackageCommands::checkArchive(CPackageCommands::EArchiveKind::Zip, zip.string()), "");
}

TEST(PackageArchive, TheBlockIsCopiedOutOfThePackageFile)
{
    TempRoot scratch;
    // 12305 bytes: three times 4096 and 17 more, so a copy made in 4096-byte pieces ends on a
    // partial one. The block lies at 100 to 12405 of p.fw between 'x' and 'y' bytes, and a wrong
    // offset at either end would bring one of those into the output or cut the data short.
    const std::string data(3 * 4096 + 17, 'd');
    const tagSFirmwarePack pack = packagekit::blockIn(scratch.path() / "p.fw", data);
    EXPECT_TRUE(pack.SaveToFile((scratch.path() / "out").string()));
    EXPECT_EQ(filetext::readFile(scratch.path() / "out"), data);
    // Differs from the good block in its path alone. When the source cannot be read, the copy must
    // fail without leaving an empty output file behind.
    tagSFirmwarePack missing = pack;
    missing.filePath = (scratch.path() / "none").string();
    EXPECT_FALSE(missing.SaveToFile((scratch.path() / "out2").string()));
    EXPECT_FALSE(fs::exists(scratch.path() / "out2"));
}

// ---- Main program

TEST(MainProgramTrailer, FieldsAreCheckedInOrder)
{
    // A body size of 0 leaves just the 64-byte trailer, so the offsets in the table below are
    // offsets into the trailer itself.
    const std::string good = packagekit::mainProgram(packagekit::supportedDevice(), 0);
    struct Case {
        const char* name;
        std::size_t offset;
        int delta;
        bool valid;
    };
    // Each row adds delta to one byte of a valid trailer. The head row, for example, turns the 'A'
    // of "ARM:" into 'B', and the pcb set row turns the 1 at byte 6 into 2. The first row changes
    // nothing and proves that the starting trailer is accepted.
    const Case cases[] = {
        {"as built", 0, 0, true},    {"head", 0, 1, false},         {"checksum off by one", 63, 1, false},
        {"device", 5, 0x40, false},  {"product type", 9, 1, false}, {"program type", 7, 1, false},
        {"chip index", 8, 1, false}, {"pcb set 2", 6, 1, false},
    };
    for (const Case& c : cases) {
        std::string trailer = good;
        trailer[c.offset] = static_cast<char>(trailer[c.offset] + c.delta);
        // Byte 63 holds the sum of bytes 0 to 62 modulo 256, so adding the same delta to it keeps
        // the two in step. The row that changes byte 63 itself is left out, as its wrong checksum
        // is the very thing under test.
        if (c.offset != 63 && c.delta != 0) {
            // Keep the checksum right so that only the named field is wrong.
            trailer[63] = static_cast<char>(trailer[63] + c.delta);
        }
        EXPECT_EQ(
            CRKMainFwUpgrade::CheckMainBoardProgramValidity(reinterpret_cast<const unsigned char*>(trailer.data()), 64),
            c.valid)
            << c.name;
    }
    // One byte short of a whole trailer is refused whatever it contains, and so is a null pointer
    // given with the right length.
    EXPECT_FALSE(
        CRKMainFwUpgrade::CheckMainBoardProgramValidity(reinterpret_cast<const unsigned char*>(good.data()), 63));
    EXPECT_FALSE(CRKMainFwUpgrade::CheckMainBoardProgramValidity(nullptr, 64));
}

TEST_F(PackageUpgradeTest, TheProgramFolderDecidesWhetherTheMainProgramIsValid)
{
    auto event = eventFor<CRKMainFwUpgrade>(nullptr);
    const fs::path dir = m_scratch.path() / "program";
    // A package need not bring a main program: a folder that does not exist and one that holds no
    // program file both count as valid.
    EXPECT_TRUE(event->isBinValid(dir.string()));
    fs::create_directories(dir);
    filetext::writeFile(dir / "readme.txt", "no program here");
    EXPECT_TRUE(event->isBinValid(dir.string()));
    // Once the file is there it has to prove itself. Both contents, 0 and 40 bytes, are shorter
    // than the 64-byte trailer, so there is no whole trailer to check.
    for (const std::string& content : {std::string(), std::string(40, 'x')}) {
        filetext::writeFile(dir / "VoraService_MainBoard.bin", content);
        EXPECT_FALSE(event->isBinValid(dir.string())) << content.size();
    }
    // 200 body bytes are followed by the trailer, which shows that the trailer is looked for at
    // the end of the file and not at its start.
    filetext::writeFile(dir / "VoraService_MainBoard.bin", packagekit::mainProgram(packagekit::supportedDevice()));
    EXPECT_TRUE(event->isBinValid(dir.string()));
}

TEST_F(PackageUpgradeTest, AValidMainPackageInstallsTheNewDaemonAndReplacesTheUnpackedPackage)
{
    fs::create_directories(at("/system/bin"));
    filetext::writeFile(at(CRKMainFwUpgrade::kInstalledTools), "old daemon");
    fs::create_directories(at(CRKMainFwUpgrade::kUpdateDir));
    filetext::writeFile(at(CRKMainFwUpgrade::kUpdateDir) / "leftover", "from before");
    // The firmware package this block came from lies in the same folder; other blocks still read it.
    filetext::writeFile(at(CUpgradeFileProcess::kFirmwarePackagePath), "the package");
    fs::create_directories(at(CRKMainFwUpgrade::kUpdateDir) / "program");
    filetext::writeFile(at(CRKMainFwUpgrade::kUpdateDir) / "program" / "old_MainBoard.bin", "old program");
    // The archive carries update.sh and a program folder. The folder matters for the checks below,
    // since a program folder already lies in the update folder and has to give way to the new one.
    tagSFirmwarePack pack =
        block(tarGz({{"update.sh", "echo install"},
                     {"program/", "", '5'},
                     {"program/VoraService_MainBoard.bin", packagekit::mainProgram(packagekit::supportedDevice())},
                     {"program/kvoprocessortools", "new daemon"}}));
    auto event = eventFor<CRKMainFwUpgrade>(&pack);
    // The percent reader keeps a reference to this pointer, not a copy of it. It is therefore
    // declared before the reader, so that it outlives it, and is set to null after the upgrade so
    // that a later wait reads nothing from the event.
    CFwUpgradeBase* watched = event.get();
    packagekit::PercentsAtWaits percents(watched);
    event->upgrade();
    watched = nullptr;

    EXPECT_EQ(event->getUpgradeResult(), 0);
    EXPECT_EQ(event->getUpgradePercent(), 10000);
    // Progress runs up to 10000 when finished. The values are sampled at the waits, so others or
    // repeats may turn up between these three; the matcher asks for their presence and ignores
    // order and extras.
    EXPECT_THAT(percents.seen(), IsSupersetOf({3000, 6000, 9000}));
    EXPECT_EQ(filetext::readFile(at(CRKMainFwUpgrade::kInstalledTools)), "new daemon");
    EXPECT_EQ(filetext::readFile(at(CRKMainFwUpgrade::kToolsBackup)), "old daemon");
    EXPECT_TRUE(fs::exists(at(CRKMainFwUpgrade::kUpdateDir) / "update.sh"));
    // Members of the archive replace their namesakes; nothing else of the folder goes.
    EXPECT_EQ(filetext::readFile(at(CUpgradeFileProcess::kFirmwarePackagePath)), "the package");
    EXPECT_EQ(filetext::readFile(at(CRKMainFwUpgrade::kUpdateDir) / "leftover"), "from before");
    // The program folder is replaced as a whole and not merged, so an old program file that the
    // new package lacks does not survive. "leftover" has no namesake in the archive and stays.
    EXPECT_FALSE(fs::exists(at(CRKMainFwUpgrade::kUpdateDir) / "program" / "old_MainBoard.bin"));
    // The staging folder sits beside the update folder and must be gone after a success as well as
    // after a refusal.
    EXPECT_FALSE(fs::exists(at(CRKMainFwUpgrade::kUpdateDir).string() + ".staging"));
    // The archive stays for the tools daemon.
    EXPECT_TRUE(fs::exists(at(CRKMainFwUpgrade::kArchive)));
    // The root has to be made writable before the daemon is replaced, the new file needs its
    // execute right, and the running daemon is killed. The matcher checks that the three actions
    // happened, not their order.
    const std::string installed = at(CRKMainFwUpgrade::kInstalledTools).string();
    EXPECT_THAT(CMachineActions::recorded(), IsSupersetOf({std::string("remount-rw /"), "chmod-rwx " + installed,
                                                           std::string("kill kvoprocessortools")}));
    EXPECT_THAT(m_commands->recorded(), ::testing::Contains(std::vector<std::string>{"sync"}));
}

TEST_F(PackageUpgradeTest, ARefusedMainPackageChangesNothingInstalled)
{
    const uint8_t device = packagekit::supportedDevice();
    struct Case {
        const char* name;
        std::string data;
        uint8_t result;
    };
    const Case cases[] = {
        {"program for another pcb set",
         tarGz({{"update.sh", "x"},
                {"program/VoraService_MainBoard.bin",
                 [&] {
                     // The trailer is the last 64 bytes, so size - 64 + 6 is its byte 6, the pcb
                     // set. It goes from 1 to 2 and the checksum in the last byte is raised by the
                     // same 1, so the refusal comes from the pcb set and not from a wrong sum.
                     std::string p = packagekit::mainProgram(device);
                     p[p.size() - 64 + 6] = 2;
                     p.back() = static_cast<char>(p.back() + 1);
                     return p;
                 }()},
                {"program/kvoprocessortools", "new daemon"}}),
         1},
        {"no update script", tarGz({{"program/kvoprocessortools", "new daemon"}}), 2},
        {"not a gzip archive", "plain bytes", 2},
        {"absolute member", tarGz({{"update.sh", "x"}, {"/system/bin/kvoprocessortools", "evil"}}), 2},
        {"parent member", tarGz({{"update.sh", "x"}, {"../../system/bin/kvoprocessortools", "evil"}}), 2},
        {"link member", tarGz({{"update.sh", "x"}, {"program", "", '2', "/system/bin"}}), 2},
        {"member named as the package",
         tarGz({{"update.sh", "x"}, {"Halden.upgrade.fw", "other"}, {"program/kvoprocessortools", "new daemon"}}), 2},
    };
    for (const Case& c : cases) {
        // The cases share one root, so the installed daemon, an earlier file and the firmware
        // package are laid out again and the recorded actions emptied for each. Otherwise damage
        // done by one case would show up under the name of the next.
        fs::create_directories(at("/system/bin"));
        filetext::writeFile(at(CRKMainFwUpgrade::kInstalledTools), "old daemon");
        fs::create_directories(at(CRKMainFwUpgrade::kUpdateDir));
        filetext::writeFile(at(CRKMainFwUpgrade::kUpdateDir) / "previous", "kept");
        filetext::writeFile(at(CUpgradeFileProcess::kFirmwarePackagePath), "the package");
        CMachineActions::clearRecordedForTesting();
        tagSFirmwarePack pack = block(c.data);
        auto event = eventFor<CRKMainFwUpgrade>(&pack);
        event->upgrade();
        // Result 1 stands for a main program that does not fit this device, 2 for an archive that
        // is unreadable, lacks its script or has a forbidden member.
        EXPECT_EQ(event->getUpgradeResult(), c.result) << c.name;
        // 10000 means that the upgrade is over, not that it worked. A refused package gets there
        // too, so success can be read from the result alone.
        EXPECT_EQ(event->getUpgradePercent(), 10000) << c.name;
        EXPECT_EQ(filetext::readFile(at(CRKMainFwUpgrade::kInstalledTools)), "old daemon") << c.name;
        // No backup shows that the exchange of the daemon was not even begun: the checks come
        // before the first change to installed files.
        EXPECT_FALSE(fs::exists(at(CRKMainFwUpgrade::kToolsBackup))) << c.name;
        EXPECT_TRUE(fs::exists(at(CRKMainFwUpgrade::kUpdateDir) / "previous")) << c.name;
        EXPECT_EQ(filetext::readFile(at(CUpgradeFileProcess::kFirmwarePackagePath)), "the package") << c.name;
        EXPECT_FALSE(fs::exists(at(CRKMainFwUpgrade::kUpdateDir).string() + ".staging")) << c.name;
        // Unlike after a success, the unpacked archive copy must not stay, or the tools daemon
        // could find a package that was turned down.
        EXPECT_FALSE(fs::exists(at(CRKMainFwUpgrade::kArchive))) << c.name;
        EXPECT_TRUE(CMachineActions::recorded().empty()) << c.name;
    }
}

TEST_F(PackageUpgradeTest, WithoutABlockTheMainUpgradeFailsAtOnce)
{
    // With a null block there is nothing to unpack. The event must still finish, with result 2 and
    // full progress, so that whoever polls it does not wait for ever.
    auto event = eventFor<CRKMainFwUpgrade>(nullptr);
    event->upgrade();
    EXPECT_EQ(event->getUpgradeResult(), 2);
    EXPECT_EQ(event->getUpgradePercent(), 10000);
    EXPECT_EQ(event->getUpgradeTime().totalTime, 4000U);
}

// ---- Web package

class WebPackageTest : public PackageUpgradeTest {
protected:
    // A zip of a "package" folder with the given files.
    std::string webZip(const std::map<std::string, std::string>& files)
    {
        // The folder is emptied first so that files from an earlier call do not slip into this
        // zip. It is left standing afterwards, and the link case of the refusal test builds on
        // what the last call put there.
        const fs::path folder = m_scratch.path() / "web";
        fs::remove_all(folder);
        fs::create_directories(folder / "package");
        for (const auto& [name, content] : files) {
            filetext::writeFile(folder / "package" / name, content);
        }
        return packagekit::zipOf(folder, m_scratch.path());
    }
    std::string deviceTypeConfig() const
    {
        // The config gives the device as 131072 (0x20000) plus its number, so device 38 would be
        // written as 131110.
        return nlohmann::json{{"deviceType", 131072 + packagekit::supportedDevice()}}.dump();
    }
};

TEST_F(WebPackageTest, TheDeviceTypeMustNameASupportedDeviceAbove0x20000)
{
    const fs::path dir = m_scratch.path() / "pkg";
    fs::create_directories(dir);
    struct Case {
        std::string config;
        bool accepted;
    };
    // Exactly 131072 leaves device 0, and the bare device number lacks the base. The remaining
    // rows are wrong in kind: a number in quotes, a negative one, a missing key, null, an array
    // and text that is no JSON. They must give false and not an exception, as must a missing file
    // further down.
    const Case cases[] = {
        {deviceTypeConfig(), true},
        {R"({"deviceType": 131072})", false},
        {nlohmann::json{{"deviceType", packagekit::supportedDevice()}}.dump(), false},
        {R"({"deviceType": "131110"})", false},
        {R"({"deviceType": -5})", false},
        {R"({"other": 1})", false},
        {R"({"deviceType": null})", false},
        {R"([1, 2])", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        filetext::writeFile(dir / "upgrade.config", c.config);
        EXPECT_EQ(CWEBUpgrade::CompareProductType(dir.string()), c.accepted) << c.config;
    }
    fs::remove(dir / "upgrade.config");
    EXPECT_FALSE(CWEBUpgrade::CompareProductType(dir.string()));
}

TEST_F(WebPackageTest, InstalledSettingsTheNewPackageLacksAreCarriedIntoIt)
{
    const fs::path dir = m_scratch.path() / "pkg";
    fs::create_directories(dir);
    filetext::writeFile(dir / "global.config", R"({"port": 8080, "title": "new"})");
    fs::create_directories(at(CWEBUpgrade::kInstalledSettings).parent_path());
    // "title" is in both files, so the new package's value has to win. The other keys cover the
    // kinds of JSON value: text, negative number, fraction, bool and array are carried over, while
    // the nested object and the null are left out.
    filetext::writeFile(at(CWEBUpgrade::kInstalledSettings),
                        R"({"title": "old", "lang": "en", "offset": -3, "scale": 1.5, "on": true,
                            "list": [1, 2], "nested": {"a": 1}, "nothing": null})");
    EXPECT_TRUE(CWEBUpgrade::RenewWebVersionInfo(dir.string()));
    const auto merged = nlohmann::json::parse(filetext::readFile(dir / "global.config"));
    // Both sides are parsed before they are compared, so key order and white space in the written
    // file do not matter.
    EXPECT_EQ(merged, nlohmann::json::parse(R"({"port": 8080, "title": "new", "lang": "en", "offset": -3,
                                                "scale": 1.5, "on": true, "list": [1, 2]})"));
    filetext::writeFile(dir / "global.config", "[1]");
    EXPECT_FALSE(CWEBUpgrade::RenewWebVersionInfo(dir.string()));
}

TEST_F(WebPackageTest, AValidWebPackageBecomesThePackageFolderAndTheOldZipItsBackup)
{
    fs::create_directories(at(CWEBUpgrade::kInstalledSettings).parent_path());
    filetext::writeFile(at(CWEBUpgrade::kInstalledSettings), R"({"lang": "de"})");
    const std::string first =
        webZip({{"global.config", "{}"}, {"upgrade.config", deviceTypeConfig()}, {"upgrade.sh", "echo first"}});
    tagSFirmwarePack pack = block(first);
    auto event = eventFor<CWEBUpgrade>(&pack);
    event->upgrade();
    EXPECT_EQ(event->getUpgradeResult(), 0);
    EXPECT_EQ(event->getUpgradePercent(), 10000);
    const fs::path package = at(CWEBUpgrade::kPackageDir);
    EXPECT_EQ(filetext::readFile(package / "upgrade.sh"), "echo first");
    // The package came with empty settings, so "lang" can only have been merged in from the
    // installed file.
    EXPECT_EQ(nlohmann::json::parse(filetext::readFile(package / "global.config")), nlohmann::json({{"lang", "de"}}));

    const std::string second =
        webZip({{"global.config", "{}"}, {"upgrade.config", deviceTypeConfig()}, {"upgrade.sh", "echo second"}});
    tagSFirmwarePack pack2 = block(second);
    auto again = eventFor<CWEBUpgrade>(&pack2);
    again->upgrade();
    EXPECT_EQ(again->getUpgradeResult(), 0);
    // The backup equals the first zip byte for byte: it is the archive as delivered, not a new zip
    // of the folder whose settings were changed by the merge.
    EXPECT_EQ(filetext::readFile(at(CWEBUpgrade::kZipBackup)), first);
    EXPECT_EQ(filetext::readFile(package / "upgrade.sh"), "echo second");
}

TEST_F(WebPackageTest, ARefusedWebPackageLeavesNoPackageFolder)
{
    fs::create_directories(at(CWEBUpgrade::kInstalledSettings).parent_path());
    filetext::writeFile(at(CWEBUpgrade::kInstalledSettings), "{}");
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        uint8_t result;
    };
    // An incomplete package gives 3; a complete one whose content does not suit gives 2, be it the
    // device type or settings that are not an object.
    const Case cases[] = {
        {"incomplete", {{"global.config", "{}"}, {"upgrade.sh", "x"}}, 3},
        {"other device",
         {{"global.config", "{}"}, {"upgrade.config", R"({"deviceType": 131072})"}, {"upgrade.sh", "x"}},
         2},
        {"settings not an object",
         {{"global.config", "[]"}, {"upgrade.config", deviceTypeConfig()}, {"upgrade.sh", "x"}},
         2},
    };
    for (const Case& c : cases) {
        tagSFirmwarePack pack = block(webZip(c.files));
        auto event = eventFor<CWEBUpgrade>(&pack);
        event->upgrade();
        EXPECT_EQ(event->getUpgradeResult(), c.result) << c.name;
        EXPECT_EQ(event->getUpgradePercent(), 10000) << c.name;
        EXPECT_FALSE(fs::exists(at(CWEBUpgrade::kPackageDir))) << c.name;
    }
    // A zip whose package carries a link is refused before it is unpacked.
    const fs::path folder = m_scratch.path() / "web";
    // The folder still holds the files of the last case above, whose settings are "[]" and gave
    // result 2. With the link added the result is 3, which shows that the link check comes before
    // the content is looked at.
    fs::create_symlink("/etc", folder / "package" / "etc");
    tagSFirmwarePack linked = block(packagekit::zipOf(folder, m_scratch.path()));
    auto event = eventFor<CWEBUpgrade>(&linked);
    event->upgrade();
    EXPECT_EQ(event->getUpgradeResult(), 3);
    EXPECT_FALSE(fs::exists(at(CWEBUpgrade::kPackageDir)));
}

// ---- Front-board package

TEST_F(PackageUpgradeTest, TheFrontBoardScriptsExitCodeDecidesTheResult)
{
    struct Case {
        const char* name;
        std::string data;
        uint8_t result;
        bool ran;
    };
    // The scripts write ran.txt by a relative name, so its place also shows which folder they ran
    // in. Result 3 covers a failing script, a missing one and a link member alike; the ran column
    // tells these apart.
    const Case cases[] = {
        {"script succeeds", tarGz({{"update.sh", "echo done > ran.txt\n"}}), 0, true},
        {"script fails", tarGz({{"update.sh", "echo done > ran.txt\nexit 3\n"}}), 3, true},
        {"no script", tarGz({{"other", "x"}}), 3, false},
        {"link member", tarGz({{"update.sh", "echo done > ran.txt\n"}, {"apk", "", '2', "/"}}), 3, false},
        {"not gzip", "plain", 2, false},
    };
    for (const Case& c : cases) {
        tagSFirmwarePack pack = block(c.data);
        auto event = eventFor<CRKFrontBoardUpgrade>(&pack);
        event->upgrade();
        EXPECT_EQ(event->getUpgradeResult(), c.result) << c.name;
        EXPECT_EQ(event->getUpgradePercent(), 10000) << c.name;
        const fs::path update = at(CRKFrontBoardUpgrade::kWorkDir) / "update";
        // The cases share the work folder. After "script fails" has left a ran.txt, "no script"
        // expects none, so an upgrade has to clear what the one before it unpacked.
        EXPECT_EQ(fs::exists(update / "ran.txt"), c.ran) << c.name;
        // The archive has no apk member and stores the script with mode 0644, so both the folder
        // and the full permissions are the upgrade's own work.
        if (c.result == 0) {
            EXPECT_TRUE(fs::is_directory(update / "apk"));
            EXPECT_EQ(fs::status(update / "update.sh").permissions(), fs::perms::all);
        }
    }
}

}  // namespace
