#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "runtime/factory/EDeviceID.h"
#include "runtime/utils/CSingleton.h"

#include <cstdint>
#include <map>

class CDeviceSimulator;
class CSubBoardSimulator;

// Creates the board object of a card from its board type. Each board class
// registers itself (a file-static Register object beside its declaration);
// the product back boards register under a device id as well. All
// registration happens before main; afterwards the registries are only read.
class CSubBoardFactory : public CSingleton<CSubBoardFactory> {
    friend class CSingleton<CSubBoardFactory>;

public:
    using Creator = CSubBoardSimulator* (*)(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid,
                                            CDeviceSimulator* device);

    template <class T>
    class Register {
    public:
        Register(const ESubBoardID& type, const EBoardSET& set)
        {
            CSubBoardFactory::registerBoard(type, set, &createInstance);
        }
        Register(const EDeviceID& id, const ESubBoardID& type, const EBoardSET& set)
        {
            CSubBoardFactory::registerBoard(id, type, set, &createInstance);
        }
        static CSubBoardSimulator* createInstance(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid,
                                                  CDeviceSimulator* device)
        {
            return new T(slot, type, set, valid, device);
        }
    };

    static std::map<ESubBoardID, Creator>& getConstructorMap();
    static std::map<ESubBoardID, EBoardSET>& getBoardIdBindBoardSetMap();
    static std::map<EDeviceID, std::map<ESubBoardID, Creator>>& getConstructorMap1();
    static std::map<EDeviceID, std::map<ESubBoardID, EBoardSET>>& getBoardIdBindBoardSetMap1();

    // A new board from the general registry, or null (nothing logged). The
    // registered set wins over `set`. The caller owns the board.
    static CSubBoardSimulator* createSubBoardObj(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid,
                                                 CDeviceSimulator* device);
    // A new board from the registry of product `id`, or null after an error log.
    static CSubBoardSimulator* createSubBoardObj(const EDeviceID& id, uint16_t slot, ESubBoardID type, EBoardSET set,
                                                 uint8_t valid, CDeviceSimulator* device);

    static void registerBoard(ESubBoardID type, EBoardSET set, Creator creator);
    static void registerBoard(EDeviceID id, ESubBoardID type, EBoardSET set, Creator creator);

private:
    CSubBoardFactory() = default;
};
