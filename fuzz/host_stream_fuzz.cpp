// Arbitrary bytes from a host TCP connection: cut into frames exactly as the
// event loop does, and every frame handed to the host parser. The packets of a
// split command still waiting for the rest are dropped after each input, as when
// the connection closes: a later input cannot complete them.
#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CHostFrameCutter.h"
#include "core/parser/CHtaBuilder.h"
#include "core/parser/CHtaParser.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        spdlog::set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;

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
    return 0;
}
