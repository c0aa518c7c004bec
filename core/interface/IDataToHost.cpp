/*
 * Turns the answers of push objects into upload packets and hands push objects over for sending.
 * fillFrame lets doDetect write into a temporary buffer, and packetsOf cuts the result into pieces
 * with a header each; an object with members collects the packets of its members instead. The
 * command id, interface and update index go into each header, so they have to be set before the
 * fill. During a fill the object points at the temporary buffer, so two threads must not fill the
 * same object at once.
 */
#include "core/interface/IDataToHost.h"

#include "core/interface/PushRequester.h"
#include "core/upload/UploadHandOff.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <typeinfo>
#include <utility>

namespace {
// Read by every pushing thread (handlers, the hot-plug delivery thread) while a test may set it.
std::atomic<IDataToHost::UploadHandOff>& handOffFunction()
{
    // A local static is built on first use, so it is ready even for a caller that runs during the
    // start-up of other statics.
    static std::atomic<IDataToHost::UploadHandOff> function{nullptr};
    return function;
}

void putLe16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(uint8_t* at, uint32_t value)
{
    // The low half goes first: 0x12345678 is stored as 78 56 34 12.
    putLe16(at, static_cast<uint16_t>(value));
    putLe16(at + 2, static_cast<uint16_t>(value >> 16));
}
}  // namespace

IDataToHost::IDataToHost(std::string className) : CAbsDetect(std::move(className)) {}

// The enable_shared_from_this base starts fresh, so the copy gets its own owner instead of sharing
// that of `other`. The member list is copied as pointers: both objects refer to the same members.
IDataToHost::IDataToHost(const IDataToHost& other)
    : CAbsDetect(other),
      std::enable_shared_from_this<IDataToHost>(),
      m_updateIdx(other.m_updateIdx),
      m_cmdId(other.m_cmdId),
      m_interface(other.m_interface),
      m_subPushObjs(other.m_subPushObjs)
{
}

IDataToHost::~IDataToHost() = default;

std::vector<std::size_t> IDataToHost::disassemblePackets(std::size_t length)
{
    // A length of 2 * kPacketDataSize + 5 gives two full pieces and one of 5. An exact multiple
    // has no tail piece, and length 0 gives a single empty piece, so there is at least one packet
    // to carry a header.
    std::vector<std::size_t> sizes(length / kPacketDataSize, kPacketDataSize);
    if (length % kPacketDataSize != 0 || length == 0) {
        sizes.push_back(length % kPacketDataSize);
    }
    return sizes;
}

std::shared_ptr<SFrameWrapper> IDataToHost::fillData()
{
    // On the push road nobody has handed a buffer: use one for this call only.
    std::unique_ptr<uint8_t[]> owned;
    // Remembered before the buffer is set, because afterwards m_answerData no longer tells whose
    // buffer it is.
    const bool ownBuffer = m_answerData == nullptr;
    if (ownBuffer) {
        owned = std::make_unique<uint8_t[]>(kPushCapacity);
        setAnswerData(owned.get(), kPushCapacity);
    }
    uint32_t length = doDetect();
    // doDetect may report more than the buffer holds; the cut keeps setData from reading past its
    // end.
    if (length > m_capacity) {
        length = m_capacity;
    }
    std::shared_ptr<SFrameWrapper> frame;
    if (length != 0) {
        frame = std::make_shared<SFrameWrapper>();
        frame->setData(m_answerData, length);
    }
    // Only the temporary buffer is detached, so that no pointer to freed memory stays behind. A
    // buffer handed in by the caller stays set for further calls.
    if (ownBuffer) {
        setAnswerData(nullptr, 0);
    }
    return frame;
}

CBaseFrame::FrameList IDataToHost::fillFrame(bool last)
{
    // A group is filled through its members alone, in the order they were added; its own doDetect
    // is not called. Members may be groups themselves.
    if (!m_subPushObjs.empty()) {
        FrameList frames;
        for (IDataToHost* member : m_subPushObjs) {
            FrameList part = member->fillFrame(last);
            frames.insert(frames.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        }
        return frames;
    }

    auto buffer = std::make_unique<uint8_t[]>(kPushCapacity);  // zeroed
    setAnswerData(buffer.get(), kPushCapacity);
    uint32_t length = doDetect();
    if (length > kPushCapacity) {
        // An answer cannot be longer than its buffer; never read past it.
        spdlog::error("{} doDetect answered {} bytes, more than {}", getClassName(), length, kPushCapacity);
        length = kPushCapacity;
    }
    FrameList frames;
    // An empty answer normally sends nothing. For the last object it still yields one packet with
    // only a header, since the end mark has to travel in some packet.
    if (length != 0 || last) {
        frames = packetsOf(buffer.get(), length, last);
    }
    // This detaches the buffer before it is freed. Unlike fillData, it also drops a buffer that
    // was set before the call.
    setAnswerData(nullptr, 0);
    return frames;
}

CBaseFrame::FrameList IDataToHost::packetsOf(const uint8_t* answer, std::size_t length, bool last) const
{
    const std::vector<std::size_t> sizes = disassemblePackets(length);
    const std::size_t count = sizes.size();
    // The total counts the headers too and is the same in each packet: 1000 bytes in two packets
    // give 1000 + 2 * kUploadHeaderLength.
    const uint32_t total = static_cast<uint32_t>(length + kUploadHeaderLength * count);
    FrameList frames;
    frames.reserve(count);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = sizes[i];
        // Zero filling matters: header bytes that are not set below, such as 5 to 7, 9 and 15, go
        // out as 0.
        std::vector<uint8_t> packet(size + kUploadHeaderLength, 0);
        putLe16(&packet[0], kUploadCommand);
        packet[2] = 0x01;
        // The packet's own length includes its header and has only 16 bits, so kPacketDataSize
        // plus the header must stay below 65536.
        putLe16(&packet[3], static_cast<uint16_t>(packet.size()));
        packet[8] = m_interface.source;
        putLe16(&packet[10], m_updateIdx);
        // The end mark is set only on the final packet, and only when the caller says this object
        // is the last.
        packet[12] = (last && i + 1 == count) ? 1 : 0;
        putLe16(&packet[13], m_cmdId);
        putLe32(&packet[16], total);
        putLe16(&packet[20], static_cast<uint16_t>(count));
        putLe16(&packet[22], static_cast<uint16_t>(i));
        // With an empty piece the vector ends at the header, so indexing behind it would already
        // be out of range.
        if (size != 0) {
            std::memcpy(&packet[kUploadHeaderLength], answer + offset, size);
        }
        offset += size;
        auto frame = std::make_shared<SFrameWrapper>();
        // The vector dies at the end of this pass, so the code relies on the frame keeping its own
        // copy of the bytes.
        frame->setData(packet.data(), packet.size());
        frames.push_back(std::move(frame));
    }
    return frames;
}

