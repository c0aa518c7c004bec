/*
 * Drives CSpi against a scripted FPGA and checks what reaches the wire, the log and the frame
 * handed back. A CSpi reaches its hardware through whichever ISpiDriver is installed, so each test
 * installs a driver first, sets up failures or queued answers on it, and then builds the link or
 * calls it. Writes pass through SendDataToFpga. Reads pass through FpgaExtiInterupthandler, which
 * fetches a fixed 64-byte head and then whatever the head's length field still calls for. Both
 * must hold one chip-select window from start to end, and the last fixture test races them to
 * prove it. The final test swaps the fake for the real Linux driver.
 */
#include "core/spi/CSpi.h"

#include "core/interface/SFrameWrapper.h"
#include "platform/spi/CFakeSpiDriver.h"
#include "platform/spi/CLinuxSpiDriver.h"
#include "support/ScopedSysRoot.h"
#include "support/ThrottleClock.h"
#include "tests/runtime/configure/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

using ERequest = CFakeSpiDriver::ERequest;
using Bytes = std::vector<std::uint8_t>;

// An FPGA answer as it comes off the wire: marker, length L in bytes 14-15,
// a recognisable pattern elsewhere, `extra` further bytes the FPGA would go
// on clocking out.
Bytes answer(std::uint16_t length, std::uint8_t marker = 2, std::size_t extra = 0)
{
    // The length field does not count the first 16 bytes: length 200 makes a 216-byte frame. Bytes
    // added by `extra` are not reflected in that field.
    const std::size_t size = std::max<std::size_t>(std::size_t{length} + 16, 16) + extra;
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The step of 7 is odd, so the values repeat only after 256 bytes and a shifted or dropped
        // byte shows up in a comparison. The marker and length are written afterwards because this
        // loop covers their places too.
        bytes[i] = static_cast<std::uint8_t>(0x40 + i * 7);
    }
    bytes[0] = marker;
    // Low byte first: 3441 is 0x0D71 and goes out as 0x71, 0x0D.
    bytes[14] = static_cast<std::uint8_t>(length & 0xFF);
    bytes[15] = static_cast<std::uint8_t>(length >> 8);
    return bytes;
}

// Puts a fresh fake in place of the installed driver for each test. Tests that loop over cases
// install further fakes; m_previous still holds the driver from before SetUp, so TearDown restores
// that one whatever was installed in between.
class SpiLinkTest : public ::testing::Test {
protected:
    void SetUp() override { m_previous = ISpiDriver::install(fpga); }
    void TearDown() override { ISpiDriver::install(m_previous); }

    std::shared_ptr<CFakeSpiDriver> fpga = std::make_shared<CFakeSpiDriver>();

private:
    std::shared_ptr<ISpiDriver> m_previous;
};

TEST_F(SpiLinkTest, ConfiguresTheSpidevNodeAndArmsTheInterrupt)
{
    // Capturing starts before the link is built, because the constructor itself writes the lines
    // counted below.
    LogCapture log;
    {
        CSpi spi;
        EXPECT_EQ(fpga->openedNodes(), (std::vector<std::string>{"/dev/spidev32766.0", "/dev/spi_device"}));
        EXPECT_EQ(fpga->mode(), 1U);
        EXPECT_EQ(fpga->bitsPerWord(), 8U);
        EXPECT_EQ(fpga->maxSpeed(), 10000000U);
        EXPECT_TRUE(fpga->interruptArmed());
        EXPECT_EQ(log.count("info SpiInit Success"), 1U);
        EXPECT_EQ(log.count("info FpgaExtiInterrupt Success\n"), 1U);
        EXPECT_EQ(log.count("error"), 0U) << log.text();
    }
    // The link was destroyed at the end of the block above, and the fixture still holds the fake,
    // so the closing of both nodes can be checked here.
    EXPECT_EQ(fpga->closedNodes().size(), 2U);
}

