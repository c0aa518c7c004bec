// Input-group entries that name a connector of a dual-connector input card follow the active
// connector of the pair: when a host sets them, when they are loaded, when a card changes its
// active connector, and when such a card is inserted (with the push of the group list).
#include "core/interface/SBoardHotPlug.h"
#include "module/base/detectAnswer/CInputGroupAnswers.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "runtime/message/SelfMessager.h"
#include "support/BoardTestKit.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace boardkit;

// A card whose four connectors form the pairs (0, 1) and (2, 3), as the dual-connector cards
// do. Connector kinds are 10 + the index on the card. With a work mode it plays the four-port
// HDBaseT card, which pairs its ports only in work mode 2; `refusesPairing` plays a card of that
// type that is not one.
class CFakePairedCard : public CInputBoardSimulator {
public:
    CFakePairedCard(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid, CDeviceSimulator* device)
        : CInputBoardSimulator(slot, type, set, valid, device)
    {
        for (uint8_t i = 0; i < 4; ++i) {
            ports[i] = createPortSimulator<CTestPort>(EVideoPortType(10 + i), SAllChipIdx(0), SFpgaChipPort(i), this);
            ports[i]->setPortIdxToBoard(i);
            active[ports[i]] = false;
        }
        pair(0, 1);
        pair(2, 3);
    }

    bool isPort2Sel1Board() const override { return true; }
    CAbstractPortSimulator* getMutexPort(CAbstractPortSimulator* port) override
    {
        std::lock_guard lock(m_mutex);
        const auto found = partners.find(port);
        return found != partners.end() ? found->second : nullptr;
    }
    std::optional<bool> getSelectActiveFlag(CAbstractPortSimulator* port) override
    {
        std::lock_guard lock(m_mutex);
        const auto found = active.find(port);
        return found != active.end() ? found->second : std::nullopt;
    }
    bool updateMutexPort(CAbstractPortSimulator* port) override
    {
        std::lock_guard lock(m_mutex);
        ++pairingCalls;
        if (refusesPairing || !workMode.has_value()) {
            return false;
        }
        const uint8_t idx = port->GetPortIdxToBoard();
        partners[port] = *workMode == 2 ? ports[idx ^ 1] : nullptr;
        return true;
    }

    // Makes `index` the active connector of its pair.
    void activate(uint8_t index)
    {
        std::lock_guard lock(m_mutex);
        active[ports[index]] = true;
        active[ports[index ^ 1]] = false;
    }
    void pair(uint8_t a, uint8_t b)
    {
        std::lock_guard lock(m_mutex);
        partners[ports[a]] = ports[b];
        partners[ports[b]] = ports[a];
    }

    std::array<CAbstractPortSimulator*, 4> ports{};
    std::map<CAbstractPortSimulator*, CAbstractPortSimulator*> partners;
    std::map<CAbstractPortSimulator*, std::optional<bool>> active;
    std::optional<uint8_t> workMode;
    bool refusesPairing = false;
    int pairingCalls = 0;

private:
    std::mutex m_mutex;
};

constexpr ESubBoardID kPairedType = kTestBoardType;
constexpr ESubBoardID kHDBaseTType = static_cast<ESubBoardID>(0x36);
constexpr uint16_t kPairedSlot = kTestSlot;
constexpr uint16_t kHDBaseTSlot = kTestSlot - 1;

tagSIGInputInfo entry(uint16_t slot, ESubBoardID type, uint8_t portType, uint8_t portIdx)
{
    return tagSIGInputInfo{slot, static_cast<uint8_t>(type), 0, portType, portIdx};
}

