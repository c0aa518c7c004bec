#include "runtime/utils/CAES.h"

#include "platform/CPlatformPaths.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Used when no valid key file is installed; the host software and the web
// application ship the same value.
constexpr char kDefaultKey[] = "VoraHostCipher16";
static_assert(sizeof(kDefaultKey) == CAES::kKeyLength + 1);

constexpr std::uint8_t kSBox[16][16] = {
    {0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76},
    {0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0},
    {0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15},
    {0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75},
    {0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84},
    {0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf},
    {0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8},
    {0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2},
    {0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73},
    {0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb},
    {0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79},
    {0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08},
    {0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a},
    {0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e},
    {0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf},
    {0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16},
};

constexpr std::uint8_t kS1Box[16][16] = {
    {0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb},
    {0x7c, 0xe3, 0x39, 0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb},
    {0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2, 0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e},
    {0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76, 0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25},
    {0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc, 0x5d, 0x65, 0xb6, 0x92},
    {0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d, 0x84},
    {0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06},
    {0xd0, 0x2c, 0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b},
    {0x3a, 0x91, 0x11, 0x41, 0x4f, 0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73},
    {0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85, 0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e},
    {0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62, 0x0e, 0xaa, 0x18, 0xbe, 0x1b},
    {0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd, 0x5a, 0xf4},
    {0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f},
    {0x60, 0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef},
    {0xa0, 0xe0, 0x3b, 0x4d, 0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61},
    {0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6, 0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d},
};

// Round constants, in the most significant byte of the word.
constexpr std::uint32_t kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                     0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

constexpr std::uint8_t kMixMatrix[4][4] = {{2, 3, 1, 1}, {1, 2, 3, 1}, {1, 1, 2, 3}, {3, 1, 1, 2}};
constexpr std::uint8_t kDeMixMatrix[4][4] = {
    {0xe, 0xb, 0xd, 0x9}, {0x9, 0xe, 0xb, 0xd}, {0xd, 0x9, 0xe, 0xb}, {0xb, 0xd, 0x9, 0xe}};

// The installed key is read once per process; every CAES copies it.
struct KeyStore {
    std::mutex mutex;
    std::optional<CAES::Key> key;
};

KeyStore& keyStore()
{
    static KeyStore store;
    return store;
}

CAES::Key defaultKey()
{
    CAES::Key key{};
    for (int i = 0; i < CAES::kKeyLength; ++i) {
        key[i] = static_cast<std::uint8_t>(kDefaultKey[i]);
    }
    return key;
}

// Exactly 16 printable ASCII characters, optionally followed by one line end.
std::optional<CAES::Key> parseKey(std::string text)
{
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
    }
    if (text.size() != static_cast<std::size_t>(CAES::kKeyLength)) {
        return std::nullopt;
    }
    CAES::Key key{};
    for (int i = 0; i < CAES::kKeyLength; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) {
            return std::nullopt;
        }
        key[i] = c;
    }
    return key;
}

CAES::Key loadKey()
{
    const std::string path = CPlatformPaths::rootPath(CAES::kKeyFile);
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        return defaultKey();
    }
    std::optional<CAES::Key> key;
    if (status.type() == std::filesystem::file_type::regular) {
        std::ifstream in(path, std::ios::binary);
        // A valid file is at most 18 bytes; read one more so a longer one is seen as too long.
        std::string text(CAES::kKeyLength + 3, '\0');
        if (in.read(text.data(), static_cast<std::streamsize>(text.size())) || in.eof()) {
            text.resize(static_cast<std::size_t>(in.gcount()));
            key = parseKey(std::move(text));
        }
    }
    if (!key) {
        // Only the path: the content is the secret, even when it is broken.
        spdlog::warn("cipher key file {} is malformed, using the default key", path);
        return defaultKey();
    }
    return *key;
}

}  // namespace

CAES::CAES()
{
    KeyStore& store = keyStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!store.key) {
        store.key = loadKey();
    }
    for (int i = 0; i < kKeyLength; ++i) {
        m_key[i] = static_cast<char>((*store.key)[i]);
    }
    m_key[kKeyLength] = '\0';
}

void CAES::setKeyForTesting(const Key& key)
{
    KeyStore& store = keyStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.key = key;
}

