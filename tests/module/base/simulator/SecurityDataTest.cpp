// Security data: login with the hashed password, serial number and custom product type in the
// file, and the device clock set through the platform seam.
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/simulator/CSecurityData.h"
#include "platform/clock/CClockPlatform.h"
#include "platform/clock/ISystemClock.h"
#include "support/ScopedEnv.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace paramtest;
using nlohmann::json;

// Each test starts and ends with none of the stored parameter files in place, so settings saved by
// one test cannot be loaded by the next.
class SecurityDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The double slash stays as it is, because the first test compares this string with
        // getStorePath() character by character.
        m_path = saveRoot() + "//secureParam";
        removeFiles();
    }
    void TearDown() override { removeFiles(); }
    void removeFiles()
    {
        // The error code overload keeps remove() from throwing. Its value is ignored, since most
        // of these files do not exist in a given test.
        std::error_code ec;
        // Three suffixes in two directories give six paths. The second directory is a sibling
        // whose name is the save root with "Backup" appended.
        for (const char* suffix : {"", "_backup", "_backup1"}) {
            fs::remove(m_path + suffix, ec);
            fs::remove(saveRoot() + "Backup//secureParam" + suffix, ec);
        }
    }
    std::string m_path;
};

TEST_F(SecurityDataTest, TheDefaultLoginIsASettingAndThePasswordIsNeverReportedNorKept)
{
    // Created before the first object, so the search at the end also covers what both objects log
    // while they are constructed.
    LogCapture logs;
    {
        // This object lives and ends before the environment variables are set, so it shows the
        // login that applies without them.
        CSecurityData security;
        EXPECT_EQ(security.getStorePath(), m_path);
        EXPECT_TRUE(security.VerifyDeviceUserAccountPassword("907380", "907380"));
        // The record is 49 bytes: a flag at index 0, the account in 32 bytes from index 1, and the
        // password in 16 bytes from index 33. The account is read as a C string and so ends at its
        // first zero byte.
        const CSecurityData::AccountPassword record = security.GetDeviceUserAccountPassword();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[1])), "907380");
        // The password bytes read as zeros although the login just succeeded, so a caller cannot
        // get the password back from this record.
        EXPECT_EQ(std::vector<uint8_t>(record.begin() + 33, record.end()), std::vector<uint8_t>(16, 0));
    }
    ScopedEnv account("VORA_LOGIN_ACCOUNT", std::string("admin"));
    ScopedEnv password("VORA_LOGIN_PASSWORD", std::string("Fact0ry-Secret"));
    CSecurityData security;
    EXPECT_FALSE(security.VerifyDeviceUserAccountPassword("907380", "907380"));
    EXPECT_TRUE(security.VerifyDeviceUserAccountPassword("admin", "Fact0ry-Secret"));
    // The save has to succeed first, or the search of the file would prove nothing. Searching for
    // the first part of the password also catches a partly written one.
    ASSERT_FALSE(security.saveParam().empty());
    const std::string file = readFile(m_path);
    EXPECT_EQ(file.find("Fact0ry"), std::string::npos);
    EXPECT_EQ(logs.text().find("Fact0ry"), std::string::npos);
}