class InputGroupCardsTest : public BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        card = putInService<CFakePairedCard>(kPairedSlot, kPairedType, BoardSet_Input);
        ASSERT_NE(card, nullptr);
        m_data = std::make_unique<CBasicData>(device()->getDeviceSimulatorHelper(), paramtest::testDir());
    }
    void TearDown() override
    {
        m_data.reset();
        BoardModelTest::TearDown();
    }

    CBasicData& data() { return *m_data; }
    // Whether a line holding `text` was logged.
    bool logged(const std::string& text) const { return m_logs.count(text) > 0; }

    // One group, id 1, holding `inputs` as stored (loaded, so not de-duplicated).
    void storeGroup(const std::vector<tagSIGInputInfo>& inputs)
    {
        nlohmann::json group = {{"group_id", 1}, {"port_info_vector", nlohmann::json::array()}};
        for (const tagSIGInputInfo& input : inputs) {
            group["port_info_vector"].push_back({{"group_input_slot", input.slot},
                                                 {"group_input_board_type", input.boardType},
                                                 {"group_input_number", input.portType},
                                                 {"group_input_index", input.portIdx}});
        }
        data().loadParamFromJson({{"intput_group", nlohmann::json::array({group})}});
    }
    std::vector<tagSIGInputInfo> groupInputs()
    {
        tagSInputGroup group;
        EXPECT_TRUE(data().GetInputGroup(1, group));
        return group.inputs;
    }

    CFakePairedCard* card = nullptr;

private:
    hostframe_test::LogCapture m_logs;
    std::unique_ptr<CBasicData> m_data;
};

struct FilterCase {
    const char* what;
    tagSIGInputInfo given;
    bool resolved;
    tagSIGInputInfo stored;
    const char* log;
};

template <class Logged>
void expectFiltered(CBasicData& data, const FilterCase& c, Logged logged)
{
    SCOPED_TRACE(c.what);
    std::vector<tagSIGInputInfo> inputs = {c.given};
    EXPECT_EQ(data.filterInputGroup(inputs), c.resolved);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0], c.stored);
    if (c.log != nullptr) {
        EXPECT_TRUE(logged(c.log)) << c.log;
    }
}

TEST_F(InputGroupCardsTest, EntriesMoveToTheActiveConnectorOfTheirPair)
{
    card->activate(0);  // pair (0, 1): connector 0 active; pair (2, 3): neither
    const FilterCase cases[] = {
        {"inactive connector, partner active", entry(kPairedSlot, kPairedType, 11, 1), true,
         entry(kPairedSlot, kPairedType, 10, 0), nullptr},
        {"active connector, stale kind corrected", entry(kPairedSlot, kPairedType, 99, 0), true,
         entry(kPairedSlot, kPairedType, 10, 0), nullptr},
        {"neither connector active", entry(kPairedSlot, kPairedType, 13, 3), false,
         entry(kPairedSlot, kPairedType, 13, 3), nullptr},
        {"slot without a dual-connector card", entry(kPairedSlot - 5, kPairedType, 11, 1), false,
         entry(kPairedSlot - 5, kPairedType, 11, 1), nullptr},
        {"same slot, another card type", entry(kPairedSlot, static_cast<ESubBoardID>(0x21), 11, 1), false,
         entry(kPairedSlot, static_cast<ESubBoardID>(0x21), 11, 1), nullptr},
        {"no such connector", entry(kPairedSlot, kPairedType, 11, 7), false, entry(kPairedSlot, kPairedType, 11, 7),
         "CBasicData::updateInputGroup() portObj nullptr slot4095 board231 videoIdx7"},
    };
    for (const FilterCase& c : cases) {
        expectFiltered(data(), c, [this](const char* text) { return logged(text); });
    }

    // A list keeps its order and resolves entry by entry; one resolved entry is enough for true.
    std::vector<tagSIGInputInfo> inputs = {entry(kPairedSlot, kPairedType, 13, 3),
                                           entry(kPairedSlot, kPairedType, 11, 1)};
    EXPECT_TRUE(data().filterInputGroup(inputs));
    EXPECT_EQ(inputs, (std::vector<tagSIGInputInfo>{entry(kPairedSlot, kPairedType, 13, 3),
                                                    entry(kPairedSlot, kPairedType, 10, 0)}));

    // A card that is not available is not consulted.
    card->SetBoardValid(0);
    inputs = {entry(kPairedSlot, kPairedType, 11, 1)};
    EXPECT_FALSE(data().filterInputGroup(inputs));
    EXPECT_EQ(inputs[0], entry(kPairedSlot, kPairedType, 11, 1));
}

