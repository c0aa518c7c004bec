#include "module/htaFrame/CUDiskCommands.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/uDisk/CUDiskMng.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

uint16_t uDiskLe16(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// The request threads are joined, never detached: the program's end waits for a transfer still
// running, so the disk manager and its observers outlive every request. The list is made at the
// first request, after the manager and its observers, and so is destroyed before them.
class RequestThreads {
public:
    RequestThreads() = default;
    RequestThreads(const RequestThreads&) = delete;
    RequestThreads& operator=(const RequestThreads&) = delete;
    ~RequestThreads()
    {
        std::lock_guard lock(m_mutex);
        for (Entry& entry : m_threads) {
            entry.thread.join();
        }
    }

    template <typename Work>
    void start(Work work)
    {
        std::lock_guard lock(m_mutex);
        // Threads that have ended are joined here, so that the list stays short.
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([work = std::move(work), done] {
            work();
            done->store(true);
        });
        m_threads.push_back(Entry{std::move(thread), std::move(done)});
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_mutex;
    std::list<Entry> m_threads;
};

RequestThreads& requestThreads()
{
    static RequestThreads threads;
    return threads;
}

// The block goes to the manager on its own thread; the handler object may hold a later request
// by then, so the thread owns the block, the sequence number and the interface.
template <typename Transfer>
void handOver(const char* name, std::vector<uint8_t> block, uint16_t sequence, const tagSInterface& from,
              Transfer transfer)
{
    try {
        requestThreads().start([name, block = std::move(block), sequence, from, transfer] {
            try {
                CDeviceSimulator* device = CDeviceSimulator::getInstance();
                CUDiskMng* manager = device != nullptr ? device->getUDiskMng() : nullptr;
                if (manager == nullptr) {
                    return;
                }
                manager->SetCmdSource(sequence, from);
                transfer(*manager, block);
            } catch (const std::exception& e) {
                spdlog::error("{} disk request failed: {}", name, e.what());
            } catch (...) {
                spdlog::error("{} disk request failed", name);
            }
        });
    } catch (const std::exception& e) {
        spdlog::error("{} disk request thread could not start: {}", name, e.what());
    }
}

}  // namespace

CHostToArmFrame000301::CHostToArmFrame000301(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame000301::localProcess()
{
    const std::vector<uint8_t> fixed = getDataCopiedVector(kFixedLength, 0);
    spdlog::info("uDisk2Dev opType {} : uDisk {}, fileType {}, fileIdx {}", fixed[3], fixed[1], fixed[0], fixed[2]);
    // N is at most 65535, so the block stays small whatever the host claims; the manager refuses
    // what its buffer cannot hold.
    std::vector<uint8_t> block = getDataCopiedVector(kFixedLength + uDiskLe16(fixed, 4), 0);
    handOver("CHostToArmFrame000301", std::move(block), getSn(), m_frame ? m_frame->interface : tagSInterface{},
             [](CUDiskMng& manager, const std::vector<uint8_t>& b) { manager.UDiskFileToDevice(b); });
    return {};
}

CHostToArmFrame000302::CHostToArmFrame000302(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame000302::localProcess()
{
    const std::vector<uint8_t> head = getDataCopiedVector(kLoggedLength, 0);
    spdlog::info("dev2uDisk opType {} : uDisk {}, fileType {}", head[0], head[1], head[2]);
    spdlog::info("pDevFile2UDisk->subMsgLen is {}", uDiskLe16(head, 3));
    handOver("CHostToArmFrame000302", getDataCopiedVector(kBlockLength, 0), getSn(),
             m_frame ? m_frame->interface : tagSInterface{},
             [](CUDiskMng& manager, const std::vector<uint8_t>& b) { manager.DeviceFileToUDisk(b); });
    return {};
}
