// Arbitrary bytes from a host TCP connection: cut into frames exactly as the
// event loop does, and every frame handed to the host parser. The packets of a
// split command still waiting for the rest are dropped after each input, as when
// the connection closes: a later input cannot complete them.
//
// Some handlers hand their work to the service's worker pool (the centre manager
// is made by the first of them). At the end the pool finishes that work and the
// process ends without destroying the program's singletons: the service stops
// its threads before they go, which nothing does after libFuzzer's last input,
// and a pool thread would meet objects already destroyed.
#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CHostFrameCutter.h"
#include "core/parser/CHtaBuilder.h"
#include "core/parser/CHtaParser.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {
// An exit in the middle of an input is the program's: libFuzzer reports it.
std::atomic<bool> g_inInput{false};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        spdlog::set_level(spdlog::level::off);
        std::atexit([] {
            if (g_inInput) {
                return;
            }
            CCenterManager* centre = CCenterManager::existing();
            if (CWorkerManager* workers = centre != nullptr ? centre->getWorkerManager() : nullptr) {
                workers->getThreadPool().stop();
            }
            std::_Exit(0);
        });
        return true;
    }();
    (void)quiet;
    g_inInput = true;

    // The first byte splits the input into two reads, as a host may.
    std::vector<uint8_t> buffer;
    const size_t split = size == 0 ? 0 : (data[0] * size) / 256;
    for (const auto& [from, to] : {std::pair<size_t, size_t>{0, split}, {split, size}}) {
        buffer.insert(buffer.end(), data + from, data + to);
        size_t consumed = 0;
        while (consumed < buffer.size()) {
            const auto step = CHostFrameCutter::next(buffer.data() + consumed, buffer.size() - consumed);
            if (step.action == CHostFrameCutter::EAction::Wait) {
                break;
            }
            if (step.action == CHostFrameCutter::EAction::DropAll) {
                consumed = buffer.size();
                break;
            }
            if (step.length == 0 || step.length > buffer.size() - consumed) {
                __builtin_trap();  // a step must always make progress within the buffer
            }
            if (step.action == CHostFrameCutter::EAction::Frame) {
                auto frame = std::make_shared<SFrameWrapper>();
                frame->channelType = FrameChannelType_HTA_LAN;
                frame->setData(buffer.data() + consumed, step.length);
                CHtaParser::getInstance()->setInputFrame(frame);
            }
            consumed += step.length;
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(consumed));
    }
    CHtaBuilder::releaseInstance();
    g_inInput = false;
    return 0;
}
