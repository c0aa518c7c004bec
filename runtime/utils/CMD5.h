#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

// MD5 digest of bytes given in pieces, as lower-case hexadecimal text.
class CMD5 {
public:
    CMD5();
    ~CMD5();
    CMD5(const CMD5&) = delete;
    CMD5& operator=(const CMD5&) = delete;

    void appendBuf(const void* data, std::size_t len);

    // Finishes the digest and returns its 32 hexadecimal characters. A finished
    // digest takes no more bytes; asking again returns the same text.
    std::string toStr() const;

    // MD5 of a file read `chunkSize` bytes at a time; empty when the file
    // cannot be opened or read.
    static std::string CalculateFileMd5(const std::string& path, std::size_t chunkSize);

private:
    evp_md_ctx_st* m_ctx;
    mutable bool m_finished = false;
    mutable std::string m_digest;
};
