/*
 * Builds the 0x06b9 answer, a chain of variable-length blocks for background pictures of one
 * screen. A block is a first part, the name, the folder with its length, length-prefixed thumbnail
 * file names and a last part. doDetect takes the screen and ids from the virtual
 * getOutputGroupsImageInfo, which reads the request for a query or the values set by
 * setBkgParamIds for a push. It lays the pieces down at one running offset and fills in block
 * length, count and total length afterwards.
 */
#include "module/og/backgroundImage/CDetect06b9.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <typeinfo>

namespace {
CObjectFactory::Register1<CUpload06b9> s_registerUpload06b9("CUpload06b9");
CObjectFactory::Register1<CDetect06b9> s_registerDetect06b9("CDetect06b9");

// The first part holds the block length in bytes 0 to 3, the screen id in 4, the picture id in 5
// and the name length in 6 to 9.
constexpr uint32_t kFirstPart = 10;
constexpr uint32_t kLastPart = 64;

// Gives the order FUL, TIL, PRO, which sorting by name alone would not: there PRO comes before
// TIL. Other names share rank 0 with FUL, so isThumbnail still has to filter them out.
int thumbnailRank(const std::string& name)
{
    const std::string prefix = name.substr(0, 3);
    if (prefix == "TIL") {
        return 1;
    }
    if (prefix == "PRO") {
        return 2;
    }
    return 0;
}

bool isThumbnail(const std::string& name)
{
    const std::string prefix = name.substr(0, 3);
    return prefix == "FUL" || prefix == "TIL" || prefix == "PRO";
}
}  // namespace

