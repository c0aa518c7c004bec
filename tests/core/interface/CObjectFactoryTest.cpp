#include "core/interface/CBaseFrame.h"
#include "core/interface/CObjectFactory.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>

using hostframe_test::LogCapture;

namespace {

struct CFactoryProbeA : CBaseFrame {
    explicit CFactoryProbeA(std::string name) : CBaseFrame(std::move(name)) {}
};
struct CFactoryProbeB : CBaseFrame {
    explicit CFactoryProbeB(std::string name) : CBaseFrame(std::move(name)) {}
};
// Not a frame: asking for it as one must not hand out a wrongly typed object.
struct CFactoryPlainObject : CObject {
    explicit CFactoryPlainObject(std::string name) : CObject(std::move(name)) {}
};

CObjectFactory::Register1<CFactoryProbeA> s_probeA("CFactoryProbeA");
CObjectFactory::Register1<CFactoryPlainObject> s_plain("CFactoryPlainObject");
int g_uniqueCreations = 0;
struct CFactoryUnique : CBaseFrame {
    explicit CFactoryUnique(std::string name) : CBaseFrame(std::move(name)) { ++g_uniqueCreations; }
};
CObjectFactory::Register1<CFactoryUnique> s_unique("CFactoryUnique");

}  // namespace

// Kept in a namespace like the retired handlers: registered without it.
namespace Obsolete {
struct CHostToArmFrame7e1100 : CBaseFrame {
    explicit CHostToArmFrame7e1100(std::string name) : CBaseFrame(std::move(name)) {}
};
CObjectFactory::Register1<CHostToArmFrame7e1100> s_obsolete("CHostToArmFrame7e1100");
}  // namespace Obsolete

TEST(CObjectFactory, CreatesRegisteredClassByName)
{
    LogCapture log;
    std::unique_ptr<CObject> object(CObjectFactory::CreateObject("CFactoryProbeA"));
    ASSERT_NE(object, nullptr);
    EXPECT_NE(dynamic_cast<CFactoryProbeA*>(object.get()), nullptr);
    EXPECT_EQ(object->getClassName(), "CFactoryProbeA");
    EXPECT_EQ(log.count(spdlog::level::info, "CreateObject obj Addr" +
                                                 std::to_string(reinterpret_cast<std::uintptr_t>(object.get())) +
                                                 " name" + typeid(CFactoryProbeA).name()),
              1u);

    auto shared = CObjectFactory::createSharedPtrObject<CBaseFrame>("CFactoryProbeA");
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(dynamic_cast<CFactoryProbeA*>(shared.get()), nullptr);
    EXPECT_EQ(log.count(spdlog::level::info, "CreateSharedPtrObject obj Addr"), 1u);
}

// A name registered twice: the later registration wins, and the repeat is
// logged and recorded so that the test of every class below can refuse it.
TEST(CObjectFactory, SecondRegistrationOfANameReplacesTheFirstAndIsRecorded)
{
    auto& duplicates = CObjectFactory::getDuplicateRegistrations();
    const auto before = duplicates;
    struct Cleanup {
        const std::vector<std::string>& saved;
        ~Cleanup()
        {
            CObjectFactory::getMap().erase("CFactoryProbeTwice");
            CObjectFactory::getDuplicateRegistrations() = saved;
        }
    } cleanup{before};

    LogCapture log;
    CObjectFactory::Register1<CFactoryProbeA> first("CFactoryProbeTwice");
    EXPECT_EQ(duplicates, before);
    CObjectFactory::Register1<CFactoryProbeB> second("CFactoryProbeTwice");
    ASSERT_EQ(duplicates.size(), before.size() + 1);
    EXPECT_EQ(duplicates.back(), "CFactoryProbeTwice");
    EXPECT_EQ(log.count(spdlog::level::err, "CFactoryProbeTwice is registered twice"), 1u);
    // Several hundred classes register before main: their lines are for debugging only.
    EXPECT_EQ(log.count(spdlog::level::debug, "Register1 CFactoryProbeTwice"), 2u);
    EXPECT_EQ(log.count(spdlog::level::info, "Register1"), 0u);

    std::unique_ptr<CObject> object(CObjectFactory::CreateObject("CFactoryProbeTwice"));
    ASSERT_NE(object, nullptr);
    EXPECT_NE(dynamic_cast<CFactoryProbeB*>(object.get()), nullptr);
    EXPECT_EQ(object->getClassName(), "CFactoryProbeTwice");
}

