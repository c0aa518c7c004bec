#pragma once

#include <array>
#include <cstdint>

// AES-128 (FIPS-197) in electronic-codebook mode: every 16-byte block is
// enciphered on its own, in place, with no chaining and no padding. The key is
// shared with the host software and the web application; it comes from the
// key file under the data folder and falls back to a default when that file is
// missing or malformed. The key is never written to a log or the console.
class CAES {
public:
    static constexpr int kBlockSize = 16;
    static constexpr int kKeyLength = 16;
    static constexpr const char* kKeyFile = "/data/local/videoProcessor/cipherKey";

    using Key = std::array<std::uint8_t, kKeyLength>;

    // Takes the process-wide key (reading the key file the first time).
    CAES();
    ~CAES() {}

    // Enciphers / deciphers `length` bytes in place. A length that is not a
    // positive multiple of 16 leaves the buffer untouched and is reported on
    // standard output only; use checkLength() to learn it beforehand.
    void Aes(std::uint8_t* buffer, int length) const;
    void DeAes(std::uint8_t* buffer, int length) const;
    void Aes(char* buffer, int length) const { Aes(reinterpret_cast<std::uint8_t*>(buffer), length); }
    void DeAes(char* buffer, int length) const { DeAes(reinterpret_cast<std::uint8_t*>(buffer), length); }

    // True when Aes/DeAes would accept `length`: a positive multiple of 16.
    static bool checkLength(int length) { return length > 0 && length % kBlockSize == 0; }
    static bool checkKeyLen(int n) { return n == kKeyLength; }

    // Test seams: force the process-wide key, or drop it so that the next
    // CAES reads the key file again. Objects already made keep their key.
    static void setKeyForTesting(const Key& key);
    static void resetKey();

private:
    using State = std::array<std::array<std::uint8_t, 4>, 4>;  // state[row][column]
    using Word = std::array<std::uint8_t, 4>;
    using KeySchedule = std::array<std::uint32_t, 44>;

    // The schedule belongs to the caller, so calls on several threads never
    // share one being written.
    void extendKey(KeySchedule& w) const;
    static void addRoundKey(State& state, const KeySchedule& w, int round);
    static void subBytes(State& state);
    static void deSubBytes(State& state);
    static void shiftRows(State& state);
    static void deShiftRows(State& state);
    static void mixColumns(State& state);
    static void deMixColumns(State& state);
    static void convertToIntArray(const std::uint8_t* block, State& state);
    static void convertArrayToStr(const State& state, std::uint8_t* block);
    static std::uint32_t getWordFromStr(const std::uint8_t* bytes);
    static void splitIntToArray(std::uint32_t value, Word& bytes);
    static std::uint32_t mergeArrayToInt(const Word& bytes);
    static void leftLoop4int(Word& bytes, int step);
    static void rightLoop4int(Word& bytes, int step);
    static std::uint32_t T(std::uint32_t word, int round);
    static std::uint8_t getNumFromSBox(std::uint8_t index);
    static std::uint8_t getNumFromS1Box(std::uint8_t index);
    static int getLeft4Bit(std::uint8_t value) { return (value >> 4) & 0x0F; }
    static int getRight4Bit(std::uint8_t value) { return value & 0x0F; }
    static std::uint8_t getIntFromChar(char c) { return static_cast<std::uint8_t>(c); }
    static std::uint8_t GFMul(std::uint8_t n, std::uint8_t s);
    static std::uint8_t GFMul2(std::uint8_t s);
    static std::uint8_t GFMul3(std::uint8_t s);
    static std::uint8_t GFMul4(std::uint8_t s);
    static std::uint8_t GFMul8(std::uint8_t s);
    static std::uint8_t GFMul9(std::uint8_t s);
    static std::uint8_t GFMul11(std::uint8_t s);
    static std::uint8_t GFMul12(std::uint8_t s);
    static std::uint8_t GFMul13(std::uint8_t s);
    static std::uint8_t GFMul14(std::uint8_t s);
    static void addRoundTowArray(State& a, const State& b);
    static void getArrayFrom4W(const KeySchedule& w, int round, State& out);

    char m_key[kKeyLength + 1];  // 16 key characters and a NUL
};
