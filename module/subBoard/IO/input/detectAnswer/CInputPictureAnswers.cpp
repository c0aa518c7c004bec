/*
 * Builds the binary answers that report picture settings per input port: clips, EDID, brightness
 * and colour, balance. Every doDetect() follows one path: begin() lays down the header,
 * chooseCards() turns the requested boards into cards and ports, reserve() claims and zeroes room
 * before values go to fixed offsets, and end() enters the final length and count. Four answers
 * share this path in fixedRecords() and supply only a lambda that fills one record. The two that
 * list the clips after clip 0 run their own loops, because their port blocks vary in size. Bytes
 * that no writer touches stay zero.
 */
#include "module/subBoard/IO/input/detectAnswer/CInputPictureAnswers.h"

#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/detectAnswer/SInputAnswerBlock.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/input/videoSource/CVideoSourceClip.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {
using Block = SInputAnswerBlock;
using WriteRecord = std::function<void(std::size_t offset, const CInputBoardSimulator&, CInputPortSimulator&)>;

// One fixed-size record per port. The room for a card's records is checked once per card: the
// answer ends at the first card whose records do not all fit.
uint32_t fixedRecords(CAbsDetect& answer, const std::list<SBoard>& keys, uint16_t answerId, uint32_t recordLength,
                      const char* typeName, const WriteRecord& write)
{
    // Nothing can be reported without the header, so a buffer with less than 32 bytes of room
    // yields length 0.
    if (!Block::begin(answer, answerId, recordLength)) {
        return 0;
    }
    // The offset is the first free byte and count the number of records before it, so the loop may
    // stop after any card. Two ports with 20-byte records end at 32 + 2 * 20 = 72.
    std::size_t offset = Block::kHeaderLength;
    std::size_t count = 0;
    for (const Block::SCardPorts& entry : Block::chooseCards(keys)) {
        if (!Block::reserve(answer, offset, recordLength * entry.ports.size(), typeName)) {
            break;
        }
        for (CInputPortSimulator* port : entry.ports) {
            // The identity takes bytes 0 to 5 of the record, so the writers start at byte 6.
            Block::putPortIdentity(answer, offset, *entry.card, *port);
            write(offset, *entry.card, *port);
            offset += recordLength;
            ++count;
        }
    }
    return Block::end(answer, offset, count);
}

// The clip's rectangle as the answers carry it: the low 16 bits of each value.
void putClipRect(CAbsDetect& answer, std::size_t offset, const SVibVideoMultiClip& clip)
{
    // Fills eight bytes, which the caller must have reserved. A value of 65540 goes out as 4, and
    // -1 as 65535.
    answer.putU16(offset, static_cast<uint16_t>(clip.x));
    answer.putU16(offset + 2, static_cast<uint16_t>(clip.y));
    answer.putU16(offset + 4, static_cast<uint16_t>(clip.width));
    answer.putU16(offset + 6, static_cast<uint16_t>(clip.height));
}

// Dereferences the video source unchecked, which holds because chooseCards() passes on only ports
// that have one. A source without a clip object gives an empty list, so callers test for that
// before touching clip 0.
std::vector<SVibVideoMultiClip> clipsOf(const CInputPortSimulator& port)
{
    const CVideoSourceClip* clips = port.getVideoSource()->getClipObj();
    return clips != nullptr ? clips->GetVideoMultiClips() : std::vector<SVibVideoMultiClip>{};
}

// The clips after clip 0 that a port block lists: its count is one byte, so the records end where
// the count is full and the host reads exactly the records it was told of.
std::size_t listedClips(const std::vector<SVibVideoMultiClip>& clips)
{
    constexpr std::size_t kMostListed = 0xFF;
    // The list must not be empty: size() is unsigned, so 0 - 1 would wrap and the result would be
    // 255. One clip gives 0, five give 4 and 300 give 255.
    return std::min(clips.size() - 1, kMostListed);
}
}  // namespace

// ---- 0x0003

