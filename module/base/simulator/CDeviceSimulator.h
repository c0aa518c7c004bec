#pragma once

#include "core/interface/IFrame0AUpdate.h"
#include "module/base/simulator/CAbstractSimulator.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "runtime/factory/EDeviceID.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/timer/ITimer1SEvent.h"
#include "runtime/utils/CSingleton.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <type_traits>
#include <utility>

class CDeviceSimulatorHelper;
class CDeviceSlotConfig;
class CUDiskMng;
class CIOBoardSimluator;
class CNetportSimulator;

// The chassis: owns every card object (in service or in the removed-board
// pool), the product's slot configuration, the hub and the USB-disk manager.
// Card objects are retired, never destroyed, while the program runs, so a
// pointer a lookup hands out stays valid for the life of the process.
//
// Keys and locks: a board's key (slot, slot toward the FPGA, type) is set
// before the board first enters a list, and changes afterwards only on its way
// from the pool back into service, while it is in neither list and under
// m_subBoardListMutex held exclusively; a board in service never changes its
// key. Lookups read keys under m_subBoardListMutex held shared. Lock order:
// m_subBoardListMutex first, then a board's own locks (its chip map, its error
// codes); nothing that holds a board's lock takes the lists' lock, and a
// board's own set-up (init, its save path, its slot check) runs outside it.
class CDeviceSimulator : public CAbstractSimulator,
                         public CSingleton<CDeviceSimulator>,
                         public IFrame0AUpdate,
                         public ITimer1SEvent,
                         public IBaseStoreParam {
public:
    // The program has one, from getInstance(); tests build roots of their own.
    CDeviceSimulator();
    ~CDeviceSimulator() override;

    std::string name() override { return "DEVICE_SIMULATOR"; }
    void parse(const std::shared_ptr<SFrameWrapper>& /*frame*/) override {}
    bool paramToJson(nlohmann::json& /*json*/) override { return true; }
    bool loadParamFromJson(const nlohmann::json& /*json*/) override { return true; }
    void Timer1SEvent() override;
    virtual void onFrameReceived(const std::shared_ptr<SFrameWrapper>& /*frame*/) {}

    // --- Board-information road: which cards came, were swapped or went. ---
    using SubBoardChangeMap = std::map<SBoard, std::set<ESubBoardChangeFlag>>;
    // A complete group of board-information packets, one packet per record.
    void Frame0AUpdateData(const std::list<std::shared_ptr<SFrameWrapper>>& group) override;
    // The change map of a group: the first packet's flags stay for a card named twice.
    SubBoardChangeMap updateDeviceSimulators(std::list<std::shared_ptr<SFrameWrapper>> group);
    SubBoardChangeMap parseFrame_ex(std::shared_ptr<SFrameWrapper> packet);
    SubBoardChangeMap updateSubBoardSimulator(const std::shared_ptr<SFrameWrapper>& packet);
    // Creates, revives, re-keys or retires the board of the packet's slot.
    SubBoardChangeMap onJudgeAndDealBoardPlug(const std::shared_ptr<SFrameWrapper>& packet);
    // Counts consecutive present reports of one type per slot: a card is
    // believed at its fourth report, the first three are ignored.
    bool isSlotFrameIgnored(uint16_t slot, ESubBoardID type, uint8_t inPlace);

    CDeviceSimulatorHelper* getDeviceSimulatorHelper() const { return m_deviceSimulatorHelper.get(); }
    CDeviceSlotConfig* getSlotConfig() const { return m_slotConfig.get(); }
    CUDiskMng* getUDiskMng() const { return m_uDiskMng.get(); }
    // 0xFFFF not yet reported, 512 pulled out, 0 in place.
    uint16_t getBackBoardState() const { return m_backBoardState; }
    // Per slot: the board type last reported and its consecutive present reports.
    // Written and read only on the thread that delivers board-information groups.
    std::map<uint16_t, std::pair<ESubBoardID, int32_t>> getSlotFrameCnt() const { return m_slotFrameCntMap; }

    // Puts a board for (slot, type) into service: revived from the pool when
    // one of the type is there, else new from the factory; null when no class
    // is registered for the type.
    CSubBoardSimulator* createSubBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid);
    // Revives a pooled board of the type under the new key; false when none (always for slot 240).
    bool ReuseSubBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set);
    // Takes a board out of service into the pool (never the main board).
    void RemoveSubBoardSimulator(CSubBoardSimulator* board);

    // The output card that carries the device-wide port; null when none.
    CIOBoardSimluator* getGlobalNetportFiberBoardSimulator(SGlobalPort port, int onlyValid);
    // The net port with the device-wide index, on such a card; null when none.
    CNetportSimulator* getGlobalNetportSimulator(SGlobalPort port, int onlyValid);

    // The hot-plug subscriber: follows back-board insertion and removal.
    void onBoardHotPlug(const Message::tagSBoardHotPlug& message);

    // Repairs the tools daemon from its backup; machine-wide steps go through the platform layer.
    static void detectKvoprocessTools();

    // ---- Board lookups. T is a pointer to CSubBoardSimulator or a subclass;
    // onlyAvailable 0 turns the availability filter off. A board with a chip
    // checking new firmware switches the filter off for itself and every board
    // after it in the walk.

    template <class T>
    T getSubBoardSimulator(uint16_t slot, int onlyAvailable)
    {
        static_assert(std::is_pointer_v<T>, "asked for as a board pointer");
        std::shared_lock lock(m_subBoardListMutex);
        bool filter = onlyAvailable != 0;
        for (CSubBoardSimulator* board : m_subBoardList) {
            if (board->GetSlot() != slot) {
                continue;
            }
            filter = filter && !board->hasChipInUpgradeCheck();
            T typed = dynamic_cast<T>(board);
            if (typed != nullptr && (!filter || board->isBoardAvailable())) {
                return typed;
            }
        }
        return nullptr;
    }

    // Slot 0xFFFF: any slot; type 0xFF: any type.
    template <class T>
    T getSubBoardSimulator(uint16_t slot, ESubBoardID type, int onlyAvailable)
    {
        T found = nullptr;
        walk<T>(onlyAvailable, [&](CSubBoardSimulator* board, T typed) {
            if ((slot == 0xFFFF || board->GetSlot() == slot) &&
                (type == Board_broadcast || board->GetBoardType() == type)) {
                found = typed;
                return true;
            }
            return false;
        });
        return found;
    }

    template <class T>
    T getFirstSubBoardSimulator(int onlyAvailable)
    {
        static_assert(std::is_pointer_v<T>, "asked for as a board pointer");
        std::shared_lock lock(m_subBoardListMutex);
        for (CSubBoardSimulator* board : m_subBoardList) {
            T typed = dynamic_cast<T>(board);
            if (typed == nullptr) {
                continue;
            }
            if (board->hasChipInUpgradeCheck() || onlyAvailable == 0 || board->isBoardAvailable()) {
                return typed;
            }
        }
        return nullptr;
    }

    template <class T>
    std::list<T> getSubBoardSimulators(int onlyAvailable)
    {
        std::list<T> boards;
        walk<T>(onlyAvailable, [&](CSubBoardSimulator*, T typed) {
            boards.push_back(typed);
            return false;
        });
        return boards;
    }

    // Type 0xFF: any type.
    template <class T>
    std::list<T> getSubBoardSimulators(ESubBoardID type, int onlyAvailable)
    {
        std::list<T> boards;
        walk<T>(onlyAvailable, [&](CSubBoardSimulator* board, T typed) {
            if (type == Board_broadcast || board->GetBoardType() == type) {
                boards.push_back(typed);
            }
            return false;
        });
        return boards;
    }

    // Each board at most once, in list order, whatever the order or repetition of the keys.
    template <class T>
    std::list<T> getSubBoardSimulators(const std::list<SBoard>& keys, int onlyAvailable)
    {
        std::list<T> boards;
        walk<T>(onlyAvailable, [&](CSubBoardSimulator* board, T typed) {
            for (const SBoard& key : keys) {
                if (key.slot == board->GetSlot() && key.type == board->GetBoardType()) {
                    boards.push_back(typed);
                    break;
                }
            }
            return false;
        });
        return boards;
    }

    // Slot 0xFFFF: every board of the type (0 or 0xFF: every board); another
    // slot: the one board of the slot-and-type lookup, as a list of at most one.
    template <class T>
    std::list<T> getSubBoardSimulators(uint16_t slot, ESubBoardID type, int onlyAvailable)
    {
        if (slot == 0xFFFF) {
            return getSubBoardSimulators<T>(type == Board_Invalid ? Board_broadcast : type, onlyAvailable);
        }
        std::list<T> boards;
        if (T board = getSubBoardSimulator<T>(slot, type, onlyAvailable)) {
            boards.push_back(board);
        }
        return boards;
    }

    template <class T>
    std::list<SBoard> getSubBoardSimulatorsKey(int onlyAvailable)
    {
        std::list<SBoard> keys;
        for (T board : getSubBoardSimulators<T>(onlyAvailable)) {
            keys.push_back(board->getBoardKey());
        }
        return keys;
    }

    // The removed-board pool in pool order, unfiltered.
    template <class T>
    std::list<T> getInvaildSubBoardSimulators()
    {
        std::shared_lock lock(m_subBoardListMutex);
        std::list<T> boards;
        for (CSubBoardSimulator* board : m_removedSubBoardList) {
            if (T typed = dynamic_cast<T>(board)) {
                boards.push_back(typed);
            }
        }
        return boards;
    }

    // For the test kit: puts exactly `inService` (boards this root owns) in
    // service and empties the pool; every other board is retired, kept alive
    // until the root goes, so pointers handed out stay valid.
    void resetBoardListsForTesting(const std::list<CSubBoardSimulator*>& inService);
    std::list<CSubBoardSimulator*> getBoardListForTesting();
    // The one-second events so far: their parity picks the fan board a tick serves.
    uint64_t getTimer1sCountForTesting() const { return m_timer1sCnt.load(); }
    // Puts `config` in place of the product's slot configuration; returns the one it replaced.
    std::unique_ptr<CDeviceSlotConfig> setSlotConfigForTesting(std::unique_ptr<CDeviceSlotConfig> config);

