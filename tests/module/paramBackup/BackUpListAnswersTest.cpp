// The backup list answers 0x0084 and 0x32B1: header and schedule bytes, the entries of both folders
// by kind and index, what is left out, and where an answer ends when its buffer runs out.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/paramBackup/CDetect0084.h"
#include "module/paramBackup/CDetect32b1.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "support/LittleEndianBytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// The tests write archive files straight into the manager's folders, let the two answer objects
// serialise the list into a buffer, and pick the bytes apart at fixed offsets. The manager belongs
// to the shared simulator, so its schedule and clock carry over from test to test: SetUp sets a
// known schedule and TearDown returns to the real clock. answer() runs an answer object, archive()
// makes a file with a known access time, and le() reads the numbers.
CParamBackUpManger* manager()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getParamBackUpManger();
}

Bytes answer(IDataToHost& detect, uint32_t capacity = 65000)
{
    Bytes buffer(capacity, 0);
    detect.setAnswerData(buffer.data(), capacity);
    // doDetect() returns the number of bytes written, and the buffer shrinks to it, so the size
    // checks measure the real answer and not the capacity.
    buffer.resize(detect.doDetect());
    // The object must not keep a pointer into a buffer that now belongs to the caller.
    detect.setAnswerData(nullptr, 0);
    return buffer;
}

uint32_t le(const Bytes& b, std::size_t at, int size)
{
    uint32_t value = 0;
    // Starts at the highest byte because the lowest comes first: 0xB1 0x32 gives 0x32, then
    // 0x32B1. at() throws when an answer is too short, so a missing field cannot be read as zero.
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | b.at(at + static_cast<std::size_t>(i));
    }
    return value;
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies on that date.
    t.tm_isdst = -1;
    return mktime(&t);
}

// An archive file whose last access is 2026-03-04 05:06:07 local time.
void archive(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "zip";
    // Only the access time is set; UTIME_OMIT leaves the modification time at the moment of
    // writing, so an answer that used the wrong one would show another date.
    const timespec times[2] = {{localTime(2026, 3, 4, 5, 6, 7), 0}, {0, UTIME_OMIT}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class BackUpListAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(root() / "autoBackup");
        fs::remove_all(root() / "manualBackup");
        fs::remove_all(root() / "elsewhere");
        manager()->setBackUpTime(1, 7, {21, 30, 5});
    }
    void TearDown() override
    {
        // The hub's manager runs on after the test: a next time worked out on the test's clock lies in
        // the past of the real one and would start an automatic backup during a later test.
        manager()->setBackUpTime(0, 7, {21, 30, 5});
        CParamBackUpManger::setClockForTesting({});
        manager()->updateNextBackUpTime(false);
        manager()->setBackUpTime(1, 7, {21, 30, 5});
    }
    static fs::path root() { return manager()->getStoreDir(); }
};

}  // namespace

TEST_F(BackUpListAnswers, WithoutBackupsBothAnswersAreTheirHeaderWithTheSchedule)
{
    Obsolete::CDetect0084 old;
    CDetect32b1 newer;
    const Bytes a = answer(old);
    const Bytes b = answer(newer);
    ASSERT_EQ(a.size(), 24u);
    ASSERT_EQ(b.size(), 32u);
    EXPECT_EQ(le(a, 0, 4), 0xABABABABu);
    EXPECT_EQ(le(a, 4, 2), 0x0084u);
    EXPECT_EQ(le(a, 6, 2), 24u);
    // The older header gives one size for its entries, 48 bytes; the newer has 0 here because its
    // entries vary and each carries its own length.
    EXPECT_EQ(le(a, 8, 4), 48u);
    EXPECT_EQ(le(b, 4, 2), 0x32B1u);
    EXPECT_EQ(le(b, 6, 2), 32u);
    EXPECT_EQ(le(b, 8, 4), 0u);
    for (const Bytes* bytes : {&a, &b}) {
        EXPECT_EQ(le(*bytes, 12, 2), 0u);
        // Bytes 16 to 20 are power, frequency, hour, minute and second as SetUp stored them. Byte
        // 21 is left to the last test, which sets the clock.
        EXPECT_EQ(Bytes(bytes->begin() + 16, bytes->begin() + 21), (Bytes{1, 7, 21, 30, 5}));
        EXPECT_EQ((*bytes)[22], 21);
    }
}

