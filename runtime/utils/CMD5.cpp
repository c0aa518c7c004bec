#include "runtime/utils/CMD5.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <vector>

CMD5::CMD5() : m_ctx(EVP_MD_CTX_new())
{
    if (m_ctx != nullptr) {
        EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr);
    }
}

CMD5::~CMD5()
{
    EVP_MD_CTX_free(m_ctx);
}

void CMD5::appendBuf(const void* data, std::size_t len)
{
    if (m_ctx == nullptr || m_finished || len == 0) {
        return;
    }
    EVP_DigestUpdate(m_ctx, data, len);
}

std::string CMD5::toStr() const
{
    if (m_finished || m_ctx == nullptr) {
        return m_digest;
    }
    m_finished = true;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_ctx, digest, &length) != 1) {
        return m_digest;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    m_digest.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        m_digest.push_back(kHex[digest[i] >> 4]);
        m_digest.push_back(kHex[digest[i] & 0x0F]);
    }
    return m_digest;
}

std::string CMD5::CalculateFileMd5(const std::string& path, std::size_t chunkSize)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    CMD5 md5;
    // The buffer is never larger than the file: a damaged parameter file of a few bytes, whose
    // digest goes to the log, costs no chunk of megabytes.
    file.seekg(0, std::ios::end);
    const std::streamoff fileSize = file.tellg();
    file.seekg(0, std::ios::beg);
    const std::size_t wanted = fileSize > 0 ? static_cast<std::size_t>(fileSize) : 1;
    std::vector<char> buffer(std::clamp<std::size_t>(wanted, 1, std::max<std::size_t>(chunkSize, 1)));
    while (true) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = file.gcount();
        // A stream that fails before the end (a directory, an I/O error) has no
        // digest worth giving.
        if (file.bad() || (file.fail() && !file.eof())) {
            return {};
        }
        md5.appendBuf(buffer.data(), static_cast<std::size_t>(got));
        if (file.eof()) {
            break;
        }
    }
    return md5.toStr();
}