TEST_F(SpiLinkTest, EachFailedConfigurationRequestIsLoggedAndStartUpGoesOn)
{
    const std::vector<std::pair<ERequest, std::string>> cases = {
        {ERequest::WriteMode, "can't set spi mode\n"},
        {ERequest::ReadMode, "can't get spi mode\n"},
        {ERequest::WriteBitsPerWord, "can't set spi bits per word\n"},
        {ERequest::ReadBitsPerWord, "can't get spi bits per word\n"},
        {ERequest::WriteMaxSpeed, "can't set max speed hz\n"},
        {ERequest::ReadMaxSpeed, "can't get max speed hz\n"},
    };
    for (const auto& [request, message] : cases) {
        SCOPED_TRACE(message);
        // A new fake for each case keeps one case's failure out of the next. The failure has to be
        // set before CSpi is built, since the constructor issues these requests.
        fpga = std::make_shared<CFakeSpiDriver>();
        ISpiDriver::install(fpga);
        fpga->failRequest(request);
        LogCapture log;
        CSpi spi;
        EXPECT_EQ(log.count("error " + message), 1U);
        // The failed request must be the only error: the remaining requests still run and succeed,
        // and the interrupt is armed after them.
        EXPECT_EQ(log.count("error"), 1U) << log.text();
        EXPECT_EQ(log.count("SpiInit Success"), 1U);
        EXPECT_TRUE(fpga->interruptArmed());
    }
}

// A machine without the FPGA link has no nodes: that is said once as a warning, and what fails for
// want of them is no error. A node that is there and does not open stays an error.
TEST_F(SpiLinkTest, MissingNodesAreAWarningUnopenableOnesAnErrorAndTheLinkStaysUsable)
{
    struct Case {
        const char* name;
        bool absent;        // removed, else there but denied
        std::string level;  // of the open lines, and of the lines that follow from them
        std::string followLevel;
    };
    // For absent nodes the open lines are written at info and the failures that follow from them
    // at debug; for denied nodes both are errors.
    const Case cases[] = {{"no nodes", true, "info", "debug"}, {"nodes denied", false, "error", "error"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fpga = std::make_shared<CFakeSpiDriver>();
        ISpiDriver::install(fpga);
        for (const char* node : {"/dev/spidev32766.0", "/dev/spi_device"}) {
            if (c.absent) {
                fpga->removeNode(node);
            } else {
                fpga->denyNode(node);
            }
        }
        LogCapture log;
        CSpi spi;
        EXPECT_EQ(log.count(c.level + " open spi device fail\n"), 1U) << log.text();
        EXPECT_EQ(log.count(c.followLevel + " can't set spi mode\n"), 1U) << log.text();
        EXPECT_EQ(log.count(c.followLevel + " can't get max speed hz\n"), 1U) << log.text();
        EXPECT_EQ(log.count(c.level + " open fpga GPIO Interrupt fail\n"), 1U) << log.text();
        EXPECT_EQ(log.count("FpgaExtiInterrupt Success"), 0U) << "no success reported for a missing interrupt node";
        EXPECT_FALSE(fpga->interruptArmed());
        EXPECT_FALSE(fpga->raiseInterrupt());

        Bytes frame(32, 0x11);
        // With no node open the link must still accept calls: the write ends in a log line, the
        // read returns false, and neither reaches the fake as a transfer.
        spi.SendDataToFpga(frame.data(), static_cast<std::uint16_t>(frame.size()));
        EXPECT_EQ(log.count(c.followLevel + " can't send spi message\n"), 1U) << log.text();
        SFrameWrapper wrapper;
        EXPECT_FALSE(spi.FpgaExtiInterupthandler(wrapper));
        EXPECT_TRUE(fpga->transfers().empty());
        // Compares two truth values: error text may appear exactly when the nodes were there but
        // denied.
        EXPECT_EQ(log.count("error") != 0, !c.absent) << log.text();
    }
}

TEST_F(SpiLinkTest, WriteIsOneTransferInsideOneChipSelectWindow)
{
    CSpi spi;
    // 3456 bytes is the longest write accepted; the next test shows 3457 being refused.
    Bytes frame(3456);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i * 13);
    }
    spi.SendDataToFpga(frame.data(), static_cast<std::uint16_t>(frame.size()));

    // Level 1 opens the window and 0 closes it; the transfer has to be recorded as selected in
    // between.
    EXPECT_EQ(fpga->chipSelectLevels(), (Bytes{1, 0}));
    const auto transfers = fpga->transfers();
    ASSERT_EQ(transfers.size(), 1U);
    EXPECT_EQ(transfers[0].tx, frame);
    EXPECT_EQ(transfers[0].speedHz, 10000000U);
    EXPECT_EQ(transfers[0].bitsPerWord, 8U);
    EXPECT_FALSE(transfers[0].csChange);
    EXPECT_EQ(transfers[0].delayUsecs, 0U);
    EXPECT_TRUE(transfers[0].chipSelected);
    EXPECT_EQ(fpga->writtenFrames(), (std::vector<Bytes>{frame}));
}

