/*
 * Checks an AES-128 cipher that works in place on 16-byte blocks, against published vectors and
 * against OpenSSL in ECB mode. The key is shared state that a cipher object takes when it is made,
 * so a test has to set or reset the key before it makes the object. The key file tests write a
 * file under a temporary root, reset the key, and then tell from one encrypted block which key was
 * loaded.
 */
#include "runtime/utils/CAES.h"
#include "support/LogTap.h"

#include "platform/CPlatformPaths.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes two digits per step, so "0a1b" gives 0x0A and 0x1B. The bound i + 1 < size leaves out an
// odd last digit.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The input must hold at least key.size() bytes, because that many are copied without a check;
// further bytes are ignored.
CAES::Key keyFromBytes(const Bytes& bytes)
{
    CAES::Key key{};
    std::copy_n(bytes.begin(), key.size(), key.begin());
    return key;
}

CAES::Key keyFromText(const std::string& text)
{
    return keyFromBytes(Bytes(text.begin(), text.end()));
}

// An independent AES-128-ECB, to check that our cipher interoperates.
Bytes referenceEcb(const CAES::Key& key, const Bytes& in, bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    // Without padding the output is as long as the input, which allows a direct comparison with
    // the in-place cipher. The input must then be whole 16-byte blocks, or EVP_CipherFinal_ex
    // fails.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(in.size() + 16);
    int written = 0;
    int last = 0;
    EVP_CipherUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + written, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

// A linear congruential generator: the same size and seed give the same bytes on each run. The top
// byte of the state is used because the low bits of such a generator repeat after short periods.
Bytes patternBytes(std::size_t size, std::uint8_t seed)
{
    Bytes out(size);
    std::uint32_t x = 0x9E3779B9u ^ seed;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// Collects what goes to the default logger at info level and above while it lives.
class LogCapture {
public:
    std::string text() const { return m_capture.text("%+", spdlog::level::info); }

private:
    LogTap::Capture m_capture;
};

class CAESTest : public ::testing::Test {
protected:
    // The key outlives a single test, so it is dropped on both sides and a key set for one test
    // cannot reach the next.
    void SetUp() override { CAES::resetKey(); }
    void TearDown() override { CAES::resetKey(); }

    // The key a fresh CAES uses, told apart by what it makes of one block.
    static bool usesKey(const CAES::Key& key)
    {
        const Bytes plain = patternBytes(16, 7);
        Bytes buffer = plain;
        CAES().Aes(buffer.data(), 16);
        return buffer == referenceEcb(key, plain, true);
    }
};

TEST_F(CAESTest, PublishedExampleVectors)
{
    struct Vector {
        const char* name;
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        {"appendix C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        CAES::setKeyForTesting(keyFromBytes(fromHex(v.key)));
        CAES aes;
        Bytes buffer = fromHex(v.plain);
        aes.Aes(buffer.data(), static_cast<int>(buffer.size()));
        EXPECT_EQ(buffer, fromHex(v.cipher));
        aes.DeAes(buffer.data(), static_cast<int>(buffer.size()));
        EXPECT_EQ(buffer, fromHex(v.plain));
    }
}

TEST_F(CAESTest, SeveralBlocksInteroperateWithAnotherImplementation)
{
    const CAES::Key key = keyFromText("k3y-For_Testing!");
    CAES::setKeyForTesting(key);
    CAES aes;
    for (std::size_t size : {16u, 32u, 80u, 1024u}) {
        SCOPED_TRACE(size);
        const Bytes plain = patternBytes(size, static_cast<std::uint8_t>(size));

        Bytes buffer = plain;
        aes.Aes(buffer.data(), static_cast<int>(size));
        EXPECT_EQ(buffer, referenceEcb(key, plain, true));
        aes.DeAes(buffer.data(), static_cast<int>(size));
        EXPECT_EQ(buffer, plain);

        // Cipher text from OpenSSL tests DeAes even if Aes went wrong above, since EXPECT_EQ does
        // not end the test.
        Bytes foreign = referenceEcb(key, plain, true);
        aes.DeAes(foreign.data(), static_cast<int>(size));
        EXPECT_EQ(foreign, plain);
    }
}

// Blocks are enciphered independently, with neither chaining nor position mixed in. A change to a
// chained mode would fail here.
TEST_F(CAESTest, EqualBlocksGiveEqualCipherBlocks)
{
    CAES::setKeyForTesting(keyFromText("0123456789abcdef"));
    Bytes buffer = patternBytes(16, 1);
    buffer.insert(buffer.end(), buffer.begin(), buffer.end());
    const Bytes plain = buffer;
    CAES aes;
    aes.Aes(buffer.data(), 32);
    EXPECT_NE(buffer, plain);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 16, buffer.begin() + 16));
}

// -16 is a multiple of 16 and still refused, as is 0, so a length must be positive too. The
// printed text is compared whole, punctuation included.
TEST_F(CAESTest, RefusedLengthsLeaveTheBufferAndSaySo)
{
    CAES aes;
    for (int length : {0, 15, 17, 31, -16}) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(CAES::checkLength(length));
        // 48 bytes exceed the largest length tried, 31, so a cipher that rounded up to 32 would
        // still write inside the buffer and be noticed.
        const Bytes plain = patternBytes(48, 3);
        Bytes buffer = plain;

        ::testing::internal::CaptureStdout();
        aes.Aes(buffer.data(), length);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "The length of the plaintext character must be a multiple of 16,now len = " + std::to_string(length) +
                      "\n");
        EXPECT_EQ(buffer, plain);

        ::testing::internal::CaptureStdout();
        aes.DeAes(buffer.data(), length);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "The length of the ciphertext character must be a multiple of 16,now len = " +
                      std::to_string(length) + "\n");
        EXPECT_EQ(buffer, plain);
    }
    for (int length : {16, 32, 4096}) {
        EXPECT_TRUE(CAES::checkLength(length)) << length;
    }
}