TEST(CObjectFactory, UnknownNameFailsWithOneError)
{
    LogCapture log;
    EXPECT_EQ(CObjectFactory::CreateObject("CNoSuchClass"), nullptr);
    EXPECT_EQ(CObjectFactory::createSharedPtrObject<CBaseFrame>("CNoSuchClass"), nullptr);
    EXPECT_EQ(log.count(spdlog::level::err, "find className = CNoSuchClass failed"), 2u);
}

TEST(CObjectFactory, SharedObjectOfTheWrongTypeIsRefused)
{
    LogCapture log;
    EXPECT_EQ(CObjectFactory::createSharedPtrObject<CBaseFrame>("CFactoryPlainObject"), nullptr);
    EXPECT_EQ(log.count(spdlog::level::err, "CFactoryPlainObject"), 1u);
}

TEST(CObjectFactory, NamespacedClassKeepsItsRegisteredName)
{
    std::unique_ptr<CObject> object(CObjectFactory::CreateObject("CHostToArmFrame7e1100"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getClassName(), "CHostToArmFrame7e1100");
    EXPECT_NE(dynamic_cast<Obsolete::CHostToArmFrame7e1100*>(object.get()), nullptr);
}

TEST(CObjectFactory, UniqueObjectIsCreatedOnceAndFailuresStayNull)
{
    const int expected = g_uniqueCreations + (CObjectFactory::getInstanceMap().count("CFactoryUnique") ? 0 : 1);
    auto* first = CObjectFactory::getUniqueObject<CFactoryUnique*>("CFactoryUnique");
    auto* second = CObjectFactory::getUniqueObject<CFactoryUnique*>("CFactoryUnique");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(g_uniqueCreations, expected);
    EXPECT_EQ(CObjectFactory::getInstanceMap().at("CFactoryUnique"), first);

    LogCapture log;
    EXPECT_EQ(CObjectFactory::getUniqueObject<CBaseFrame*>("CNoSuchUnique"), nullptr);
    EXPECT_EQ(CObjectFactory::getUniqueObject<CBaseFrame*>("CNoSuchUnique"), nullptr);
    EXPECT_EQ(log.count(spdlog::level::err, "find className = CNoSuchUnique failed"), 1u);
}

// Every class registered in the service's link set must be registered once,
// be creatable by its name and report that name: two classes registered under
// one name (only the later one could ever be created), a registration whose
// create function makes the wrong class, or a name typed differently in two
// places, shows up here.
TEST(CObjectFactory, EveryRegisteredClassIsCreatableByName)
{
    std::string repeated;
    for (const auto& name : CObjectFactory::getDuplicateRegistrations()) {
        repeated += " " + name;
    }
    EXPECT_TRUE(repeated.empty()) << "registered more than once:" << repeated;

    const auto registry = CObjectFactory::getMap();
    ASSERT_FALSE(registry.empty());
    for (const auto& [name, create] : registry) {
        std::unique_ptr<CObject> object(CObjectFactory::CreateObject(name));
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->getClassName(), name);
    }
}

// Handlers and answer classes created from frame bytes are found only when
// their names follow the generated form exactly (lower-case hexadecimal).
TEST(CObjectFactory, RegisteredFrameNamesFollowTheGeneratedForm)
{
    const std::regex hostHandler("CHostToArmFrame[0-9a-f]{6}");
    const std::regex groupBase("CHostToArmFrame[0-9a-f]{2}");
    const std::regex fpgaHandler("CFpgaToArmFrame([0-9a-f]{2}|08[0-9a-f]{2})");
    for (const auto& entry : CObjectFactory::getMap()) {
        const std::string& name = entry.first;
        if (name.rfind("CHostToArmFrame", 0) == 0) {
            EXPECT_TRUE(std::regex_match(name, hostHandler) || std::regex_match(name, groupBase)) << name;
        } else if (name.rfind("CFpgaToArmFrame", 0) == 0) {
            EXPECT_TRUE(std::regex_match(name, fpgaHandler)) << name;
        }
    }
    for (const char* name : {"CBaseFrame", "CHostToArmBaseFrame", "CHostToArmFrame00", "CHostToArmFrame04",
                             "CHostToArmFrame0b", "CHostToArmFrame10", "CHostToArmFrame20", "CHostToArmFrame30",
                             "CHostToArmFrame31", "CHostToArmFrame000200"}) {
        EXPECT_EQ(CObjectFactory::getMap().count(name), 1u) << name;
    }
}