TEST_F(SpiLinkTest, WritesThatAreTooLongOrHaveNoDataAreDropped)
{
    CSpi spi;
    LogCapture log;
    // The buffer really holds 3457 bytes, so the refusal is due to the length limit alone.
    Bytes frame(3457, 0x5A);
    spi.SendDataToFpga(frame.data(), 3457);
    spi.SendDataToFpga(nullptr, 16);
    EXPECT_EQ(log.count("error SendDataToFpga len over, len = 3457\n"), 1U);
    EXPECT_EQ(log.count("error SendDataToFpga pData = NULL\n"), 1U);
    EXPECT_TRUE(fpga->transfers().empty());
    // Both refusals come before the chip select is touched, so a dropped write leaves no empty
    // window on the bus.
    EXPECT_TRUE(fpga->chipSelectLevels().empty());
}

TEST_F(SpiLinkTest, AFailedWriteIsLoggedAndStillReleasesTheChipSelect)
{
    CSpi spi;
    fpga->failRequest(ERequest::Transfer);
    // With everything failing, all three lines must appear: a failed select does not stop the
    // transfer attempt, and a failed transfer does not skip the release.
    fpga->failRequest(ERequest::ChipSelect);
    LogCapture log;
    Bytes frame(20, 1);
    spi.SendDataToFpga(frame.data(), 20);
    EXPECT_EQ(log.count("error can't send spi message\n"), 1U);
    EXPECT_EQ(log.count("info can't set cs high\n"), 1U);
    EXPECT_EQ(log.count("info can't set cs low\n"), 1U);

    // Only the chip select works again; the transfer still fails. The levels 1 and 0 come from
    // this second write alone, which shows the release after a failed transfer.
    fpga->failRequest(ERequest::ChipSelect, false);
    spi.SendDataToFpga(frame.data(), 20);
    EXPECT_EQ(fpga->chipSelectLevels(), (Bytes{1, 0}));
}

// Where no SPI device answers, every periodic frame fails alike: each line is
// written once, not once a frame.
TEST_F(SpiLinkTest, RepeatedFailuresAreLoggedOnce)
{
    CSpi spi;
    fpga->failRequest(ERequest::Transfer);
    fpga->failRequest(ERequest::ChipSelect);
    LogCapture log;
    Bytes frame(20, 1);
    for (int i = 0; i < 5; ++i) {
        spi.SendDataToFpga(frame.data(), 20);
    }
    EXPECT_EQ(log.count("error can't send spi message\n"), 1U);
    EXPECT_EQ(log.count("info can't set cs high\n"), 1U);
    EXPECT_EQ(log.count("info can't set cs low\n"), 1U);
}