TEST_F(BackUpListAnswers, AutomaticEntriesComeFirstEachKindByIndexWithNameAndAccessTime)
{
    archive(root() / "autoBackup/backup_idx3.zip");
    archive(root() / "manualBackup/Show_idx0.zip");
    // A well-formed archive name in a folder that is neither of the two must not be listed.
    archive(root() / "elsewhere/a_idx5.zip");
    // The answer takes a non-const reference, which a plain temporary cannot bind to; the
    // dereferenced pointer can, and its object lives until the statement ends.
    const Bytes a = answer(*std::make_unique<Obsolete::CDetect0084>());
    // 24 bytes of header and two entries of 48. Within an entry the kind is at 0, the index at 1,
    // the name at 9 in 32 bytes, and the time at 41.
    ASSERT_EQ(a.size(), 120u);
    EXPECT_EQ(le(a, 6, 2), 120u);
    EXPECT_EQ(le(a, 12, 2), 2u);
    EXPECT_EQ(a[24], 0);
    EXPECT_EQ(le(a, 25, 4), 3u);
    EXPECT_EQ(std::string(a.begin() + 33, a.begin() + 39), std::string("backup"));
    EXPECT_EQ(a[39], 0);
    EXPECT_EQ(le(a, 24 + 41, 2), 2026u);
    EXPECT_EQ(Bytes(a.begin() + 24 + 43, a.begin() + 24 + 48), (Bytes{3, 4, 5, 6, 7}));
    // The second entry starts at 24 + 48 = 72. Automatic index 3 stands before manual index 0, so
    // the kind is sorted before the index.
    EXPECT_EQ(a[72], 1);
    EXPECT_EQ(le(a, 73, 4), 0u);
    EXPECT_EQ(std::string(a.begin() + 81, a.begin() + 85), "Show");

    const Bytes b = answer(*std::make_unique<CDetect32b1>());
    ASSERT_EQ(b.size(), 98u);
    EXPECT_EQ(le(b, 12, 2), 2u);
    // The length leaves out its own 4 bytes: 24 fixed bytes and the 6 of "backup" make 30, so the
    // next entry starts at 32 + 4 + 30 = 66.
    EXPECT_EQ(le(b, 32, 4), 24u + 6u);
    EXPECT_EQ(b[36], 0);
    EXPECT_EQ(le(b, 37, 4), 3u);
    EXPECT_EQ(le(b, 45, 4), 6u);
    EXPECT_EQ(std::string(b.begin() + 49, b.begin() + 55), "backup");
    // The time has a length of its own, 7: two bytes for the year and one each for month, day,
    // hour, minute and second.
    EXPECT_EQ(le(b, 55, 4), 7u);
    EXPECT_EQ(le(b, 59, 2), 2026u);
    EXPECT_EQ(Bytes(b.begin() + 61, b.begin() + 66), (Bytes{3, 4, 5, 6, 7}));
    EXPECT_EQ(le(b, 66, 4), 24u + 4u);
    EXPECT_EQ(b[70], 1);
    EXPECT_EQ(std::string(b.begin() + 83, b.begin() + 87), "Show");
}

TEST_F(BackUpListAnswers, LongNamesAreCutOnlyInTheOlderAnswerAndACountIsWhatWasWritten)
{
    const std::string name(40, 'N');
    archive(root() / ("manualBackup/" + name + "_idx1.zip"));
    // Two files of one index give one entry.
    archive(root() / "manualBackup/a_idx2.zip");
    archive(root() / "manualBackup/b_idx2.zip");
    const Bytes a = answer(*std::make_unique<Obsolete::CDetect0084>());
    ASSERT_EQ(a.size(), 24u + 2 * 48u);
    EXPECT_EQ(le(a, 12, 2), 2u);
    EXPECT_EQ(std::string(a.begin() + 33, a.begin() + 65), std::string(32, 'N'));
    // The year directly follows the 32 name bytes, so this also shows that the cut name did not
    // run over into it.
    EXPECT_EQ(le(a, 24 + 41, 2), 2026u);
    const Bytes b = answer(*std::make_unique<CDetect32b1>());
    EXPECT_EQ(le(b, 12, 2), 2u);
    EXPECT_EQ(le(b, 32, 4), 64u);
    EXPECT_EQ(le(b, 45, 4), 40u);
    EXPECT_EQ(std::string(b.begin() + 49, b.begin() + 89), name);

    // A buffer that holds the header and one entry and a half: the answers end at the whole one.
    const Bytes cutA = answer(*std::make_unique<Obsolete::CDetect0084>(), 24 + 48 + 20);
    EXPECT_EQ(cutA.size(), 72u);
    EXPECT_EQ(le(cutA, 6, 2), 72u);
    EXPECT_EQ(le(cutA, 12, 2), 1u);
    // The first entry takes 4 + 64 = 68 bytes, ending at 100. The second needs 4 + 24 + 1 = 29,
    // and only 20 remain.
    const Bytes cutB = answer(*std::make_unique<CDetect32b1>(), 32 + 68 + 20);
    EXPECT_EQ(cutB.size(), 100u);
    EXPECT_EQ(le(cutB, 6, 2), 100u);
    EXPECT_EQ(le(cutB, 12, 2), 1u);
}

TEST_F(BackUpListAnswers, TheDayByteIsThePlainDifferenceOfTheDaysOfTheMonth)
{
    CParamBackUpManger::setClockForTesting([] { return localTime(2026, 11, 30, 12, 0, 0); });
    // Loading the file sets the next time directly instead of having it computed from the
    // frequency, so the test can choose a date across a month's end.
    manager()->loadParamFromJson(nlohmann::json::parse(
        R"({"backUp_data":{"power":1,"frequency":3,"timeHour":21,"timeMinute":0,"timeSecond":0,"nextTime":"2026-12-02T21:00:00"}})"));
    const Bytes a = answer(*std::make_unique<Obsolete::CDetect0084>());
    // 2 December less 30 November is 2 - 30 = -28 by the days of the month alone, which an
    // unsigned byte holds as 256 - 28 = 228.
    EXPECT_EQ(a.at(21), 228);
    manager()->setBackUpTime(1, 7, {21, 30, 5});
}