void CAES::resetKey()
{
    KeyStore& store = keyStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.key.reset();
}

void CAES::Aes(std::uint8_t* buffer, int length) const
{
    if (!checkLength(length)) {
        std::printf("The length of the plaintext character must be a multiple of 16,now len = %d\n", length);
        std::fflush(stdout);
        return;
    }
    KeySchedule w{};
    extendKey(w);
    State state{};
    for (int offset = 0; offset < length; offset += kBlockSize) {
        std::uint8_t* block = buffer + offset;
        convertToIntArray(block, state);
        addRoundKey(state, w, 0);
        for (int round = 1; round < 10; ++round) {
            subBytes(state);
            shiftRows(state);
            mixColumns(state);
            addRoundKey(state, w, round);
        }
        subBytes(state);
        shiftRows(state);
        addRoundKey(state, w, 10);
        convertArrayToStr(state, block);
    }
}

void CAES::DeAes(std::uint8_t* buffer, int length) const
{
    if (!checkLength(length)) {
        std::printf("The length of the ciphertext character must be a multiple of 16,now len = %d\n", length);
        std::fflush(stdout);
        return;
    }
    KeySchedule w{};
    extendKey(w);
    State state{};
    State roundKey{};
    for (int offset = 0; offset < length; offset += kBlockSize) {
        std::uint8_t* block = buffer + offset;
        convertToIntArray(block, state);
        addRoundKey(state, w, 10);
        for (int round = 9; round >= 1; --round) {
            deSubBytes(state);
            deShiftRows(state);
            deMixColumns(state);
            // InvMixColumns is linear, so mixing the round key too equals
            // adding it before InvMixColumns.
            getArrayFrom4W(w, round, roundKey);
            deMixColumns(roundKey);
            addRoundTowArray(state, roundKey);
        }
        deSubBytes(state);
        deShiftRows(state);
        addRoundKey(state, w, 0);
        convertArrayToStr(state, block);
    }
}

void CAES::extendKey(KeySchedule& w) const
{
    std::uint8_t key[kKeyLength];
    for (int i = 0; i < kKeyLength; ++i) {
        key[i] = getIntFromChar(m_key[i]);
    }
    for (int i = 0; i < 4; ++i) {
        w[i] = getWordFromStr(key + 4 * i);
    }
    for (int i = 4, round = 0; i < 44; ++i) {
        if (i % 4 == 0) {
            w[i] = w[i - 4] ^ T(w[i - 1], round);
            ++round;
        } else {
            w[i] = w[i - 4] ^ w[i - 1];
        }
    }
}

void CAES::addRoundKey(State& state, const KeySchedule& w, int round)
{
    for (int column = 0; column < 4; ++column) {
        Word bytes{};
        splitIntToArray(w[round * 4 + column], bytes);
        for (int row = 0; row < 4; ++row) {
            state[row][column] ^= bytes[row];
        }
    }
}

void CAES::subBytes(State& state)
{
    for (auto& row : state) {
        for (auto& value : row) {
            value = getNumFromSBox(value);
        }
    }
}

void CAES::deSubBytes(State& state)
{
    for (auto& row : state) {
        for (auto& value : row) {
            value = getNumFromS1Box(value);
        }
    }
}

void CAES::shiftRows(State& state)
{
    for (int row = 1; row < 4; ++row) {
        leftLoop4int(state[row], row);
    }
}

void CAES::deShiftRows(State& state)
{
    for (int row = 1; row < 4; ++row) {
        rightLoop4int(state[row], row);
    }
}

void CAES::mixColumns(State& state)
{
    const State in = state;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            state[row][column] = GFMul(kMixMatrix[row][0], in[0][column]) ^ GFMul(kMixMatrix[row][1], in[1][column]) ^
                                 GFMul(kMixMatrix[row][2], in[2][column]) ^ GFMul(kMixMatrix[row][3], in[3][column]);
        }
    }
}

void CAES::deMixColumns(State& state)
{
    const State in = state;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            state[row][column] =
                GFMul(kDeMixMatrix[row][0], in[0][column]) ^ GFMul(kDeMixMatrix[row][1], in[1][column]) ^
                GFMul(kDeMixMatrix[row][2], in[2][column]) ^ GFMul(kDeMixMatrix[row][3], in[3][column]);
        }
    }
}