// A failing device repeats its lines once a minute, with the count held back; a device node the
// machine lacks is said once for the whole run.
TEST_F(SpiLinkTest, FailureLinesComeOncePerMinuteOrOnceWithoutTheNode)
{
    struct Case {
        const char* name;
        bool nodeMissing;
        std::size_t afterAMinute;  // lines of each text after the second minute's frames
    };
    const Case cases[] = {{"failing device", false, 2}, {"no device node", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto driver = std::make_shared<CFakeSpiDriver>();
        ISpiDriver::install(driver);
        if (c.nodeMissing) {
            driver->removeNode("/dev/spidev32766.0");
        }
        driver->failRequest(ERequest::Transfer);
        driver->failRequest(ERequest::ChipSelect);
        // Time is moved by hand through this clock, so a minute of throttling passes without
        // waiting.
        ThrottleClock clock;
        CSpi spi;
        LogCapture log;
        Bytes frame(20, 1);
        // The writes fall at seconds 0 to 59 and the clock ends at 60. The first is logged and the
        // other 59 are held back, so the write after the loop is the first one a full minute
        // later.
        for (int second = 0; second < 60; ++second) {
            spi.SendDataToFpga(frame.data(), 20);
            clock.advance(std::chrono::seconds(1));
        }
        EXPECT_EQ(log.count("can't send spi message"), 1U);
        spi.SendDataToFpga(frame.data(), 20);
        // Matched without the line end, because the repeated line carries the held-back count
        // after the same text.
        EXPECT_EQ(log.count("can't send spi message"), c.afterAMinute);
        EXPECT_EQ(log.count("can't set cs high"), c.afterAMinute);
        EXPECT_EQ(log.count("can't set cs low"), c.afterAMinute);
        if (!c.nodeMissing) {
            EXPECT_EQ(log.count("error can't send spi message (59 like lines held back)\n"), 1U) << log.text();
        }
    }
    ISpiDriver::install(fpga);
}

TEST_F(SpiLinkTest, TransferRefusesOversizeAndMissingBuffers)
{
    CSpi spi;
    LogCapture log;
    std::vector<char> tx(3457), rx(3457);
    EXPECT_FALSE(spi.Transfer(1000, tx.data(), rx.data(), 3457));
    EXPECT_EQ(log.count("error CSpi Transfer len over, len = 3457\n"), 1U);
    EXPECT_FALSE(spi.Transfer(1000, nullptr, rx.data(), 4));
    EXPECT_FALSE(spi.Transfer(1000, tx.data(), nullptr, 4));
    // Unlike the send failure, this line is not held back: two refusals give two lines.
    EXPECT_EQ(log.count("error Transfer pTx == NULL || pRx == NULL\n"), 2U);
    EXPECT_TRUE(fpga->transfers().empty());
    // The buffers and length are valid here, so the call gets past those checks and fails as a
    // send instead.
    EXPECT_FALSE(spi.Transfer(-1, tx.data(), rx.data(), 4));
    EXPECT_EQ(log.count("error can't send spi message\n"), 1U);
}

// One accepted answer: frameSize is length + 16, and secondTransfer is what remains of it beyond
// the 64-byte head. Length 200 gives 216 bytes, of which 152 need a second transfer.
struct SReadCase {
    std::uint16_t length;
    std::size_t frameSize;
    std::size_t secondTransfer;  // 0: none
};

TEST_F(SpiLinkTest, InterruptReadTakesTheHeadThenTheRest)
{
    // The cases sit on the limits: 16 and 3440 are the shortest and longest lengths accepted, 48
    // fills the head exactly, and 49 needs a second transfer for a single byte.
    const std::vector<SReadCase> cases = {
        {16, 32, 0}, {48, 64, 0}, {49, 65, 1}, {200, 216, 152}, {3440, 3456, 3392},
    };
    for (const SReadCase& c : cases) {
        SCOPED_TRACE(c.length);
        fpga = std::make_shared<CFakeSpiDriver>();
        ISpiDriver::install(fpga);
        CSpi link;
        // The FPGA keeps clocking past the frame: only the frame's own bytes count.
        const Bytes wire = answer(c.length, 2, 64);
        fpga->queueAnswer(wire);

        SFrameWrapper wrapper;
        ASSERT_TRUE(link.FpgaExtiInterupthandler(wrapper));
        EXPECT_EQ(wrapper.channelType, FrameChannelType_FTA_SPI);
        ASSERT_EQ(wrapper.bufferSize, c.frameSize);
        EXPECT_EQ(Bytes(wrapper.data.get(), wrapper.data.get() + wrapper.bufferSize),
                  Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(c.frameSize)));

        EXPECT_EQ(fpga->chipSelectLevels(), (Bytes{1, 0}));
        const auto transfers = fpga->transfers();
        ASSERT_EQ(transfers.size(), c.secondTransfer == 0 ? 1U : 2U);
        // The read request is as long as the head and is zero after its first byte; the second
        // transfer sends only zeros, since it just clocks the rest in.
        Bytes request(64, 0);
        request[0] = 2;
        EXPECT_EQ(transfers[0].tx, request);
        EXPECT_TRUE(transfers[0].chipSelected);
        if (c.secondTransfer != 0) {
            EXPECT_EQ(transfers[1].tx, Bytes(c.secondTransfer, 0));
            EXPECT_TRUE(transfers[1].chipSelected);
        }
        EXPECT_EQ(fpga->pendingAnswers(), 0U);
        EXPECT_TRUE(fpga->writtenFrames().empty());
    }
}