CDetect06b9::CDetect06b9(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

std::shared_ptr<COutputGroup> CDetect06b9::getOutputGroupsImageInfo(std::vector<uint8_t>& ids)
{
    const SDetect* request = getDetectData();
    if (request == nullptr) {
        return nullptr;
    }
    std::size_t count = request->u16(22);
    // A request for 120 ids is logged and answered for its first 90.
    if (count > kMaxIds) {
        spdlog::error("CDetect06b9::getOutputGroupsImageInfo detect imagecnt error {}", count);
        count = kMaxIds;
    }
    for (std::size_t i = 0; i < count; ++i) {
        ids.push_back(static_cast<uint8_t>(request->u16(24 + 2 * i) & 0xFF));
    }
    return ScreenCommand::liveScreen(SScreenGroupId(request->u8(18)));
}

uint32_t CDetect06b9::doDetect()
{
    spdlog::info("CDetect06b9::doDetect {}", typeid(*this).name());
    if (!writeHead(kAnswerId, 0)) {
        return 0;
    }
    putU32(8, 0);
    std::vector<uint8_t> ids;
    const std::shared_ptr<COutputGroup> screen = getOutputGroupsImageInfo(ids);
    // Unlike 0x003c, which answers a missing screen with an empty list, this returns length 0.
    if (screen == nullptr) {
        return 0;
    }
    const uint8_t screenId = screen->getOutputGroupIdx().getValue();
    const COutputGroupBackgroundImage& model = *screen->getImage();
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    // Each piece is placed only when it fits; a block that is cut keeps a length that counts what
    // was placed, and only whole blocks are counted.
    const auto place = [this, &o](const void* bytes, std::size_t size, const char* what) {
        uint8_t* at = safeGetCastData(o, size);
        if (at == nullptr) {
            spdlog::error("safeGetCastData_OffsetIncrement T Name {} this name{} offset{} maxLen{}", what,
                          typeid(*this).name(), o, getCapacity());
            return false;
        }
        if (size != 0) {
            std::memcpy(at, bytes, size);
        }
        o += size;
        return true;
    };
    // Splits the value by shifts, so the bytes come out lowest first whatever the processor's byte
    // order: 300 becomes 2C 01 00 00.
    const auto le32 = [](uint32_t value) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    };
    bool full = false;
    for (const uint8_t id : ids) {
        // The count field is one byte, so the list stops at 255 blocks.
        if (full || count == UINT8_MAX) {
            break;
        }
        putU8(15, screenId);
        tagSOGImageInfo image;
        if (!model.getImageInfoById(id, image)) {
            continue;
        }
        // Remembered because the length at this offset stays zero until closeBlock writes it, once
        // the size of the pieces is known.
        const std::size_t blockStart = o;
        // In a whole block the length leaves out its own four bytes. A 5-byte name, a 12-byte
        // folder and one 7-byte file name give 10 + 5 + 12 + 11 + 64 = 102, while 106 bytes are
        // placed; the uncounted four are made up by the folder's length field.
        uint32_t blockLength = kFirstPart;
        std::array<uint8_t, kFirstPart> first{};
        const auto nameLength = le32(static_cast<uint32_t>(image.name.size()));
        first[4] = screenId;
        first[5] = id;
        std::copy(nameLength.begin(), nameLength.end(), first.begin() + 6);
        if (!place(first.data(), first.size(), "N11CDetect06b914SSubBlockData1E")) {
            break;
        }
        const auto closeBlock = [&] { putU32(blockStart, blockLength); };
        if (!place(image.name.data(), image.name.size(), "CDetect06b9 pImagNameStr is nullptr")) {
            closeBlock();
            break;
        }
        blockLength += static_cast<uint32_t>(image.name.size());
        spdlog::info("tarvik CDetect06b9 image nameLen:{}, name:{}", image.name.size(), image.name);
        const std::string folder = CBackgroundImageAnswerIds::thumbnailFolder(screenId, id);
        const auto folderLength = le32(static_cast<uint32_t>(folder.size()));
        if (!place(folderLength.data(), folderLength.size(), "j") ||
            !place(folder.data(), folder.size(), "CDetect06b9 pThumbnailFolderStr is nullptr")) {
            closeBlock();
            break;
        }
        blockLength += static_cast<uint32_t>(folder.size());
        spdlog::info("tarvik CDetect06b9 thumbnailPath nameLen:{}, name:{}", folder.size(), folder);
        spdlog::info("tarvik CDetect06b9() {} {}", typeid(*this).name(), folder);
        std::vector<std::string> files = CBackgroundImageAnswerIds::filesOf(folder);
        // The sort must be stable: filesOf returns the files by name, and that order has to
        // survive within each rank.
        std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return thumbnailRank(a) < thumbnailRank(b);
        });
        for (const std::string& file : files) {
            if (file.size() < 3) {
                break;
            }
            if (!isThumbnail(file)) {
                continue;
            }
            const auto length = le32(static_cast<uint32_t>(file.size()));
            // The length can fit where the name after it does not. Going back to this offset drops
            // the lone length, so the last part follows directly after the last whole entry.
            const std::size_t entryStart = o;
            if (!place(length.data(), length.size(), "j") ||
                !place(file.data(), file.size(), "CDetect06b9 pDrawThumbnailFileNameStr is nullptr")) {
                // A thumbnail that does not fit ends the list; the block still closes when it can.
                o = entryStart;
                break;
            }
            blockLength += static_cast<uint32_t>(4 + file.size());
            spdlog::info("CDetect06b9 DrawThumbnailFile nameLen:{}, name:{}", file.size(), file);
        }
        std::array<uint8_t, kLastPart> last{};
        // The last part also starts with its own length, again without the length field: 64 - 4 =
        // 60.
        last[0] = kLastPart - 4;
        last[10] = CBackgroundImageAnswerIds::shownFlag(*screen, id);
        last[11] = image.mode;
        if (!place(last.data(), last.size(), "N11CDetect06b914SSubBlockData2E")) {
            closeBlock();
            full = true;
            break;
        }
        blockLength += kLastPart;
        closeBlock();
        spdlog::info("tarvik CDetect06b9::doDetect() mode {}", image.mode);
        ++count;
    }
    putU8(12, count);
    // Written last, as the total covers every piece placed after the head.
    putU16(6, static_cast<uint16_t>(o));
    spdlog::info("CDetect06b9::doDetect() vecId size {}", ids.size());
    return static_cast<uint32_t>(o);
}
