#include "runtime/utils/CAES.h"

#include "platform/CPlatformPaths.h"

#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Used when no valid key file is installed; the host software and the web
// application ship the same value.
constexpr char kDefaultKey[] = "VoraHostCipher16";
static_assert(sizeof(kDefaultKey) == CAES::kKeyLength + 1);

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
    cipher(buffer, length, true);
}

void CAES::DeAes(std::uint8_t* buffer, int length) const
{
    if (!checkLength(length)) {
        std::printf("The length of the ciphertext character must be a multiple of 16,now len = %d\n", length);
        std::fflush(stdout);
        return;
    }
    cipher(buffer, length, false);
}

void CAES::cipher(std::uint8_t* buffer, int length, bool encipher) const
{
    // A context per call: calls on several threads share nothing that is written.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // Whole blocks only, so nothing is held back for a final block: the output is exactly `length`
    // bytes, written over the input (the library allows that for the same pointer).
    int written = 0;
    int last = 0;
    const bool done =
        context != nullptr &&
        EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(m_key),
                          nullptr, encipher ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
        EVP_CipherUpdate(context.get(), buffer, &written, buffer, length) == 1 &&
        EVP_CipherFinal_ex(context.get(), buffer + written, &last) == 1 && written + last == length;
    if (!done) {
        // Only when the library cannot set the cipher up (out of memory), before anything is
        // written: with whole blocks and no padding the update itself does not fail.
        spdlog::error("CAES {} of {} bytes failed in the cipher library", encipher ? "encipher" : "decipher", length);
    }
}