TEST_F(SpiLinkTest, InterruptReadRefusesBadMarkersAndLengthsWithoutTouchingTheWrapper)
{
    // 15 and 3441 lie one outside the accepted range. 0xFFFF plus 16 would wrap to 15 in 16 bits,
    // so it also catches a size check done in too narrow a type. The marker cases carry a valid
    // length, leaving the marker as the only reason to refuse.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"length 15", answer(15)},   {"length 3441", answer(3441)}, {"length 0xFFFF", answer(0xFFFF)},
        {"marker 3", answer(64, 3)}, {"marker 0", answer(64, 0)},   {"nothing answered", Bytes{}},
    };
    for (const auto& [name, wire] : cases) {
        SCOPED_TRACE(name);
        fpga = std::make_shared<CFakeSpiDriver>();
        ISpiDriver::install(fpga);
        CSpi spi;
        if (!wire.empty()) {
            fpga->queueAnswer(wire);
        }
        LogCapture log;
        SFrameWrapper wrapper;
        // A value a successful read would replace with FrameChannelType_FTA_SPI, so any early
        // write to the wrapper is noticed.
        wrapper.channelType = FrameChannelType_HTA_LAN;
        EXPECT_FALSE(spi.FpgaExtiInterupthandler(wrapper));
        EXPECT_EQ(wrapper.channelType, FrameChannelType_HTA_LAN);
        EXPECT_EQ(wrapper.data, nullptr);
        EXPECT_EQ(wrapper.bufferSize, 0U);
        EXPECT_EQ(fpga->transfers().size(), 1U) << "no second transfer";
        EXPECT_EQ(fpga->chipSelectLevels(), (Bytes{1, 0}));
        EXPECT_EQ(log.text(), "");
    }
}

TEST_F(SpiLinkTest, AFailedSecondPartYieldsNoFrame)
{
    CSpi spi;
    fpga->queueAnswer(answer(300));
    // The 316-byte frame needs 64 and then 252 bytes. The head succeeds and only the second
    // transfer fails, so a valid head alone must not fill the wrapper.
    fpga->failTransfersAfter(1);
    SFrameWrapper wrapper;
    EXPECT_FALSE(spi.FpgaExtiInterupthandler(wrapper));
    EXPECT_EQ(wrapper.data, nullptr);
    EXPECT_EQ(fpga->chipSelectLevels(), (Bytes{1, 0}));
}

