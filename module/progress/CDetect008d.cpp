/*
 * Describes one quick file to the host in 39 bytes: the query's type and feature make a
 * CQuickFile, whose path is then looked up in the shared registry for its use and CRC outcome.
 * Type and feature are echoed even when the file is not valid.
 */
#include "module/progress/CDetect008d.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CDetect008d> s_registerDetect008d("CDetect008d");

constexpr uint32_t kMagic = 0xABABABAB;
constexpr std::size_t kTypeOffset = 18;
constexpr std::size_t kFeatureOffset = 19;
}  // namespace

CDetect008d::CDetect008d(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

CQuickFile CDetect008d::getQuickFile()
{
    // Stays all zero, with type 0, when there is no query data, so a file object is built in
    // either case.
    tagUQuickFileFeature feature{};
    uint8_t type = 0;
    if (const SDetect* query = getDetectData()) {
        type = query->u8(kTypeOffset);
        for (std::size_t i = 0; i < feature.size(); ++i) {
            feature[i] = query->u8(kFeatureOffset + i);
        }
    }
    return CQuickFile(static_cast<EQuickFileType>(type), feature);
}

uint32_t CDetect008d::doDetect()
{
    if (safeGetCastData(0, kLength) == nullptr) {
        return 0;
    }
    const CQuickFile file = getQuickFile();
    putU32(0, kMagic);
    putU16(4, kAnswerId);
    putU16(6, kLength);
    putU8(8, file.getType());
    putBytes(9, file.getFeature().data(), file.getFeature().size());
    if (!file.getFileValid()) {
        return kLength;
    }
    const std::string& path = file.getFilePath();
    const std::shared_ptr<CQuickFileOp> registry = CQuickFileOp::getInstance();
    putU8(32, 1);
    const uint8_t use = registry->getFileOpInfo(path);
    // The registry's values are turned into the answer's own codes, with 0 for a use that is
    // neither shared nor exclusive.
    putU8(33, use == QuickFileOp_Shared ? 1 : use == QuickFileOp_Exclusive ? 2 : 0);
    const uint8_t crc = registry->getFileCrcInfo(path);
    putU8(34, crc == QuickFileCrc_Matched ? 3 : crc == QuickFileCrc_Mismatched ? 1 : 0);
    putU32(35, static_cast<uint32_t>(file.getFileSize()));
    return kLength;
}