private:
    // Calls `take` on every board of the list that is a T and passes the
    // filter, in list order, until it returns true.
    template <class T, class F>
    void walk(int onlyAvailable, F&& take)
    {
        static_assert(std::is_pointer_v<T>, "asked for as a board pointer");
        std::shared_lock lock(m_subBoardListMutex);
        bool filter = onlyAvailable != 0;
        for (CSubBoardSimulator* board : m_subBoardList) {
            filter = filter && !board->hasChipInUpgradeCheck();
            T typed = dynamic_cast<T>(board);
            if (typed == nullptr || (filter && !board->isBoardAvailable())) {
                continue;
            }
            if (take(board, typed)) {
                return;
            }
        }
    }

    void moveLegacyBoardFolders();
    void createFixedBoards();
    void startDefaultAddressCheck();

    std::list<CSubBoardSimulator*> m_subBoardList;
    std::list<CSubBoardSimulator*> m_removedSubBoardList;
    // Boards the test kit took out of both lists; destroyed with the root.
    std::list<CSubBoardSimulator*> m_retiredSubBoardList;
    std::unique_ptr<CDeviceSimulatorHelper> m_deviceSimulatorHelper;
    std::unique_ptr<CUDiskMng> m_uDiskMng;
    std::shared_mutex m_subBoardListMutex;
    std::atomic<uint16_t> m_backBoardState{0xFFFF};
    std::unique_ptr<CDeviceSlotConfig> m_slotConfig;
    std::map<uint16_t, std::pair<ESubBoardID, int32_t>> m_slotFrameCntMap;
    // Per slot: whether the last handled record said present. One per root, so
    // that a root a test builds starts with no memory of another's.
    std::map<uint16_t, bool> m_lastBoardInsertMap;
    std::atomic<uint64_t> m_timer1sCnt{0};
    EDeviceID m_deviceId = EDeviceID::Unknown;

    // The second default-address check, 35 s after start; stopped with the root.
    std::thread m_defaultAddressThread;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCondition;
    bool m_stopping = false;
};
