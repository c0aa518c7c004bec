/*
 * Builds the 0x006E answer by walking boards, then their chips, then the firmware status entries
 * of each chip, and appending a 32-byte record per entry behind a 32-byte header. A chip with
 * several entries therefore gives several records, and a chip with none gives none. The record
 * count, the state of the upgrade file and the total length are written last, once the walk has
 * ended. The walk stops early when the one-byte count or the answer buffer is full.
 */
#include "module/base/upgrade/detectAnswer/CDetect006e.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CChipSimulator.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/base/upgrade/CFwFileUnpack.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/base/upgrade/tagSFirmwarePack.h"

#include <spdlog/spdlog.h>

namespace {
CObjectFactory::Register1<CDetect006e> s_registerDetect("CDetect006e");
CObjectFactory::Register1<CUpload006e> s_registerUpload("CUpload006e");
}  // namespace

CDetect006e::CDetect006e(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect006e::doDetect()
{
    spdlog::info("CArmToHostAnswer::detect6e");
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
    if (hub == nullptr || safeGetCastData(0, kHeaderLength) == nullptr) {
        return 0;
    }
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    putU32(8, kRecordLength);
    uint32_t length = kHeaderLength;
    uint32_t count = 0;
    bool full = false;
    for (CSubBoardSimulator* board : device->getSubBoardSimulators<CSubBoardSimulator*>(1)) {
        for (const auto& [key, chip] : board->getChipSimluators()) {
            // A copy: the FPGA frame thread rewrites the record while this answer is built.
            const std::optional<tagSEachFpgaVersion> version = chipVersionCopy(*board, key.allChipIdx, false);
            // Without a version record there is no same-type index or status byte to report, so
            // the chip is left out with all its entries.
            if (!version) {
                continue;
            }
            for (const auto& [status, pack] : chip->GetFirmwareStatus()) {
                if (count == 0xFF || safeGetCastData(length, kRecordLength) == nullptr) {
                    // A break leaves only the innermost loop. The flag carries the stop through
                    // the chip loop and the board loop, which test it in turn.
                    full = true;
                    break;
                }
                // An entry may have no block. It still takes a record and counts, but only the
                // status byte and the unpack status are written for it.
                if (pack != nullptr) {
                    const FirmwareDataHeader& header = pack->header;
                    putU8(length, static_cast<uint8_t>(board->GetBoardType()));
                    // The block header has its own chip-type coding; the answer carries the
                    // translated type.
                    putU8(length + 1, static_cast<uint8_t>(CFwFileUnpack::chipTypeParse(header.chipType)));
                    putU8(length + 2, version->sameTypeChipIdx);
                    // The header holds 16-bit version numbers, and the record has one byte for
                    // each, so only the low bytes are sent.
                    putU8(length + 3, static_cast<uint8_t>(header.versionMajor));
                    putU8(length + 4, static_cast<uint8_t>(header.versionMinor));
                    putU16(length + 5, header.svn);
                    putU16(length + 8, board->GetSlot());
                    // The board type named by the block itself, whereas byte 0 of the record holds
                    // the type of the board the chip sits on.
                    putU8(length + 20, static_cast<uint8_t>(header.boardType));
                    spdlog::info("tarvik ChipInfoFromFile->slot {} ChipInfoFromFile->board{} chipIdx{} svnNumer{}",
                                 board->GetSlot(), static_cast<int>(board->GetBoardType()), version->sameTypeChipIdx,
                                 header.svn);
                }
                // Byte 23 of the chip's version record: the first of its five status bytes.
                putU8(length + 7, version->bytes5[0]);
                putU16(length + 10, static_cast<uint16_t>(status));
                spdlog::info("tarvik detect6e slot{} board{} chipIdx{} sChipUnpackStatus{}", board->GetSlot(),
                             static_cast<int>(board->GetBoardType()), version->sameTypeChipIdx,
                             static_cast<int>(status));
                ++count;
                length += kRecordLength;
            }
            if (full) {
                break;
            }
        }
        if (full) {
            break;
        }
    }
    const CUpgradeFileProcess& selection = hub->getUpgradeFileProcess();
    // The state stays 1 while the flag is clear, whether or not a file exists. With the flag set
    // it is 0 when the upgrade file exists and 2 when it does not.
    uint8_t fileState = 1;
    if (selection.getUDiskExitFlag()) {
        fileState = selection.getUpgradeFileExist() != 0 ? 0 : 2;
    }
    putU8(12, static_cast<uint8_t>(count));
    putU8(13, fileState);
    putU8(14, selection.GetCopyFinishFlag());
    putU8(15, selection.getUnPackStatus());
    // The largest answer is 32 + 255 * 32 = 8192 bytes, so the length fits its 16-bit field.
    putU16(6, static_cast<uint16_t>(length));
    return length;
}