// Atomic because the handler can interrupt any thread of the process while the test polls the
// count.
std::atomic<int> g_sigioCount{0};
extern "C" void countSigio(int)
{
    g_sigioCount.fetch_add(1);
}

TEST_F(SpiLinkTest, TheFpgaInterruptSignalsTheProcessAndTheAnswerIsRead)
{
    struct sigaction action {};
    struct sigaction previous {};
    // The handler must be in place before the link arms the interrupt: on Linux an unhandled SIGIO
    // ends the process.
    action.sa_handler = countSigio;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGIO, &action, &previous), 0);
    g_sigioCount = 0;

    CSpi spi;
    ASSERT_TRUE(fpga->deliverAnswer(answer(100)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_sigioCount.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // Restored before the assertion below, which would leave the test on failure with the counting
    // handler still installed.
    sigaction(SIGIO, &previous, nullptr);
    ASSERT_EQ(g_sigioCount.load(), 1);

    SFrameWrapper wrapper;
    ASSERT_TRUE(spi.FpgaExtiInterupthandler(wrapper));
    EXPECT_EQ(wrapper.bufferSize, 116U);
}

TEST_F(SpiLinkTest, WritesAndReadsFromTwoThreadsNeverShareAChipSelectWindow)
{
    constexpr int kRounds = 1000;
    CSpi spi;
    for (int i = 0; i < kRounds; ++i) {
        // Each answer has its own length, so frame sizes run from 32 to 1031 and tell which answer
        // was read. From i = 33 on a frame exceeds 64 bytes and takes two transfers, leaving a gap
        // into which an unguarded write could fall.
        fpga->queueAnswer(answer(static_cast<std::uint16_t>(16 + i)));
    }
    Bytes frame(100, 0xC3);
    // Holds both threads until each is ready, so that their loops overlap.
    std::latch start(2);
    std::thread writer([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            spi.SendDataToFpga(frame.data(), static_cast<std::uint16_t>(frame.size()));
        }
    });
    int framesRead = 0;
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
        SFrameWrapper wrapper;
        // Failures are counted, not asserted: leaving the test while the writer thread is still
        // joinable would terminate the process. A lost or torn answer makes the size differ from
        // 32 + i.
        if (spi.FpgaExtiInterupthandler(wrapper) && wrapper.bufferSize == std::size_t(32 + i)) {
            ++framesRead;
        }
    }
    writer.join();
    EXPECT_EQ(fpga->interleavedCalls(), 0U);
    EXPECT_EQ(framesRead, kRounds);
    const std::vector<Bytes> written = fpga->writtenFrames();
    EXPECT_EQ(written.size(), std::size_t{kRounds});
    EXPECT_EQ(std::count(written.begin(), written.end(), frame), kRounds) << "a write was torn by a read";
}

TEST(SpiLinkWithoutDevice, TheLinuxDriverReportsMissingNodesCleanly)
{
    ScopedSysRoot sys;
    // The previous driver is put back only after the inner block, so the link is built, used and
    // destroyed with the Linux driver installed.
    const std::shared_ptr<ISpiDriver> previous = ISpiDriver::install(std::make_shared<CLinuxSpiDriver>());
    {
        LogCapture log;
        CSpi spi;
        // The kernel's "no such file" reaches the link: a machine without the nodes, no fault.
        EXPECT_EQ(log.count("info open spi device fail\n"), 1U);
        EXPECT_EQ(log.count("info open fpga GPIO Interrupt fail\n"), 1U);
        Bytes frame(16, 0);
        spi.SendDataToFpga(frame.data(), 16);
        EXPECT_EQ(log.count("debug can't send spi message\n"), 1U);
        SFrameWrapper wrapper;
        EXPECT_FALSE(spi.FpgaExtiInterupthandler(wrapper));
        EXPECT_EQ(log.count("error"), 0U) << log.text();
    }
    ISpiDriver::install(previous);
}

}  // namespace
