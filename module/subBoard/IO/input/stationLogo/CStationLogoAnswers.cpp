/*
 * Builds the binary answers that report the text or picture logo settings of input ports. Each
 * doDetect gets its cards from getInputBoards, has Block::chooseCards pair them with their ports,
 * and writes one item per port from a local copy of the settings. 0x0005 and 0x0006 share
 * fixedItems and differ in the writer they pass, while 0x0015 and 0x002a compute each item's
 * length from its texts. Room is reserved before an item is written, and the total length and
 * count are settled last, when it is known which items went in.
 */
#include "module/subBoard/IO/input/stationLogo/CStationLogoAnswers.h"

#include "core/interface/CObjectFactory.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/detectAnswer/SInputAnswerBlock.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/stationLogo/CUploadStation.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {

using Block = SInputAnswerBlock;

// Nothing below refers to these objects again: constructing them does the registration, so they
// must stay even though they look unused. CUploadStation is registered here too, although it is
// declared in another header.
CObjectFactory::Register1<CDetect0005> s_registerDetect0005("CDetect0005");
CObjectFactory::Register1<CUpload0005> s_registerUpload0005("CUpload0005");
CObjectFactory::Register1<CDetect0015> s_registerDetect0015("CDetect0015");
CObjectFactory::Register1<CUpload0015> s_registerUpload0015("CUpload0015");
CObjectFactory::Register1<CDetect0006> s_registerDetect0006("CDetect0006");
CObjectFactory::Register1<CUpload0006> s_registerUpload0006("CUpload0006");
CObjectFactory::Register1<CDetect002a> s_registerDetect002a("CDetect002a");
CObjectFactory::Register1<CUpload002a> s_registerUpload002a("CUpload002a");
CObjectFactory::Register1<CUploadStation> s_registerUploadStation("CUploadStation");

// Widths of the text fields in the fixed items. The offsets in the writers depend on them: in
// 0x0005 the font name runs from 32 to 96, where the font size starts, and the path from 354 to
// 610, the item's end.
constexpr std::size_t kFontNameField = 64;
constexpr std::size_t kTextField = 100;
constexpr std::size_t kPathField = 256;
constexpr uint8_t kFontSizeGivenDirectly = 0x02;

// With bit 0x02 of customDisplay set, the stored size goes out unchanged; otherwise it is
// multiplied by 100 and cut to 16 bits. A size of 48 is answered as 48 in the first case and 4800
// in the second.
uint16_t answeredFontSize(const tagSStationLogoTextParam& p)
{
    return (p.customDisplay & kFontSizeGivenDirectly) != 0 ? p.fontSize : static_cast<uint16_t>(p.fontSize * 100);
}

// Fills eight bytes, two single ones and three 16-bit values, so a colour written at 98 ends just
// before the next one at 106.
void putColor(CAbsDetect& answer, std::size_t at, const tagSStationLogoColor& color)
{
    answer.putU8(at, color.bitWidth);
    answer.putU8(at + 1, color.gray);
    answer.putU16(at + 2, color.r);
    answer.putU16(at + 4, color.g);
    answer.putU16(at + 6, color.b);
}

// The set index is written second, so byte 3 holds it whatever the shared identity call put there.
void putIdentity(CAbsDetect& answer, std::size_t at, CInputBoardSimulator& card, const CInputPortSimulator& port)
{
    Block::putPortIdentity(answer, at, card, port);
    answer.putU8(at + 3, card.getBoardSetIdx());
}

// Width and height go before the position; the four values take eight bytes.
void putRect(CAbsDetect& answer, std::size_t at, const tagSStationLogoDisplay& d)
{
    answer.putU16(at, d.w);
    answer.putU16(at + 2, d.h);
    answer.putU16(at + 4, d.x);
    answer.putU16(at + 6, d.y);
}