CDetect0003::CDetect0003(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0003::doDetect()
{
    return fixedRecords(*this, getInputBoards(), kAnswerId, kRecordLength, "tagSAnsVibVideoClipSubBlock",
                        [this](std::size_t at, const CInputBoardSimulator&, CInputPortSimulator& port) {
                            const std::vector<SVibVideoMultiClip> clips = clipsOf(port);
                            // A port without clips keeps its record, with the identity and zeros,
                            // so the count still matches the ports. The 0x000c and 0x0027 answers
                            // leave such a port out.
                            if (clips.empty()) {
                                return;
                            }
                            // The rectangle takes bytes 7 to 14 and so starts at an odd offset; a
                            // struct with ordinary alignment would not match this record. Bytes 15
                            // to 19 stay zero.
                            putU8(at + 6, clips.front().enable);
                            putClipRect(*this, at + 7, clips.front());
                        });
}

// ---- 0x0004

CDetect0004::CDetect0004(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0004::doDetect()
{
    return fixedRecords(*this, getInputBoards(), kAnswerId, kRecordLength, "tagSAnsVibVideoEDIDSubBlock",
                        [this](std::size_t at, const CInputBoardSimulator& card, CInputPortSimulator& port) {
                            // One copy is taken, so the logged size and the record come from the
                            // same EDID.
                            const tagSVibVideoEDID edid = port.getVideoSource()->getVideoEDID();
                            spdlog::info("CDetect0004::doDetect slot{} board{} w{} h{}", card.GetSlot(),
                                         static_cast<int>(card.GetBoardType()), edid.width, edid.height);
                            putU16(at + 6, edid.freq);
                            putU16(at + 8, edid.width);
                            putU16(at + 10, edid.height);
                            putU16(at + 12, edid.flag);
                            // Bytes 14 and 15 stay zero. From byte 16 the record has 272 - 16 =
                            // 256 bytes left for the data; a larger array would run past the
                            // reserved room.
                            putBytes(at + 16, edid.data, sizeof(edid.data));
                        });
}

// ---- 0x0007

CDetect0007::CDetect0007(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0007::doDetect()
{
    return fixedRecords(*this, getInputBoards(), kAnswerId, kRecordLength, "tagSAnsVibVideoBrightColorSubBlock",
                        [this](std::size_t at, const CInputBoardSimulator& card, CInputPortSimulator& port) {
                            const CVideoSource& source = *port.getVideoSource();
                            const uint16_t bright = source.getVideoBright();
                            const tagSVibVideoColorTemp temp = source.getVideoColorTemp();
                            const tagSVibVideoColorAdjust adjust = source.getVideoColorAdjust();
                            spdlog::info("CDetect0007::doDetect slot:{} videoIdx:{} bright{}", card.GetSlot(),
                                         port.GetPortIdxToBoard(), bright);
                            putU16(at + 6, bright);
                            // The one-byte flag puts the 16-bit values after it on odd offsets, 9
                            // to 16.
                            putU8(at + 8, temp.flag);
                            putU16(at + 9, temp.colorTemp);
                            putU16(at + 11, temp.r);
                            putU16(at + 13, temp.g);
                            putU16(at + 15, temp.b);
                            // Bytes 17 to 20 before the adjustment and 29 to 31 after it stay
                            // zero. The casts keep the bit pattern of a negative value: -5 goes
                            // out as 0xFFFB.
                            putU16(at + 21, static_cast<uint16_t>(adjust.hue));
                            putU16(at + 23, adjust.saturation);
                            putU16(at + 25, static_cast<uint16_t>(adjust.brightCompensation));
                            putU16(at + 27, adjust.contrast);
                        });
}

// ---- 0x0008

CDetect0008::CDetect0008(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0008::doDetect()
{
    return fixedRecords(*this, getInputBoards(), kAnswerId, kRecordLength, "tagSAnsVibVideoBalanceSubBlock",
                        [this](std::size_t at, const CInputBoardSimulator&, CInputPortSimulator& port) {
                            const tagSVibVideoBalance balance = port.getVideoSource()->getVideoBlance();
                            // Three single bytes follow the identity; bytes 9 to 11 stay zero.
                            putU8(at + 6, balance.bst);
                            putU8(at + 7, balance.de);
                            putU8(at + 8, balance.cov);
                        });
}

// ---- 0x000c

CDetect000c::CDetect000c(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

// Room is claimed per port, for the head and all its listed clips at once. A port block is
// therefore whole or absent, and its count byte can be written before the clips.
uint32_t CDetect000c::doDetect()
{
    const std::list<SBoard> keys = getInputBoards();
    // The header names the size of one clip record, not of a port block, whose length depends on
    // its clips.
    if (!Block::begin(*this, kAnswerId, kClipLength)) {
        return 0;
    }
    std::size_t offset = Block::kHeaderLength;
    std::size_t count = 0;
    for (const Block::SCardPorts& entry : Block::chooseCards(keys)) {
        for (CInputPortSimulator* port : entry.ports) {
            const std::vector<SVibVideoMultiClip> clips = clipsOf(*port);
            // Skipped before reserving, so the port takes no bytes and is not counted. A port with
            // only clip 0 does get a head, with a count of 0.
            if (clips.empty()) {
                continue;
            }
            const std::size_t further = listedClips(clips);
            // Three further clips need 10 + 3 * 44 = 142 bytes.
            if (!Block::reserve(*this, offset, kPortHeadLength + kClipLength * further,
                                "tagSAnsVibVideoMultiClipSubBlock")) {
                // Leaves only this card's ports; the next card is tried at the same offset, where
                // a smaller block may still fit.
                break;
            }
            Block::putPortIdentity(*this, offset, *entry.card, *port);
            putU8(offset + 6, static_cast<uint8_t>(further));
            std::size_t at = offset + kPortHeadLength;
            for (std::size_t i = 1; i <= further; ++i) {
                const SVibVideoMultiClip& clip = clips[i];
                spdlog::info("tarvik detect0c pAnsVideoMultiClipData->x id{} bClip{} {} {} {} {}", clip.id, clip.enable,
                             clip.x, clip.y, clip.width, clip.height);
                // The name field spans bytes 1 to 32 and has no terminating zero when the name
                // fills it. The rectangle ends at byte 41, leaving two zero bytes.
                putU8(at, static_cast<uint8_t>(clip.id));
                Block::putFixedText(*this, at + 1, clip.name, kNameLength);
                putU8(at + 33, clip.enable);
                putClipRect(*this, at + 34, clip);
                at += kClipLength;
            }
            offset = at;
            ++count;
        }
    }
    return Block::end(*this, offset, count);
}

// ---- 0x0027

CDetect0027::CDetect0027(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

// Fills each port head last, since its length and clip count are known only once the clip loop has
// ended, which a full buffer can bring about early. Each length field counts the bytes that follow
// it, hence the - 4 in the sums.
uint32_t CDetect0027::doDetect()
{
    spdlog::info("CDetect0027 ------{}", getClassName());
    const std::list<SBoard> keys = getInputBoards();
    // Names are written whole, so no single record size applies and the header carries 0.
    if (!Block::begin(*this, kAnswerId, 0)) {
        return 0;
    }
    const std::vector<Block::SCardPorts> cards = Block::chooseCards(keys);
    spdlog::info("CDetect0027 inputBoards.size():{}", cards.size());
    std::size_t offset = Block::kHeaderLength;
    std::size_t count = 0;
    for (const Block::SCardPorts& entry : cards) {
        for (CInputPortSimulator* port : entry.ports) {
            const std::vector<SVibVideoMultiClip> clips = clipsOf(*port);
            if (clips.empty()) {
                continue;
            }
            // A port needs only its two heads, 10 + 8 = 18 bytes, to appear; its clips claim their
            // room one by one below.
            if (!Block::reserve(*this, offset, kPortHeadLength + kListHeadLength,
                                "tagSAnsVibVideoMultiClipTailorHead")) {
                break;
            }
            const std::size_t portAt = offset;
            std::size_t at = offset + kPortHeadLength + kListHeadLength;
            std::size_t written = 0;
            const std::size_t further = listedClips(clips);
            for (std::size_t i = 1; i <= further; ++i) {
                const SVibVideoMultiClip& clip = clips[i];
                const std::size_t nameLength = clip.name.size();
                spdlog::info("CDetect0027  tailor nameLen:{}, nameStr:{}", nameLength, clip.name);
                // A clip record goes in whole or not at all: the lengths and the clip count then
                // describe exactly the bytes that follow.
                if (!Block::reserve(*this, at, kClipHeadLength, "tagSAnsVibVideoMultiClipTailorData")) {
                    break;
                }
                if (!Block::reserve(*this, at + kClipHeadLength, nameLength, "tagSAnsVibVideoMultiClipTailorName")) {
                    spdlog::error("CDetect0027 pTailorName is nullptr");
                    break;
                }
                if (!Block::reserve(*this, at + kClipHeadLength + nameLength, kClipTailLength,
                                    "tagSAnsVibVideoMultiClipTailorTail")) {
                    break;
                }
                spdlog::info("tarvik CDetect0027 x:{}, y:{} w:{} h:{}", clip.x, clip.y, clip.width, clip.height);
                // A four-byte name gives 9 + 16 - 4 + 4 = 25 here, and the whole record takes 29
                // bytes.
                putU32(at, static_cast<uint32_t>(kClipHeadLength + kClipTailLength - 4 + nameLength));
                putU8(at + 4, static_cast<uint8_t>(clip.id));
                putU32(at + 5, static_cast<uint32_t>(nameLength));
                Block::putFixedText(*this, at + kClipHeadLength, clip.name, nameLength);
                const std::size_t tail = at + kClipHeadLength + nameLength;
                // Counts the enable byte, the eight rectangle bytes and three zero bytes.
                putU32(tail, 12);
                putU8(tail + 4, clip.enable);
                putClipRect(*this, tail + 5, clip);
                at = tail + kClipTailLength;
                ++written;
            }
            // One clip with a four-byte name makes the block 18 + 29 = 47 bytes long, so 43 is
            // written; without any clip it is 14.
            putU32(portAt, static_cast<uint32_t>(at - portAt - 4));
            // The same layout as putPortIdentity(), moved four bytes on by the length field; byte
            // 7 stays zero.
            putU16(portAt + 4, entry.card->GetSlot());
            putU8(portAt + 6, static_cast<uint8_t>(entry.card->GetBoardType()));
            putU8(portAt + 8, static_cast<uint8_t>(port->GetPortType()));
            putU8(portAt + 9, port->GetPortIdxToBoard());
            // The 4 covers the count byte and three zero bytes. The count is that of the clips
            // written, as the list may have ended early.
            putU32(portAt + kPortHeadLength, 4);
            putU8(portAt + kPortHeadLength + 4, static_cast<uint8_t>(written));
            offset = at;
            ++count;
        }
    }
    return Block::end(*this, offset, count);
}
