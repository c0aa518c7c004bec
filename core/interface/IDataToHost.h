#pragma once

#include "core/interface/CAbsDetect.h"
#include "core/interface/EUploadMethod.h"
#include "core/interface/SFrameWrapper.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

// An answer that can also be pushed to the hosts unasked. A push object is
// stamped with the answer id and the interface of the host that caused the
// change, and the upload thread cuts its bytes into upload packets (0x00F8).
// A composite (non-empty sub list) contributes nothing of its own: filling it
// fills its members in order.
class IDataToHost : public CAbsDetect, private std::enable_shared_from_this<IDataToHost> {
public:
    using PushList = std::vector<std::shared_ptr<IDataToHost>>;
    // Receives pushed objects on their way to the upload thread.
    using UploadHandOff = void (*)(const PushList& objects, EUploadMethod method);

    static constexpr uint32_t kPushCapacity = 65000;
    static constexpr std::size_t kPacketDataSize = 1400;
    static constexpr std::size_t kUploadHeaderLength = 32;
    static constexpr uint16_t kUploadCommand = 0x00F8;

    explicit IDataToHost(std::string className);
    // Keeps the name, the request state, the stamps and the member pointers,
    // but not the class: the copy of a plain answer answers 0 bytes.
    IDataToHost(const IDataToHost& other);
    IDataToHost& operator=(const IDataToHost&) = delete;
    ~IDataToHost() override;

    // The answer bytes without any header; empty when the answer is empty.
    virtual std::shared_ptr<SFrameWrapper> fillData();
    // The upload packets of this object (or of its members, in order).
    virtual FrameList fillFrame(bool last);
    // Called by the upload thread on a push that waits, for a later push: true when this one took
    // the later one in (the later one is then not queued). A push marked as one whose newest state
    // replaces the older takes in a later push of its class for the same requester once it has
    // widened what it reports to the later one's (takeInScope).
    virtual bool mergePushData(IDataToHost* other);

    // Marks this push as one whose newest state replaces the older: it is built from the live
    // model when it is sent (or takes the later one's values in takeInScope), so a waiting one
    // tells what a later one of its class would. Only a push whose class says what it reports
    // through takeInScope may be marked: one that reports a screen or a card by a field of its
    // own, or an event rather than a state, is not.
    void setNewestReplacesOlder() { m_newestReplacesOlder = true; }
    bool newestReplacesOlder() const { return m_newestReplacesOlder; }

    void setCmdIDAndInterface(uint16_t id, const tagSInterface& from);
    void setUpdateIdx(uint16_t index);
    bool addPushObj(IDataToHost* object);
    bool existSubPushObj(IDataToHost* object);

    // Hands the objects to the upload thread.
    static void pushSharedPtrToHost(const PushList& objects, EUploadMethod method);
    // Pushes a copy of this object and of each listed one.
    void pushDataToHost(const std::vector<IDataToHost*>& others, EUploadMethod method);

    // Packet data sizes of an answer of `length` bytes: whole packets of
    // kPacketDataSize, then the rest; an empty answer is one empty packet.
    static std::vector<std::size_t> disassemblePackets(std::size_t length);

    uint16_t getUpdateIdx() const { return m_updateIdx; }
    uint16_t getCmdID() const { return m_cmdId; }
    const tagSInterface& getInterface() const { return m_interface; }
    const std::vector<IDataToHost*>& getSubPushObjs() const { return m_subPushObjs; }

    // The first object of class T among this object and its members, depth first in list order
    // (this object before its members), so that in a tree the first T in list order wins; null
    // when there is none. Each visited object's member list is held exclusively while searched.
    template <class T>
    T* getSubPushObj()
    {
        std::unique_lock<std::shared_mutex> lock(m_subLock);
        if (T* self = dynamic_cast<T*>(this)) {
            return self;
        }
        for (IDataToHost* member : m_subPushObjs) {
            if (T* found = member->getSubPushObj<T>()) {
                return found;
            }
        }
        return nullptr;
    }

    // Replaces where pushed objects go; null restores the default.
    static void setUploadHandOffForTesting(UploadHandOff handOff);

protected:
    // Widens what this push reports so that it also tells what `later` (a push of the same class
    // for the same requester) would; false when it cannot. A push about the whole device takes it
    // in as it is.
    virtual bool takeInScope(IDataToHost& later);

    uint16_t m_updateIdx = 0;
    uint16_t m_cmdId = 0;
    tagSInterface m_interface;
    // Non-owning: members live as long as the composite.
    std::vector<IDataToHost*> m_subPushObjs;
    std::shared_mutex m_subLock;

private:
    bool m_newestReplacesOlder = false;

    FrameList packetsOf(const uint8_t* answer, std::size_t length, bool last) const;
};