bool IDataToHost::mergePushData(IDataToHost* other)
{
    // Both objects must allow replacement, have exactly the same dynamic type and come from the
    // same requester. takeInScope stands last, so an override that changes this object runs only
    // once all other tests have passed.
    return other != nullptr && other != this && m_newestReplacesOlder && other->m_newestReplacesOlder &&
           typeid(*other) == typeid(*this) && samePushRequester(*this, *other) && takeInScope(*other);
}

// The default agrees to the merge and takes nothing over from the later object.
bool IDataToHost::takeInScope(IDataToHost& /*later*/)
{
    return true;
}

void IDataToHost::setCmdIDAndInterface(uint16_t id, const tagSInterface& from)
{
    m_cmdId = id;
    m_interface = from;
    // The members build the packets of a group, so the values have to reach them, at every depth.
    for (IDataToHost* member : m_subPushObjs) {
        member->setCmdIDAndInterface(id, from);
    }
}

void IDataToHost::setUpdateIdx(uint16_t index)
{
    m_updateIdx = index;
    // Passed down for the same reason: packetsOf reads the index of the member, not that of the
    // group.
    for (IDataToHost* member : m_subPushObjs) {
        member->setUpdateIdx(index);
    }
}

// Members are kept as plain pointers, so they must outlive this object and its copies. An object
// already present at any depth is refused, as its answer would otherwise go out twice.
bool IDataToHost::addPushObj(IDataToHost* object)
{
    // A null member or the object itself would break every later fill.
    if (object == nullptr || object == this || existSubPushObj(object)) {
        return false;
    }
    std::unique_lock<std::shared_mutex> lock(m_subLock);
    m_subPushObjs.push_back(object);
    return true;
}

bool IDataToHost::existSubPushObj(IDataToHost* object)
{
    if (m_subPushObjs.empty()) {
        return false;
    }
    for (IDataToHost* member : m_subPushObjs) {
        // The search goes down into nested groups and stops at the first match; the object itself
        // is not compared, which is why addPushObj tests for that separately.
        if (member == object || member->existSubPushObj(object)) {
            spdlog::info("{} existSubPushObj {} {}", typeid(*this).name(),
                         object != nullptr ? typeid(*object).name() : "null", __LINE__);
            return true;
        }
    }
    spdlog::info("{} not existSubPushObj {} {}", typeid(*this).name(),
                 object != nullptr ? typeid(*object).name() : "null", __LINE__);
    return false;
}

void IDataToHost::setUploadHandOffForTesting(UploadHandOff handOff)
{
    handOffFunction().store(handOff);
}

void IDataToHost::pushSharedPtrToHost(const PushList& objects, EUploadMethod method)
{
    // Loaded once, so the function that is tested is also the one that is called, even if it is
    // replaced meanwhile.
    UploadHandOff handOff = handOffFunction().load();
    if (handOff != nullptr) {
        handOff(objects, method);
        return;
    }
    handPushObjectsToUploadThread(objects, method);
}

void IDataToHost::pushDataToHost(const std::vector<IDataToHost*>& others, EUploadMethod method)
{
    spdlog::info("tarvik {}::{}", typeid(*this).name(), "pushDataToHost");
    PushList copies;
    copies.reserve(others.size() + 1);
    // This object goes first and the others follow in the order given. Shared copies are handed
    // over, so the queue does not depend on how long the caller keeps the originals.
    copies.push_back(std::make_shared<IDataToHost>(*this));
    for (IDataToHost* other : others) {
        // Null entries are skipped, so the list may be shorter than the space reserved.
        if (other != nullptr) {
            copies.push_back(std::make_shared<IDataToHost>(*other));
        }
    }
    pushSharedPtrToHost(copies, method);
}
