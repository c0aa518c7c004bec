/*
 * Creates board objects through registered creator functions, so callers need not know the board
 * classes. There is a general registry keyed by board type and one keyed by device id and then
 * board type, each with a parallel map of board sets. registerBoard fills creator and set
 * together; createSubBoardObj finds the creator, settles the board set and calls it.
 */
#include "module/subBoard/CSubBoardFactory.h"

#include <spdlog/spdlog.h>

std::map<ESubBoardID, CSubBoardFactory::Creator>& CSubBoardFactory::getConstructorMap()
{
    // Built on first use, so a file-static registration object can run before main whatever order
    // the source files are initialised in. The other three maps rely on the same.
    static std::map<ESubBoardID, Creator> creators;
    return creators;
}

std::map<ESubBoardID, EBoardSET>& CSubBoardFactory::getBoardIdBindBoardSetMap()
{
    static std::map<ESubBoardID, EBoardSET> sets;
    return sets;
}

std::map<EDeviceID, std::map<ESubBoardID, CSubBoardFactory::Creator>>& CSubBoardFactory::getConstructorMap1()
{
    static std::map<EDeviceID, std::map<ESubBoardID, Creator>> creators;
    return creators;
}

std::map<EDeviceID, std::map<ESubBoardID, EBoardSET>>& CSubBoardFactory::getBoardIdBindBoardSetMap1()
{
    static std::map<EDeviceID, std::map<ESubBoardID, EBoardSET>> sets;
    return sets;
}

void CSubBoardFactory::registerBoard(ESubBoardID type, EBoardSET set, Creator creator)
{
    // Registering a type a second time replaces both its creator and its set, so the last
    // registration counts.
    getConstructorMap()[type] = creator;
    getBoardIdBindBoardSetMap()[type] = set;
    spdlog::debug("tarvik Register SubBoardID {}", static_cast<int>(type));
}

void CSubBoardFactory::registerBoard(EDeviceID id, ESubBoardID type, EBoardSET set, Creator creator)
{
    getConstructorMap1()[id][type] = creator;
    getBoardIdBindBoardSetMap1()[id][type] = set;
    spdlog::debug("tarvik Register EDeviceID{} SubBoardID {}", static_cast<int>(id), static_cast<int>(type));
}

CSubBoardSimulator* CSubBoardFactory::createSubBoardObj(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid,
                                                        CDeviceSimulator* device)
{
    const auto& creators = getConstructorMap();
    const auto creator = creators.find(type);
    if (creator == creators.end()) {
        return nullptr;
    }
    const auto& sets = getBoardIdBindBoardSetMap();
    const auto registeredSet = sets.find(type);
    // A type registered with BoardSet_Preview gets that set even if the caller passes another one.
    // The passed set is used only for a type that has a creator but no registered set.
    const EBoardSET boardSet = registeredSet != sets.end() ? registeredSet->second : set;
    spdlog::info("tarvik createSubBoardObj: slot:{}, boardType:{}, boardSet:{}, bValid:{}", slot,
                 static_cast<int>(type), static_cast<int>(boardSet), valid);
    return creator->second(slot, type, boardSet, valid, device);
}

CSubBoardSimulator* CSubBoardFactory::createSubBoardObj(const EDeviceID& id, uint16_t slot, ESubBoardID type,
                                                        EBoardSET /*set*/, uint8_t valid, CDeviceSimulator* device)
{
    const auto& creators = getConstructorMap1();
    // Looked up with find at both levels, so an unknown product or type ends in the error log
    // without leaving an empty entry in the registry.
    const auto product = creators.find(id);
    if (product != creators.end()) {
        const auto creator = product->second.find(type);
        if (creator != product->second.end()) {
            // registerBoard writes both maps, so the set of a type found above is there too. The
            // set passed by the caller is ignored here.
            const EBoardSET boardSet = getBoardIdBindBoardSetMap1()[id][type];
            return creator->second(slot, type, boardSet, valid, device);
        }
    }
    spdlog::error("tarvik CSubBoardSimulator* createSubBoardObj nullptr!!! id:{}, slot:{}, boardType:{}",
                  static_cast<int>(id), slot, static_cast<int>(type));
    return nullptr;
}
