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
    // The cipher itself is the crypto library's AES-128 in ECB mode without padding.
    void cipher(std::uint8_t* buffer, int length, bool encipher) const;

    char m_key[kKeyLength + 1];  // 16 key characters and a NUL
};
