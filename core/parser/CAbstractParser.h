#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

struct SFrameWrapper;
class CBaseFrame;

// Common parser: keeps one handler object per class name and drives it.
// Frames reach a parser from the main loop thread and from the UDP thread, so
// one frame at a time is handled under the parser's lock.
class CAbstractParser {
public:
    CAbstractParser();
    virtual ~CAbstractParser();

    CAbstractParser(const CAbstractParser&) = delete;
    CAbstractParser& operator=(const CAbstractParser&) = delete;

    // setFrameWrapper, then (when ready and complete) process and response
    // for every frame that process returned.
    virtual int setInputFrame(std::shared_ptr<SFrameWrapper> frame);

    // The handler of the frame's class name, created on first use; empty
    // (and not remembered) when that name cannot be created.
    std::shared_ptr<CBaseFrame> getBaseFrame(const std::shared_ptr<SFrameWrapper>& frame);

protected:
    // Recursive so that a handler which feeds a frame back into the parser on
    // the same thread does not lock itself out.
    std::recursive_mutex m_mutex;

private:
    std::map<std::string, std::shared_ptr<CBaseFrame>> m_frames;
};