TEST_F(SecurityDataTest, AccountAndPasswordCompareExactlyAsStored)
{
    CSecurityData security;
    // The setter returns whether anything changed: true for a new pair, false for the same pair
    // again, true when the password alone differs.
    EXPECT_TRUE(security.SetDeviceUserAccountPassword("operator", "pa55word"));
    EXPECT_FALSE(security.SetDeviceUserAccountPassword("operator", "pa55word"));
    EXPECT_TRUE(security.SetDeviceUserAccountPassword("operator", "other"));

    // 40 and 19 characters exceed the 32 and 16 bytes kept, yet the setter accepts them and stores
    // the leading part of each.
    const std::string longAccount(40, 'a');
    const std::string longPassword = "0123456789abcdefXYZ";
    ASSERT_TRUE(security.SetDeviceUserAccountPassword(longAccount, longPassword));
    struct Case {
        std::string account;
        std::string password;
        bool verified;
    };
    // What is entered at login is not shortened before the comparison, so the very strings that
    // were set are refused and their stored parts are accepted. Letter case counts, and so does a
    // single trailing zero byte: the explicit length 17 keeps it in the string.
    const Case cases[] = {
        {longAccount.substr(0, 32), longPassword.substr(0, 16), true},
        {longAccount, longPassword.substr(0, 16), false},  // the stored account holds 32 bytes
        {longAccount.substr(0, 32), longPassword, false},  // ... the password 16
        {longAccount.substr(0, 32), "0123456789ABCDEF", false},
        {longAccount.substr(0, 31), longPassword.substr(0, 16), false},
        {longAccount.substr(0, 32), std::string("0123456789abcdef\0", 17), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(security.VerifyDeviceUserAccountPassword(c.account, c.password), c.verified) << c.account;
        // The flag follows the latest attempt. The first case sets it and the second, refused,
        // clears it again.
        EXPECT_EQ(security.GetLoginVerified(), c.verified) << c.account;
    }
    // The shortened pair equals what is already stored, so setting it counts as no change.
    EXPECT_FALSE(security.SetDeviceUserAccountPassword(longAccount.substr(0, 32), longPassword.substr(0, 16)));
}

TEST_F(SecurityDataTest, EverySettingSurvivesARestartThroughTheFileAndItsBackups)
{
    // Values from 200 up lie above 127, so bytes written as signed numbers would turn negative in
    // the file and fail the comparison below.
    tagSSerialNum serial{};
    for (std::size_t i = 0; i < serial.size(); ++i) {
        serial[i] = static_cast<uint8_t>(200 + i);
    }
    {
        // The block ends this object before the reload, which leaves the files as the only way for
        // its values to reach the next one.
        CSecurityData security;
        EXPECT_TRUE(security.SetSerialNum(serial));
        EXPECT_FALSE(security.SetSerialNum(serial));
        EXPECT_TRUE(security.EnableCustomProductType(1));
        // The 0 in the enable field is not taken over: the file and the reloaded object still show
        // the 1 set on the line before.
        EXPECT_TRUE(security.SetCustomProductTypeName({0, "Wall \xE2\x80\x94 A"}));
        EXPECT_TRUE(security.SetDeviceLoginFlag(1));
        EXPECT_TRUE(security.SetDeviceUserAccountPassword("site", "n3w-pass"));
        ASSERT_FALSE(CDualBackupParamStore(&security).saveParam().empty());
    }
    const json file = json::parse(readFile(m_path));
    EXPECT_EQ(file["securityInfo"]["serial_num"]["serial_num"], json(std::vector<int>(serial.begin(), serial.end())));
    EXPECT_EQ(file["securityInfo"]["csutomproducttype"],
              json({{"csutomproducttype_name", "Wall \xE2\x80\x94 A"}, {"csutomproducttypeo_enable", 1}}));

    // The primary is lost; the backup brings everything back, the changed password included.
    fs::remove(m_path);
    CSecurityData restarted;
    ASSERT_TRUE(CDualBackupParamStore(&restarted).loadParam());
    EXPECT_EQ(restarted.GetSerialNum(), serial);
    EXPECT_EQ(restarted.GetCustomProductType().enable, 1);
    EXPECT_EQ(restarted.GetCustomProductType().name, "Wall \xE2\x80\x94 A");
    // Index 0 of the record carries the login flag, here the 1 given to SetDeviceLoginFlag().
    EXPECT_EQ(restarted.GetDeviceUserAccountPassword()[0], 1);
    EXPECT_TRUE(restarted.VerifyDeviceUserAccountPassword("site", "n3w-pass"));
    EXPECT_FALSE(restarted.VerifyDeviceUserAccountPassword("907380", "907380"));
}

TEST_F(SecurityDataTest, LoadersTakeWhatTheyCanReadAndKeepTheRest)
{
    tagSSerialNum stored{};
    stored.fill(7);
    tagSSerialNum oneTwoThree{};
    oneTwoThree[0] = 1;
    oneTwoThree[1] = 2;
    oneTwoThree[2] = 3;
    tagSSerialNum wrapped{};
    wrapped[0] = 0x2C;  // 300
    wrapped[1] = 0xFF;  // -1
    struct Case {
        const char* file;
        tagSSerialNum serial;
        uint8_t enable;
        const char* name;
        std::size_t warnings;
    };
    // Every case starts from a serial number of all sevens, enable 0 and the name "old". A serial
    // number is replaced as a whole or not at all: [1,"2"] does not even store its 1, while "1 2
    // 3" sets the remaining bytes to zero. 300 is 0x12C, of which the low byte 0x2C stays.
    // Warnings add up: a readable serial number without the product type gives 1, an unreadable
    // one gives 2, and two unreadable product type fields without a serial number give 3.
    const Case cases[] = {
        {R"({"securityInfo":{"serial_num":{"serial_num":"1 2 3"}}})", oneTwoThree, 0, "old", 1},
        {R"({"securityInfo":{"serial_num":{"serial_num":"1 2 3 "}}})", oneTwoThree, 0, "old", 1},
        {R"({"securityInfo":{"serial_num":{"serial_num":[300,-1]}}})", wrapped, 0, "old", 1},
        {R"({"securityInfo":{"serial_num":{"serial_num":"1  2"}}})", stored, 0, "old", 2},
        {R"({"securityInfo":{"serial_num":{"serial_num":"x 2"}}})", stored, 0, "old", 2},
        {R"({"securityInfo":{"serial_num":{"serial_num":12}}})", stored, 0, "old", 2},
        {R"({"securityInfo":{"serial_num":{"serial_num":[1,"2"]}}})", stored, 0, "old", 2},
        {R"({"securityInfo":{"csutomproducttype":{"csutomproducttypeo_enable":1,"csutomproducttype_name":"new"}}})",
         stored, 1, "new", 1},
        {R"({"securityInfo":{"csutomproducttype":{"csutomproducttypeo_enable":"1","csutomproducttype_name":5}}})",
         stored, 0, "old", 3},
        {R"({"other":1})", stored, 0, "old", 2},
        {R"([1,2])", stored, 0, "old", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CSecurityData security;
        security.SetSerialNum(stored);
        security.SetCustomProductTypeName({0, "old"});
        writeFile(m_path, c.file);
        LogCapture logs;
        // The result is true for each case, even for a root that is an array, so it does not tell
        // whether anything was taken over.
        EXPECT_TRUE(security.loadParam());
        EXPECT_EQ(security.GetSerialNum(), c.serial);
        EXPECT_EQ(security.GetCustomProductType().enable, c.enable);
        EXPECT_EQ(security.GetCustomProductType().name, c.name);
        std::size_t warnings = 0;
        for (const char* text : {"jsRootData is not exist!!!", "kept"}) {
            warnings += logs.count(text);
        }
        EXPECT_EQ(warnings, c.warnings);
    }
}

// Records the requests; fails them on demand.
class FakeClock : public ISystemClock {
public:
    // The request is recorded before the result is decided, so failed attempts count as well. The
    // last test relies on this.
    bool setSystemTime(std::time_t seconds) override
    {
        systemTimes.push_back(seconds);
        return !fail;
    }
    bool setRtcTime(const std::tm& utc) override
    {
        rtcTimes.push_back(utc);
        return !fail;
    }
    std::vector<std::time_t> systemTimes;
    std::vector<std::tm> rtcTimes;
    bool fail = false;
};

class DeviceClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is set through a static function and outlives the fixture object, which is why
        // TearDown() takes the fake out again.
        CClockPlatform::setSystemClock(m_clock);
        // POSIX writes the offset as the hours to add to local time to reach UTC, hence the minus
        // sign for a zone ahead of it.
        m_tz.emplace("TZ", std::string("CST-8"));  // UTC+8
        tzset();
    }
    void TearDown() override
    {
        CClockPlatform::setSystemClock(nullptr);
        // The variable has to be reset before tzset(), which reads it at that moment.
        m_tz.reset();
        tzset();
    }
    static std::string text(const std::tm& t)
    {
        // The text takes 19 characters and a terminator, so 32 bytes are enough. With too small a
        // buffer strftime() would leave its content undefined.
        char buffer[32];
        std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &t);
        return buffer;
    }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::optional<ScopedEnv> m_tz;
};

