#pragma once

#include "core/interface/SFrameWrapper.h"

#include <list>
#include <memory>
#include <optional>
#include <vector>

class COutputGroup;

// FPGA frames of the preview card's sampling: the input cards send scaled copies of their inputs
// (samples) and the output cards copies of their screens (the echo) to the preview card over the
// chassis' serdes links. These frames switch the sampling on or off, set its ratio and frame skip,
// route the serdes on the input, output and back boards, and set the echo switch and the
// preview/echo mode on the card. The `_ex` operations return their frames and send nothing; the
// others send theirs as one list. Nothing is kept between calls.
class CA2FPreviewFrame {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    using Screens = std::vector<std::shared_ptr<COutputGroup>>;

    static constexpr uint8_t kCommandEcho = 0x71;
    static constexpr uint8_t kCommandSample = 0x95;

    static FrameList setEchoParam_ex();
    static void setEchoParam();
    static FrameList enablePreviewSample_ex();
    // Every screen of the card's echo layout is enabled; the argument is not consulted.
    static FrameList enableEchoSample_ex(const Screens& screens);
    static FrameList enableEchoSample_ex(const std::shared_ptr<COutputGroup>& screen, bool enable);
    static FrameList setPreviewSerdesCtrl_ex();
    static FrameList setEchoSerdesCtrl_ex(const std::shared_ptr<COutputGroup>& screen);
    static FrameList setEchoSerdesCtrl_ex(const Screens& screens);
    static FrameList setPreviewSample_ex();
    static void setPreviewSample();
    static FrameList setEchoSample_ex(const std::shared_ptr<COutputGroup>& screen);
    static FrameList setEchoSample_ex(const Screens& screens);
    static void setEchoSample(const Screens& screens);
    static void setEchoSample();
    static void setEchoSample(const std::shared_ptr<COutputGroup>& screen, bool enable);
    static void setEchoSample(const Screens& screens, bool enable);
    // Sends the mode frame and also returns it; callers do not send it again.
    static FrameList setPreviewEchoMode();

    // The sampling ratio of an input of `pixels` (width x height) when the chassis has
    // `totalPorts` input ports: 0, 1, 3 or 7 (7 also for no signal).
    static uint8_t previewRatio(uint32_t pixels, uint32_t totalPorts);
    // The echo limits of a layer frame-rate code: width, height, frames a second.
    struct SEchoLimits {
        int width;
        int height;
        int fps;
    };
    static SEchoLimits echoLimits(uint8_t frameRate);
    // Frames skipped between two samples at `fps` frames a second (0 at 60, 1 at 30, 3 at 15).
    static uint8_t frameSkip(int fps);
    // The echo ratio of a canvas for the limits; no value when no divisor up to 8 fits.
    static std::optional<uint8_t> echoRatio(uint32_t width, uint32_t height, int maxWidth, int maxHeight);
};