TEST_F(CAESTest, KeyLengthCheck)
{
    EXPECT_TRUE(CAES::checkKeyLen(16));
    EXPECT_FALSE(CAES::checkKeyLen(15));
    EXPECT_FALSE(CAES::checkKeyLen(32));
    EXPECT_FALSE(CAES::checkKeyLen(0));
}

class CAESKeyFileTest : public CAESTest {
protected:
    // Members are initialised in the order they are declared, so the temporary root exists before
    // rootPath() is called for m_path. Swapping the two would compute the path without it.
    TempRoot m_root{true};
    std::string m_path = CPlatformPaths::rootPath(CAES::kKeyFile);

    void writeKeyFile(const std::string& content)
    {
        std::filesystem::create_directories(std::filesystem::path(m_path).parent_path());
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << content;
    }
};

TEST_F(CAESKeyFileTest, KeyComesFromTheFileOrTheDefault)
{
    struct Case {
        const char* name;
        std::string content;
        bool write;  // false: no key file at all
        std::string expectedKey;
        bool warned;
    };
    // One line ending, LF or CR LF, is taken off; the rest must be 16 printable ASCII characters,
    // or the default key is used with a warning. Two newlines make 18 bytes, and 17 remain after
    // one is removed. The last two rows do have 16 bytes and fail on their content. A missing file
    // is normal and gives no warning.
    const Case cases[] = {
        {"no file", "", false, "VoraHostCipher16", false},
        {"exact", "Qz7#pL0v!Rk2@xW9", true, "Qz7#pL0v!Rk2@xW9", false},
        {"trailing newline", "Qz7#pL0v!Rk2@xW9\n", true, "Qz7#pL0v!Rk2@xW9", false},
        {"trailing CR LF", "Qz7#pL0v!Rk2@xW9\r\n", true, "Qz7#pL0v!Rk2@xW9", false},
        {"empty", "", true, "VoraHostCipher16", true},
        {"too short", "Qz7#pL0v!Rk2@xW", true, "VoraHostCipher16", true},
        {"too long", "Qz7#pL0v!Rk2@xW9Y", true, "VoraHostCipher16", true},
        {"two newlines", "Qz7#pL0v!Rk2@xW9\n\n", true, "VoraHostCipher16", true},
        {"not ASCII", "Qz7#pL0v!Rk2@x\xC3\xA9", true, "VoraHostCipher16", true},
        {"control character", "Qz7#pL0v!Rk2@x\t9", true, "VoraHostCipher16", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_path);
        if (c.write) {
            writeKeyFile(c.content);
        }
        CAES::resetKey();
        // The capture has to start before usesKey(), because the key is loaded, and a warning
        // written, inside that call.
        LogCapture log;
        EXPECT_TRUE(usesKey(keyFromText(c.expectedKey)));
        const std::string logged = log.text();
        if (c.warned) {
            EXPECT_NE(logged.find("cipher key file " + m_path + " is malformed"), std::string::npos) << logged;
            // Not even part of the broken key may show.
            EXPECT_EQ(logged.find("Qz7#pL0v"), std::string::npos) << logged;
        } else {
            EXPECT_EQ(logged, "");
        }
    }
}

TEST_F(CAESKeyFileTest, DirectoryInPlaceOfTheFileFallsBackWithAWarning)
{
    std::filesystem::create_directories(m_path);
    LogCapture log;
    EXPECT_TRUE(usesKey(keyFromText("VoraHostCipher16")));
    EXPECT_NE(log.text().find(m_path), std::string::npos);
}

TEST_F(CAESKeyFileTest, FileIsReadOnceUntilReset)
{
    writeKeyFile("AAAAAAAAAAAAAAAA");
    // Making this object loads the key, so the file written next has no effect until resetKey().
    CAES early;
    writeKeyFile("BBBBBBBBBBBBBBBB");
    EXPECT_TRUE(usesKey(keyFromText("AAAAAAAAAAAAAAAA")));

    CAES::resetKey();
    EXPECT_TRUE(usesKey(keyFromText("BBBBBBBBBBBBBBBB")));

    // An object keeps the key it was made with.
    const Bytes plain = patternBytes(16, 7);
    Bytes buffer = plain;
    early.Aes(buffer.data(), 16);
    EXPECT_EQ(buffer, referenceEcb(keyFromText("AAAAAAAAAAAAAAAA"), plain, true));
}

TEST_F(CAESKeyFileTest, ThreadsShareOneKeyAndCipherIndependently)
{
    writeKeyFile("Th4eadS4fe-Key!!");
    const CAES::Key key = keyFromText("Th4eadS4fe-Key!!");
    const CAES shared;
    CAES::resetKey();  // the threads race to load the key

    constexpr int kThreads = 8;
    std::vector<Bytes> plains;
    // Both result vectors have their full size before the first thread starts, and a thread writes
    // only at its own index. No element is shared between writers, so no lock is needed.
    std::vector<Bytes> own(kThreads);
    std::vector<Bytes> viaShared(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        plains.push_back(patternBytes(256, static_cast<std::uint8_t>(i)));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, i] {
            own[i] = plains[i];
            CAES().Aes(own[i].data(), static_cast<int>(own[i].size()));
            viaShared[i] = plains[i];
            shared.Aes(viaShared[i].data(), static_cast<int>(viaShared[i].size()));
            shared.DeAes(viaShared[i].data(), static_cast<int>(viaShared[i].size()));
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(own[i], referenceEcb(key, plains[i], true)) << i;
        EXPECT_EQ(viaShared[i], plains[i]) << i;
    }
}

}  // namespace
