// The unique code in the names of the files the web pages show.
#include "module/og/osd/COsdEvent.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "platform/network/CLinuxNetInterfaceSocket.h"

#include <time.h>
#include <unistd.h>

#include <mutex>
#include <random>

namespace {

// The order of the characters defines the digit values: 0 to 9, then A to Z as 10 to 35, then a to
// z as 36 to 61.
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr uint64_t kBase = 62;

std::mutex g_seamsMutex;
std::function<uint64_t()> g_hardwareAddress;  // guarded by g_seamsMutex
std::function<uint64_t()> g_clock;            // guarded by g_seamsMutex
std::function<uint64_t()> g_random;           // guarded by g_seamsMutex

std::string base62(uint64_t value)
{
    std::string digits;
    // The loop body runs at least once, so 0 becomes "0" rather than an empty string. Digits come
    // out lowest first and are put in front: 125 is 2 * 62 + 1 and gives "21". Nothing is padded,
    // so lengths vary.
    do {
        digits.insert(digits.begin(), kDigits[value % kBase]);
        value /= kBase;
    } while (value != 0);
    return digits;
}

// The real-time clock in 100 ns since 1970.
uint64_t clockNow()
{
    std::function<uint64_t()> clock;
    {
        std::lock_guard<std::mutex> lock(g_seamsMutex);
        // The function is copied under the lock and called after its release, so it may take its
        // time or call the setters without a deadlock.
        clock = g_clock;
    }
    if (clock) {
        return clock();
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 10000000ULL + static_cast<uint64_t>(now.tv_nsec) / 100;
}

}  // namespace

// Packs time, process and hardware address into two 64-bit halves. The low 32 bits of the time
// lead the first half, followed by the next 16 and then 12 more; the top four bits of the time are
// dropped. Only the low 16 bits of the process id are kept: 70000 goes in as 4464.
std::string COsdUniqueName::code(uint64_t time100ns, uint32_t processId, uint64_t mac48)
{
    const uint64_t upper =
        ((time100ns & 0xFFFFFFFFULL) << 32) | (((time100ns >> 32) & 0xFFFFULL) << 16) | ((time100ns >> 48) & 0x0FFFULL);
    const uint64_t lower = (uint64_t(processId & 0xFFFF) << 48) | (mac48 & 0xFFFFFFFFFFFFULL);
    return base62(upper) + "-" + base62(lower);
}

namespace {
// Per thread, so that two names made in the same 100 ns on one thread still differ.
uint64_t orderedNow()
{
    thread_local uint64_t last = 0;
    const uint64_t now = clockNow();
    // Strictly increasing even when the clock stands still or is set back: after 500, a reading of
    // 500 or of 300 both give 501.
    last = last < now ? now : last + 1;
    return last;
}

uint64_t randomDraw()
{
    std::function<uint64_t()> random;
    {
        std::lock_guard<std::mutex> lock(g_seamsMutex);
        random = g_random;
    }
    if (random) {
        return random();
    }
    // One process-wide source, opened on first use.
    static std::mutex deviceMutex;
    // Initialised once even if several threads arrive together; the draws themselves are
    // serialised by deviceMutex, since the device object is shared.
    static std::random_device device("/dev/urandom");
    std::lock_guard<std::mutex> lock(deviceMutex);
    std::uniform_int_distribution<uint64_t> uniform;
    return uniform(device);
}
}  // namespace

std::string COsdUniqueName::next()
{
    return code(orderedNow(), static_cast<uint32_t>(getpid()), hardwareAddress());
}

std::string COsdUniqueName::nextVersion1()
{
    // Version 1 UUIDs count time from October 1582, so the 1970 based clock is shifted by this
    // many 100 ns steps.
    constexpr uint64_t kGregorianOffset = 0x01B21DD213814000ULL;
    const uint64_t t = orderedNow() + kGregorianOffset;
    const uint64_t upper = (t << 32) | ((t >> 16) & 0xFFFF0000ULL) | ((t >> 48) & 0x0FFFULL) | 0x1000ULL;
    // The low bits of the time take the place that code gives to the process id. The next line
    // overwrites the top two with the variant bits 10, leaving 14 bits of time there.
    uint64_t lower = (t << 48) | (hardwareAddress() & 0xFFFFFFFFFFFFULL);
    lower = (lower | (1ULL << 63)) & ~(1ULL << 62);
    return base62(upper) + "-" + base62(lower);
}

std::string COsdUniqueName::random4()
{
    const uint64_t first = randomDraw();
    const uint64_t second = randomDraw();
    // Bits 12 to 15 carry the version number 4 and the top two bits of the second half the
    // variant; the other 122 bits stay random.
    const uint64_t upper = (first & ~0xF000ULL) | 0x4000ULL;
    const uint64_t lower = (second & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    return base62(upper) + "-" + base62(lower);
}

// Passing an empty function brings back the real source, here as in the two other setters.
void COsdUniqueName::setRandomForTesting(std::function<uint64_t()> random)
{
    std::lock_guard<std::mutex> lock(g_seamsMutex);
    g_random = std::move(random);
}

// Reads the interface anew on each call. If the socket cannot be opened or the address cannot be
// read the result is 0, and names are then told apart by time and process id alone.
uint64_t COsdUniqueName::hardwareAddress()
{
    std::function<uint64_t()> reader;
    {
        std::lock_guard<std::mutex> lock(g_seamsMutex);
        reader = g_hardwareAddress;
    }
    if (reader) {
        return reader();
    }
    std::unique_ptr<INetInterfaceSocket> socket = CLinuxNetInterfaceSocket::open();
    uint8_t mac[6] = {};
    if (socket == nullptr || !socket->readHardwareAddress("eth0", mac)) {
        return 0;
    }
    uint64_t value = 0;
    for (const uint8_t byte : mac) {
        // The first byte ends up highest: bytes 1 and 2 in sequence give 0x0102.
        value = (value << 8) | byte;
    }
    return value;
}

void COsdUniqueName::setHardwareAddressForTesting(std::function<uint64_t()> reader)
{
    std::lock_guard<std::mutex> lock(g_seamsMutex);
    g_hardwareAddress = std::move(reader);
}

void COsdUniqueName::setClockForTesting(std::function<uint64_t()> clock)
{
    std::lock_guard<std::mutex> lock(g_seamsMutex);
    g_clock = std::move(clock);
}

std::string tagSOGOsdSubtitleInfo::getThumbnailFileName()
{
    // Each call makes a new name, so a caller that needs it again has to keep the result.
    return "thumb_" + COsdUniqueName::next() + ".png";
}