// Adds neither padding nor a terminator, so the caller must write the length in a field of its
// own. An empty text writes nothing and is told by its length of 0.
void putRaw(CAbsDetect& answer, std::size_t at, const std::string& text)
{
    if (!text.empty()) {
        answer.putBytes(at, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
}

// Reads the settings in one call, so the caller takes all fields of an item from the same local
// copy. The port must have a video source with a station, as neither pointer is checked here.
tagSStationLogoTextInfo textOf(const CInputPortSimulator& port)
{
    tagSStationLogoTextInfo info;
    port.getVideoSource()->getStation()->GetStationLogoInfo(info);
    return info;
}

tagSStationLogoPicInfo pictureOf(const CInputPortSimulator& port)
{
    tagSStationLogoPicInfo info;
    port.getVideoSource()->getStation()->GetStationLogoInfo(info);
    return info;
}

using WriteItem = void (*)(CAbsDetect&, std::size_t, CInputBoardSimulator&, const CInputPortSimulator&);

// Items of one size, checked per card: the answer ends at the first card whose items do not all fit.
uint32_t fixedItems(CAbsDetect& answer, const std::list<SBoard>& keys, uint16_t answerId, uint32_t itemLength,
                    WriteItem write)
{
    if (!Block::begin(answer, answerId, itemLength)) {
        return 0;
    }
    std::size_t offset = Block::kHeaderLength;
    std::size_t count = 0;
    for (const Block::SCardPorts& entry : Block::chooseCards(keys)) {
        // Room for all of a card's ports is claimed at once, so a card is never answered in part:
        // four ports of 0x0005 need 4 * 610 = 2440 bytes.
        if (!Block::reserve(answer, offset, itemLength * entry.ports.size(), "tagSStationLogoItem")) {
            break;
        }
        for (CInputPortSimulator* port : entry.ports) {
            putIdentity(answer, offset, *entry.card, *port);
            write(answer, offset, *entry.card, *port);
            offset += itemLength;
            ++count;
        }
    }
    return Block::end(answer, offset, count);
}

}  // namespace

// ---- 0x0005

CDetect0005::CDetect0005(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0005::doDetect()
{
    return fixedItems(*this, getInputBoards(), kAnswerId, kItemLength,
                      [](CAbsDetect& a, std::size_t at, CInputBoardSimulator&, const CInputPortSimulator& port) {
                          const tagSStationLogoTextInfo info = textOf(port);
                          const tagSStationLogoTextParam& p = info.textParam;
                          a.putU8(at + 10, info.isShow);
                          putRect(a, at + 11, info.display);
                          a.putU8(at + 27, p.fontEffect);
                          a.putU8(at + 28, p.align);
                          a.putU8(at + 29, p.stationLogo_Opacity);
                          a.putU8(at + 30, p.background_Opacity);
                          a.putU8(at + 31, p.customDisplay);
                          Block::putFixedText(a, at + 32, p.font, kFontNameField);
                          a.putU16(at + 96, answeredFontSize(p));
                          putColor(a, at + 98, p.fontColor);
                          putColor(a, at + 106, p.bgColor);
                          a.putU16(at + 124, p.characterSpacing);
                          Block::putFixedText(a, at + 126, p.textContent, kTextField);
                          Block::putFixedText(a, at + 354, info.thumbnailPathToWeb, kPathField);
                      });
}

// ---- 0x0006

CDetect0006::CDetect0006(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0006::doDetect()
{
    return fixedItems(*this, getInputBoards(), kAnswerId, kItemLength,
                      [](CAbsDetect& a, std::size_t at, CInputBoardSimulator&, const CInputPortSimulator& port) {
                          const tagSStationLogoPicInfo info = pictureOf(port);
                          a.putU8(at + 10, info.isShow);
                          putRect(a, at + 11, info.display);
                          // The single bytes start at 26 here but at 27 in 0x0005, so the two
                          // layouts cannot share offsets. The path ends at 92 + 256 = 348, and
                          // this writer leaves the last ten bytes of the 358 alone.
                          a.putU8(at + 26, info.isDefault);
                          a.putU8(at + 27, info.picOpacity);
                          Block::putFixedText(a, at + 28, info.fileName, kFontNameField);
                          Block::putFixedText(a, at + 92, info.thumbnailPathToWeb, kPathField);
                      });
}

// ---- 0x0015

CDetect0015::CDetect0015(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0015::doDetect()
{
    const std::list<SBoard> keys = getInputBoards();
    // The header is written by hand because its length and answer id differ from the ones the
    // other answers get from Block::begin.
    if (!Block::reserve(*this, 0, kHeaderLength, "tagSStationLogoTextHead")) {
        return 0;
    }
    putU32(0, Block::kMagic);
    putU16(4, kHeaderAnswerId);
    std::size_t offset = kHeaderLength;
    std::size_t count = 0;
    for (const Block::SCardPorts& entry : Block::chooseCards(keys)) {
        for (CInputPortSimulator* port : entry.ports) {
            const tagSStationLogoTextInfo info = textOf(*port);
            const tagSStationLogoTextParam& p = info.textParam;
            // The 4 is the length field in front of the path. A font name of 5 bytes, a text of 10
            // and a path of 20 give 40 + 5 + 162 + 10 + 4 + 20 = 241.
            const std::size_t itemLength = kFixedLength + p.font.size() + kTextBlockLength + p.textContent.size() + 4 +
                                           info.thumbnailPathToWeb.size();
            // An item goes in whole or not at all, so that the count and the length say what follows;
            // a later card's smaller items may still fit.
            if (!Block::reserve(*this, offset, itemLength, "tagSStationLogoTextItem")) {
                spdlog::error("CDetect0015 stationLogo item of {} bytes does not fit at {}", itemLength, offset);
                break;
            }
            const std::size_t at = offset;
            putU32(at, static_cast<uint32_t>(itemLength));
            putU16(at + 4, entry.card->GetSlot());
            putU8(at + 6, static_cast<uint8_t>(entry.card->GetBoardType()));
            putU8(at + 7, entry.card->getBoardSetIdx());
            putU8(at + 8, static_cast<uint8_t>(port->GetPortType()));
            putU8(at + 9, port->GetPortIdxToBoard());
            putU8(at + 14, info.isShow);
            putRect(*this, at + 15, info.display);
            putU8(at + 31, p.fontEffect);
            putU8(at + 32, p.align);
            putU8(at + 33, p.stationLogo_Opacity);
            putU8(at + 34, p.background_Opacity);
            putU8(at + 35, p.customDisplay);
            putU32(at + 36, static_cast<uint32_t>(p.font.size()));
            putRaw(*this, at + kFixedLength, p.font);
            // Everything from here on moves with the font name. With the 5-byte name above, the
            // block starts at 45, the path's length field at 217 and the path at 221, which ends
            // the item at 241.
            const std::size_t block = at + kFixedLength + p.font.size();
            putU16(block, answeredFontSize(p));
            putColor(*this, block + 2, p.fontColor);
            putColor(*this, block + 10, p.bgColor);
            putU16(block + 28, p.characterSpacing);
            putU32(block + 158, static_cast<uint32_t>(p.textContent.size()));
            putRaw(*this, block + kTextBlockLength, p.textContent);
            const std::size_t path = block + kTextBlockLength + p.textContent.size();
            putU32(path, static_cast<uint32_t>(info.thumbnailPathToWeb.size()));
            putRaw(*this, path + 4, info.thumbnailPathToWeb);
            offset += itemLength;
            ++count;
        }
    }
    // Filled in last, as both values depend on which items fitted. The length includes the header,
    // so an answer without items says 28 and 0.
    putU16(6, static_cast<uint16_t>(offset));
    putU16(8, static_cast<uint16_t>(count));
    return static_cast<uint32_t>(offset);
}

// ---- 0x002a

CDetect002a::CDetect002a(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect002a::doDetect()
{
    const std::list<SBoard> keys = getInputBoards();
    if (!Block::begin(*this, kAnswerId, 0)) {
        return 0;
    }
    std::size_t offset = Block::kHeaderLength;
    std::size_t count = 0;
    for (const Block::SCardPorts& entry : Block::chooseCards(keys)) {
        for (CInputPortSimulator* port : entry.ports) {
            const tagSStationLogoPicInfo info = pictureOf(*port);
            const std::size_t itemLength = kFixedLength + info.fileName.size() + info.thumbnailPathToWeb.size();
            // The length stored in the item is 4 less than the space it takes, so the reservation
            // and the step to the next item both add 4. A name of 8 bytes and a path of 20 store
            // 78 and use 82.
            if (!Block::reserve(*this, offset, itemLength + 4, "tagSStationLogoPicItem")) {
                spdlog::error("CDetect002a item of {} bytes does not fit at {}", itemLength + 4, offset);
                // Unlike 0x0015, this leaves both loops, so later cards are not tried; the items
                // already written are still closed with their length and count.
                return Block::end(*this, offset, count);
            }
            const std::size_t at = offset;
            putU32(at, static_cast<uint32_t>(itemLength));
            putU16(at + 4, entry.card->GetSlot());
            putU8(at + 6, static_cast<uint8_t>(entry.card->GetBoardType()));
            putU8(at + 7, entry.card->getBoardSetIdx());
            putU8(at + 8, static_cast<uint8_t>(port->GetPortType()));
            putU8(at + 9, port->GetPortIdxToBoard());
            putU32(at + 10, 32);
            putU8(at + 18, info.isShow);
            putRect(*this, at + 19, info.display);
            putU8(at + 34, info.isDefault);
            putU8(at + 35, info.picOpacity);
            putU32(at + 46, static_cast<uint32_t>(info.fileName.size()));
            putRaw(*this, at + kFixedLength, info.fileName);
            // The path's length field follows the name directly: with an 8-byte name it sits at 58
            // and the path starts at 62.
            const std::size_t path = at + kFixedLength + info.fileName.size();
            putU32(path, static_cast<uint32_t>(info.thumbnailPathToWeb.size()));
            putRaw(*this, path + 4, info.thumbnailPathToWeb);
            offset += itemLength + 4;
            ++count;
        }
    }
    return Block::end(*this, offset, count);
}
