#pragma once

#include "core/interface/ESubBoardID.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

struct SFrameWrapper;
class CInputBoardIPx2Simulator;

// Builds every frame the main board sends to the IP input cards: FPGA frames of command 0x07,
// sub-command 0x01, each carrying one packet of a message of the card's own protocol (message
// header at frame bytes 24-48, data from 49). The builders keep no state; the plain ones send,
// the _ex twins return the frames in order. A slot of kAll means every IP card.
class CArmToFpgaIPCFrame {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    using Bytes = std::vector<uint8_t>;

    static constexpr uint16_t kAll = 0xFFFF;
    static constexpr uint8_t kCommand = 0x07;
    static constexpr uint8_t kSubCommand = 0x01;
    static constexpr uint8_t kChipIdx = 3;
    static constexpr std::size_t kDataOffset = 49;

    // Message types.
    static constexpr uint8_t kNetwork = 1;
    static constexpr uint8_t kVerifyList = 2;
    static constexpr uint8_t kAddCameras = 3;
    static constexpr uint8_t kDeleteCameras = 4;
    static constexpr uint8_t kRequestVerify = 5;
    static constexpr uint8_t kStartSearch = 6;
    static constexpr uint8_t kRequestSearch = 7;
    static constexpr uint8_t kWindows = 8;
    static constexpr uint8_t kRequestStatus = 9;

    // Entries per packet of the list messages.
    static constexpr std::size_t kCamerasPerPacket = 10;
    static constexpr std::size_t kIdsPerPacket = 512;
    static constexpr std::size_t kWindowsPerPacket = 64;
    static constexpr std::size_t kUrlField = 128;

    static void setIpBoardNetwork(uint16_t slot, ESubBoardID boardType, uint8_t value);
    static FrameList setIpBoardNetwork_ex(uint16_t slot, ESubBoardID boardType, uint8_t value);
    static void setIpcAddIpcManually(uint16_t slot, ESubBoardID boardType, uint8_t value, uint16_t count,
                                     const std::vector<uint16_t>& ids);
    static FrameList setIpcAddIpcManually_ex(uint16_t slot, ESubBoardID boardType, uint8_t value, uint16_t count,
                                             const std::vector<uint16_t>& ids);
    // Count kAll deletes every camera (the ids are not read).
    static void setIpcDeleteIpc(uint16_t slot, ESubBoardID boardType, uint8_t value, uint16_t count,
                                const std::vector<uint16_t>& ids = {});
    static FrameList setIpcDeleteIpc_ex(uint16_t slot, ESubBoardID boardType, uint8_t value, uint16_t count,
                                        const std::vector<uint16_t>& ids = {});
    static void setIpcLauchOnvifScan(uint16_t slot, ESubBoardID boardType, uint8_t value);
    static void setIpcAddScanIpc(uint16_t slot, ESubBoardID boardType, uint8_t value);
    static void detectIpBoardSearchInfo(uint16_t slot, ESubBoardID boardType, uint8_t value);
    static void detectIpBoardVerifyInfo(uint16_t slot, ESubBoardID boardType, uint8_t value);
    static void detectIpBoardIpcStatusInfo(uint16_t slot, ESubBoardID boardType, uint8_t value);
    static void setIpcLayerInfos(uint16_t slot, ESubBoardID boardType, uint8_t value);
    static FrameList setIpcLayerInfos_ex(uint16_t slot, ESubBoardID boardType, uint8_t value);
    // Delete-all, then the whole camera list, as one composite group.
    static void setIpcListInfo(uint16_t slot, ESubBoardID boardType, uint8_t value);

    // ---- The frames themselves (whole FPGA frames), for the builders and the tests.
    struct STarget {
        uint16_t slot = 0;
        ESubBoardID boardType = Board_Invalid;
    };
    // The packets of one list message: `head` goes in front of the first packet's entries.
    static std::vector<Bytes> listMessage(const STarget& to, uint8_t type, const Bytes& head,
                                          const std::vector<Bytes>& entries, std::size_t perPacket);
    static Bytes singleMessage(const STarget& to, uint8_t type, const Bytes& data);
    static Bytes networkData(CInputBoardIPx2Simulator& card);
    // The window entries of a card (camera id, x, width, y, height).
    static std::vector<Bytes> windowEntries(CInputBoardIPx2Simulator& card);

private:
    enum class ESend { now, collect };
    static FrameList emit(const std::vector<Bytes>& frames, const std::string& name, ESend mode);
    // The one target of the messages that go to a slot (or to every card at once).
    static bool messageTarget(uint16_t slot, ESubBoardID boardType, STarget& to);
    static std::vector<CInputBoardIPx2Simulator*> ipCards(uint16_t slot, ESubBoardID boardType, bool anyType);
    static FrameList request(uint16_t slot, ESubBoardID boardType, uint8_t type, const char* name, ESend mode);
    static FrameList addCameras(uint16_t slot, ESubBoardID boardType, uint16_t count, const std::vector<uint16_t>& ids,
                                ESend mode);
    static FrameList deleteCameras(uint16_t slot, ESubBoardID boardType, uint16_t count,
                                   const std::vector<uint16_t>& ids, ESend mode, const char* name);
    static FrameList network(uint16_t slot, ESubBoardID boardType, ESend mode);
    static FrameList windows(uint16_t slot, ESubBoardID boardType, ESend mode, const char* name);
};
