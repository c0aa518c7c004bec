#pragma once

// What the source and clip commands share: the six-byte port address that opens their payloads,
// the look-up of card, port and source, name conversion, and the push, save and FPGA steps.

#include "core/interface/CBaseFrame.h"
#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CInputBoardSimulator;
class CInputPortSimulator;
class CVideoSource;
class COutputGroup;
class IBaseStoreParam;

namespace inputcmd {

using Bytes = std::vector<uint8_t>;

inline uint16_t le16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline uint32_t le32(const Bytes& b, std::size_t at)
{
    return le16(b, at) | (static_cast<uint32_t>(le16(b, at + 2)) << 16);
}

// Payload bytes 0-5: u16 slot, board type, board index and video type (both only logged), and the
// port's index on its card.
struct SVideoPortAddr {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t videoType = 0;
    uint8_t videoIdx = 0;

    static SVideoPortAddr read(const Bytes& payload);
    SBoard key() const { return SBoard{slot, static_cast<ESubBoardID>(boardType)}; }
};

// The address as the decode lines start it.
std::string addrText(const SVideoPortAddr& addr);

struct SSource {
    CInputBoardSimulator* card = nullptr;
    CInputPortSimulator* port = nullptr;
    CVideoSource* source = nullptr;
};

// CardStarting: the card was found but is still starting, whether or not it has the port yet; a
// change now would be lost when it loads its file (CCardStartGate), so nothing may change.
enum class ELookup { Found, NoDevice, NoCardOrPort, NoSource, CardStarting };

// The available input card of the slot and board type, its port of the index and that port's source.
ELookup findSource(const SVideoPortAddr& addr, SSource& found);

// The bytes of a fixed text field up to its first zero byte, at most `size` of them.
std::string fixedText(const Bytes& payload, std::size_t at, std::size_t size);

// A host's name in UTF-8, by the request's text flag. `failed` is a GBK text that did not convert:
// its bytes must not be stored raw (the parameter file would refuse them), nor over a name.
struct SName {
    std::string utf8;
    bool failed = false;
};
SName convertName(const CHostToArmBaseFrame& frame, const std::string& received);

// Appends one twin per class, each for the one card, in order.
template <typename... T>
void appendForCard(IDataToHost::PushList& list, const CHostToArmBaseFrame& frame, const SBoard& card)
{
    (
        [&] {
            auto push = frame.getSharedPtrUploadObj<T>();
            push->setSubBoards({card});
            list.push_back(push);
        }(),
        ...);
}

// The same twins pushed in one list.
template <typename... T>
void pushForCard(const CHostToArmBaseFrame& frame, const SBoard& card)
{
    IDataToHost::PushList list;
    appendForCard<T...>(list, frame, card);
    IDataToHost::pushSharedPtrToHost(list, UploadMethod_Active);
}

void save(const std::set<IBaseStoreParam*>& params, bool immediate);

// Adds the layer and input-clip kinds to the pending set and sends it for the screens.
void sendClipToScreens(const std::vector<std::shared_ptr<COutputGroup>>& screens);

// The standard answer with `status` and `value`, when the request asked for one.
CBaseFrame::FrameList answer(CHostToArmBaseFrame& frame, uint16_t status, uint16_t value);

}  // namespace inputcmd