void CAES::convertToIntArray(const std::uint8_t* block, State& state)
{
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            state[row][column] = block[row + 4 * column];
        }
    }
}

void CAES::convertArrayToStr(const State& state, std::uint8_t* block)
{
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            block[row + 4 * column] = state[row][column];
        }
    }
}

std::uint32_t CAES::getWordFromStr(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

void CAES::splitIntToArray(std::uint32_t value, Word& bytes)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t CAES::mergeArrayToInt(const Word& bytes)
{
    return getWordFromStr(bytes.data());
}

void CAES::leftLoop4int(Word& bytes, int step)
{
    const Word in = bytes;
    for (int i = 0; i < 4; ++i) {
        bytes[i] = in[(i + step) % 4];
    }
}

void CAES::rightLoop4int(Word& bytes, int step)
{
    const Word in = bytes;
    for (int i = 0; i < 4; ++i) {
        bytes[(i + step) % 4] = in[i];
    }
}

std::uint32_t CAES::T(std::uint32_t word, int round)
{
    Word bytes{};
    splitIntToArray(word, bytes);
    leftLoop4int(bytes, 1);
    for (auto& value : bytes) {
        value = getNumFromSBox(value);
    }
    return mergeArrayToInt(bytes) ^ kRcon[round];
}

std::uint8_t CAES::getNumFromSBox(std::uint8_t index)
{
    return kSBox[getLeft4Bit(index)][getRight4Bit(index)];
}

std::uint8_t CAES::getNumFromS1Box(std::uint8_t index)
{
    return kS1Box[getLeft4Bit(index)][getRight4Bit(index)];
}

std::uint8_t CAES::GFMul2(std::uint8_t s)
{
    // Multiply by x, reducing by the FIPS-197 polynomial x^8 + x^4 + x^3 + x + 1.
    const std::uint8_t shifted = static_cast<std::uint8_t>(s << 1);
    return (s & 0x80) ? static_cast<std::uint8_t>(shifted ^ 0x1b) : shifted;
}

std::uint8_t CAES::GFMul3(std::uint8_t s)
{
    return GFMul2(s) ^ s;
}

std::uint8_t CAES::GFMul4(std::uint8_t s)
{
    return GFMul2(GFMul2(s));
}

std::uint8_t CAES::GFMul8(std::uint8_t s)
{
    return GFMul2(GFMul4(s));
}

std::uint8_t CAES::GFMul9(std::uint8_t s)
{
    return GFMul8(s) ^ s;
}

std::uint8_t CAES::GFMul11(std::uint8_t s)
{
    return GFMul9(s) ^ GFMul2(s);
}

std::uint8_t CAES::GFMul12(std::uint8_t s)
{
    return GFMul8(s) ^ GFMul4(s);
}

std::uint8_t CAES::GFMul13(std::uint8_t s)
{
    return GFMul12(s) ^ s;
}

std::uint8_t CAES::GFMul14(std::uint8_t s)
{
    return GFMul12(s) ^ GFMul2(s);
}

std::uint8_t CAES::GFMul(std::uint8_t n, std::uint8_t s)
{
    switch (n) {
        case 1: return s;
        case 2: return GFMul2(s);
        case 3: return GFMul3(s);
        case 4: return GFMul4(s);
        case 8: return GFMul8(s);
        case 9: return GFMul9(s);
        case 11: return GFMul11(s);
        case 12: return GFMul12(s);
        case 13: return GFMul13(s);
        case 14: return GFMul14(s);
        default: break;
    }
    // Any other factor: shift-and-add over the bits of n.
    std::uint8_t result = 0;
    for (; n != 0; n >>= 1, s = GFMul2(s)) {
        if (n & 1) {
            result ^= s;
        }
    }
    return result;
}

void CAES::addRoundTowArray(State& a, const State& b)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            a[row][column] ^= b[row][column];
        }
    }
}

void CAES::getArrayFrom4W(const KeySchedule& w, int round, State& out)
{
    for (int column = 0; column < 4; ++column) {
        Word bytes{};
        splitIntToArray(w[round * 4 + column], bytes);
        for (int row = 0; row < 4; ++row) {
            out[row][column] = bytes[row];
        }
    }
}