TEST_F(DeviceClockTest, LocalTimeGoesToTheSystemClockAndUtcToTheHardwareClock)
{
    CSecurityData security;
    // 08:00 local time less 8 hours is midnight UTC, and 1709251200 is that same moment in seconds
    // since 1970.
    EXPECT_TRUE(security.SetCurrentTime({2024, 3, 1, 8, 0, 0}, 1));
    ASSERT_EQ(m_clock->rtcTimes.size(), 1u);
    EXPECT_EQ(text(m_clock->rtcTimes[0]), "2024-03-01 00:00:00");
    EXPECT_EQ(m_clock->systemTimes, std::vector<std::time_t>{1709251200});

    // The same time again sets nothing.
    EXPECT_FALSE(security.SetCurrentTime({2024, 3, 1, 8, 0, 0}, 1));
    EXPECT_EQ(m_clock->rtcTimes.size(), 1u);

    // Out-of-range fields are normalised before either clock is set: minute 75 is 09:15.
    EXPECT_TRUE(security.SetCurrentTime({2024, 3, 1, 8, 75, 0}, 1));
    EXPECT_EQ(text(m_clock->rtcTimes.back()), "2024-03-01 01:15:00");
    // 75 minutes are 4500 seconds, counted from the 08:00 of the first call.
    EXPECT_EQ(m_clock->systemTimes.back(), 1709251200 + 75 * 60);

    // Without apply only the time is kept.
    EXPECT_TRUE(security.SetCurrentTime({2025, 1, 1, 0, 0, 0}, 0));
    // The count stays at the two calls that were applied, although this call returned true for the
    // changed time.
    EXPECT_EQ(m_clock->rtcTimes.size(), 2u);
}

TEST_F(DeviceClockTest, AClockThatCannotBeSetIsReportedAndTheTimeNotKept)
{
    CSecurityData security;
    m_clock->fail = true;
    EXPECT_FALSE(security.SetCurrentTime({2024, 3, 1, 8, 0, 0}, 1));
    EXPECT_EQ(m_clock->systemTimes.size(), 1u);  // the system time is still tried
    m_clock->fail = false;
    // Had the failed call kept its time, this repeat would count as unchanged and return false, as
    // in the test before.
    EXPECT_TRUE(security.SetCurrentTime({2024, 3, 1, 8, 0, 0}, 1));
    EXPECT_EQ(m_clock->systemTimes.size(), 2u);
}

}  // namespace