TEST_F(InputGroupCardsTest, AConnectorWithoutSelectionOrPartnerIsLoggedAndStays)
{
    card->activate(0);
    card->activate(2);
    {
        // Connector 1 keeps no selection; connector 3 has lost its partner.
        card->active[card->ports[1]] = std::nullopt;
        card->partners.erase(card->ports[3]);
    }
    const FilterCase cases[] = {
        {"own selection missing", entry(kPairedSlot, kPairedType, 11, 1), false, entry(kPairedSlot, kPairedType, 11, 1),
         "CBasicData::updateInputGroup() getVideoSelectActive nullptr slot4095 board231 videoIdx1"},
        // Active, but its partner keeps no selection: the pair cannot be judged.
        {"partner's selection missing", entry(kPairedSlot, kPairedType, 99, 0), false,
         entry(kPairedSlot, kPairedType, 99, 0),
         "CBasicData::updateInputGroup() getVideoSelectActive nullptr slot4095 board231 videoIdx0"},
        {"no partner", entry(kPairedSlot, kPairedType, 13, 3), false, entry(kPairedSlot, kPairedType, 13, 3),
         "CBasicData::updateInputGroup() getMutexPort nullptr slot4095 board231 videoIdx3"},
    };
    for (const FilterCase& c : cases) {
        expectFiltered(data(), c, [this](const char* text) { return logged(text); });
    }
}

TEST_F(InputGroupCardsTest, TheHDBaseTCardPairsItsPortsByWorkModeFirst)
{
    auto* hdbt = putInService<CFakePairedCard>(kHDBaseTSlot, kHDBaseTType, BoardSet_Input);
    ASSERT_NE(hdbt, nullptr);
    hdbt->partners.clear();  // no pairs until the card makes them
    hdbt->pairingCalls = 0;
    hdbt->activate(0);
    card->activate(0);

    hdbt->workMode = 2;
    expectFiltered(data(),
                   {"work mode 2 pairs (0, 1)", entry(kHDBaseTSlot, kHDBaseTType, 11, 1), true,
                    entry(kHDBaseTSlot, kHDBaseTType, 10, 0), nullptr},
                   [this](const char* text) { return logged(text); });
    EXPECT_EQ(hdbt->pairingCalls, 1);

    hdbt->workMode = 0;
    expectFiltered(data(),
                   {"work mode 0 leaves the ports single", entry(kHDBaseTSlot, kHDBaseTType, 11, 1), false,
                    entry(kHDBaseTSlot, kHDBaseTType, 11, 1),
                    "CBasicData::updateInputGroup() getMutexPort nullptr slot4094 board54 videoIdx1"},
                   [this](const char* text) { return logged(text); });

    // A card of that type that cannot pair its ports stops the whole resolution: not even the
    // entries before it change.
    hdbt->refusesPairing = true;
    const std::vector<tagSIGInputInfo> given = {entry(kPairedSlot, kPairedType, 11, 1),
                                                entry(kHDBaseTSlot, kHDBaseTType, 11, 1)};
    std::vector<tagSIGInputInfo> inputs = given;
    EXPECT_FALSE(data().filterInputGroup(inputs));
    EXPECT_EQ(inputs, given);
}

TEST_F(InputGroupCardsTest, SettingAndLoadingAGroupFollowTheActiveConnector)
{
    card->activate(1);
    uint8_t id = 0;
    ASSERT_TRUE(data().NewInputGroup(id));
    // Both connectors of one pair name the same video: the group keeps it once, as the active one.
    tagSInputGroupInputInfoSetting setting{
        id, {entry(kPairedSlot, kPairedType, 10, 0), entry(kPairedSlot, kPairedType, 11, 1)}};
    EXPECT_TRUE(data().SetInputGroupInputInfo(id, setting));
    EXPECT_EQ(groupInputs(), std::vector<tagSIGInputInfo>{entry(kPairedSlot, kPairedType, 11, 1)});
    tagSInputGroupInputInfoSetting again{id, {entry(kPairedSlot, kPairedType, 10, 0)}};
    EXPECT_FALSE(data().SetInputGroupInputInfo(id, again));

    // A stored group naming the inactive connector is loaded as the active one (not de-duplicated).
    storeGroup({entry(kPairedSlot, kPairedType, 10, 0), entry(kPairedSlot, kPairedType, 10, 0)});
    EXPECT_EQ(groupInputs(), (std::vector<tagSIGInputInfo>{entry(kPairedSlot, kPairedType, 11, 1),
                                                           entry(kPairedSlot, kPairedType, 11, 1)}));
}

