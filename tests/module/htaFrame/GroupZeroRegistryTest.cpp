// The handlers of command group 0x00: exactly the names hosts know, each its own class, and the
// commands that mean nothing to this device stay silent.
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "module/htaFrame/CDeviceIdentityCommands.h"
#include "runtime/app/CCenterManager.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <typeinfo>

using namespace hostframe_test;

namespace {

// The names in the order hosts know them.
const char* const kNames =
    "000301 000302 000600 000700 000801 000802 000803 000804 001000 001100 "
    "001500 001200 001300 001400 001501 001502 001503 001504 001505 001506 "
    "001507 001508 001509 00150a 001600 001900 001a00 001c01 001c02 001c03 "
    "001e01 001e02 001e03 001f00 004000 004100 004101 004200 004300 004c01 "
    "004c02 004d00 005000 005100 005200 005300 005400 005500 005600 005700 "
    "005800 005b00 005900 005a00 005c00 005d00 005e00 005e01 005f01 005f05 "
    "005f02 005f03 005f04 005f06 006000 006100 006200 006500 006601 006605 "
    "006602 006603 006604 006606 006b01 006b02 008000 008101 008102 008103 "
    "008104 008105 008106 008107 008108 008109 00810a 00810b 00810c 008140 "
    "008200 008201 008405 008406 008407 999900 009e01 009e02 009e03 009e04 "
    "009e05 009e06 009e07 009f00 00a000 00a101 00a103 00a104 00a201 00a202 "
    "00a203 00a204 00a300 00a901 00a902 00cb00 00cd00 00ee00 00eb00 00ca01";

// Each of these also stands in kNames. A command that starts to answer, push or reach an FPGA has
// to leave this list, and the count of 62 in its test changes with it.
const char* const kSilent =
    "000600 000700 001501 001502 001503 001504 001505 001506 001507 001508 "
    "001509 00150a 001a00 001f00 004000 004200 004300 004c01 004c02 004d00 "
    "005000 005300 005400 005500 005c00 005d00 005e00 006000 006100 006601 "
    "006604 006605 006606 008000 008101 008102 008103 008104 008105 008106 "
    "008107 008108 008109 00810a 00810b 00810c 008140 008201 008405 008406 "
    "008407 009f00 00a000 00a103 00a201 00a202 00a203 00a204 00a300 00a901 "
    "00a902 00ee00";

// Splits on white space and adds the class prefix. The adjacent literals are joined without a
// separator, so each line of the lists but the last needs its trailing space; otherwise two names
// would fuse into one.
std::vector<std::string> names(const char* digits)
{
    std::vector<std::string> all;
    std::istringstream in(digits);
    for (std::string d; in >> d;) {
        all.push_back("CHostToArmFrame" + d);
    }
    return all;
}

// Turns a class name back into its request: four hex digits of command, then two of sub-command,
// so 00150a gives cmd 0x0015 and sub 0x0A. The payload is non-zero to give a handler that reads it
// something to act on. A name with fewer digits makes std::stoul or substr throw.
SHostFrame requestFor(const std::string& name)
{
    const std::string digits = name.substr(std::string("CHostToArmFrame").size());
    SHostFrame f;
    f.cmd = static_cast<uint16_t>(std::stoul(digits.substr(0, 4), nullptr, 16));
    f.sub = static_cast<uint8_t>(std::stoul(digits.substr(4, 2), nullptr, 16));
    f.flags = 0x04;  // an answer is wanted
    f.payload.assign(64, 0x5A);
    return f;
}

}  // namespace

TEST(GroupZeroRegistry, EveryNameIsRegisteredOnceAndCreatesItsOwnHandler)
{
    const auto all = names(kNames);
    ASSERT_EQ(all.size(), 120u);
    // The size check above finds a lost or fused name; this set finds one that was listed twice.
    ASSERT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 120u);
    // The factory keeps repeated registrations in a list of their own, so a name claimed twice is
    // looked up there as well as in the map.
    const auto& duplicates = CObjectFactory::getDuplicateRegistrations();
    std::set<std::string> types;
    for (const std::string& name : all) {
        EXPECT_EQ(CObjectFactory::getMap().count(name), 1u) << name;
        EXPECT_EQ(std::count(duplicates.begin(), duplicates.end(), name), 0) << name;
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmFrame00>(name);
        ASSERT_NE(handler, nullptr) << name;
        EXPECT_EQ(handler->getClassName(), name);
        // typeid on the dereferenced handler gives its run-time class. Two names bound to the same
        // class would collapse into one entry and bring the total below 120.
        types.insert(typeid(*handler).name());
    }
    EXPECT_EQ(types.size(), 120u) << "every name has a class of its own";
}

TEST(GroupZeroRegistry, NamesAreExactAndTheOldNameHandlerIsTheObsoleteOne)
{
    // The lookup is case-sensitive, and the registered names use lowercase hex digits. Code that
    // builds a name must therefore format with %02x, not %02X.
    EXPECT_EQ(CObjectFactory::getMap().count("CHostToArmFrame00150A"), 0u);
    EXPECT_EQ(CObjectFactory::getMap().count("CHostToArmFrame00EB00"), 0u);
    auto old = CObjectFactory::createSharedPtrObject<CHostToArmFrame00>("CHostToArmFrame001100");
    // The cast gives null for any class but the one in the Obsolete namespace, or one derived from
    // it.
    EXPECT_NE(dynamic_cast<Obsolete::CHostToArmFrame001100*>(old.get()), nullptr);
}

TEST(GroupZeroRegistry, SilentCommandsAnswerPushAndChangeNothing)
{
    CCenterManager::getInstance();
    const auto silent = names(kSilent);
    ASSERT_EQ(silent.size(), 62u);
    // Both recorders span the whole loop, so a single push or frame from any command fails the
    // checks at the end, which do not say which command it was.
    CapturedPushes pushes;
    RecordingFpgaOutput fpga;
    for (const std::string& name : silent) {
        auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>(name);
        ASSERT_NE(handler, nullptr) << name;
        // The full process() is run, and the request asks for an answer, so an empty result is the
        // handler's choice and not a missing answer flag.
        handler->setFrameWrapper(makeFrame(requestFor(name).bytes()));
        EXPECT_TRUE(handler->process().empty()) << name;
    }
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(fpga.atOnce.empty() && fpga.queued.empty() && fpga.composites.empty() && fpga.spi.empty());
}