TEST_F(InputGroupCardsTest, AChangedConnectorMovesEveryGroup)
{
    card->activate(0);
    storeGroup({entry(kPairedSlot, kPairedType, 10, 0), entry(kPairedSlot, kPairedType, 12, 2)});
    uint8_t second = 0;
    ASSERT_TRUE(data().NewInputGroup(second));
    tagSInputGroupInputInfoSetting setting{second, {entry(kPairedSlot, kPairedType, 10, 0)}};
    ASSERT_TRUE(data().SetInputGroupInputInfo(second, setting));

    card->activate(1);
    EXPECT_TRUE(data().updateInputGroup(card->ports[0]));
    EXPECT_EQ(groupInputs(), (std::vector<tagSIGInputInfo>{entry(kPairedSlot, kPairedType, 11, 1),
                                                           entry(kPairedSlot, kPairedType, 12, 2)}));
    tagSInputGroup group;
    ASSERT_TRUE(data().GetInputGroup(second, group));
    EXPECT_EQ(group.inputs, std::vector<tagSIGInputInfo>{entry(kPairedSlot, kPairedType, 11, 1)});
    EXPECT_FALSE(data().updateInputGroup(card->ports[1]));  // nothing left to move

    // Ports the groups cannot follow.
    EXPECT_FALSE(data().updateInputGroup(nullptr));
    EXPECT_TRUE(logged("CBasicData::updateInputGroup portObj nullptrtrue true"));
    card->partners.erase(card->ports[2]);
    EXPECT_FALSE(data().updateInputGroup(card->ports[2]));
    EXPECT_TRUE(logged("CBasicData::updateInputGroup portObj nullptrfalse true"));
    CTestPort loose(EVideoPortType{10}, SAllChipIdx(0), SFpgaChipPort(0), nullptr);
    EXPECT_FALSE(data().updateInputGroup(&loose));
    EXPECT_TRUE(logged("CBasicData::updateInputGroup  portObj->getInputBoardSimulator() nullptr"));
}

TEST_F(InputGroupCardsTest, AnInsertedCardMovesTheGroupsAndPushesTheListOnce)
{
    card->activate(1);
    storeGroup({entry(kPairedSlot, kPairedType, 11, 1)});
    card->activate(0);
    CapturedPushes pushes;
    const auto groupPushes = [&pushes] {
        int count = 0;
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                if (object->getClassName() == "CDetect35b1" && dynamic_cast<CUpload35b1*>(object.get()) != nullptr) {
                    ++count;
                }
            }
        }
        return count;
    };
    const auto publish = [](ESubBoardChangeFlag flag) {
        Message::tagSBoardHotPlug message;
        message[SBoard{kPairedSlot - 1, static_cast<ESubBoardID>(0x21)}].flags = {SubBoardChange_StartDone};
        message[SBoard{kPairedSlot, kPairedType}].flags = {flag};
        SelfMessager::publish("board_hot_plug", message);
        drainHotPlugDeliveries();
    };

    // Other changes of the card leave the groups alone.
    publish(SubBoardChange_Temperature);
    EXPECT_EQ(groupInputs(), std::vector<tagSIGInputInfo>{entry(kPairedSlot, kPairedType, 11, 1)});
    EXPECT_EQ(groupPushes(), 0);

    publish(SubBoardChange_StartDone);
    EXPECT_EQ(groupInputs(), std::vector<tagSIGInputInfo>{entry(kPairedSlot, kPairedType, 10, 0)});
    ASSERT_EQ(groupPushes(), 1);
    // The group list push is queued for the upload thread, never sent on the delivery thread.
    for (std::size_t i = 0; i < pushes.names().size(); ++i) {
        if (pushes.names()[i] == std::vector<std::string>{"CDetect35b1"}) {
            EXPECT_EQ(pushes.methods()[i], UploadMethod_Active);
        }
    }

    // Inserted again with nothing to move: no push.
    publish(SubBoardChange_StartDone);
    EXPECT_EQ(groupPushes(), 1);
}
}  // namespace
