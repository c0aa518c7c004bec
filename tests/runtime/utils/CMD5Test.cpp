/*
 * Checks that an MD5 digest depends only on the bytes fed in, not on how they are split. Strings
 * go in whole and byte by byte against fixed digests; a file read in several chunk sizes must
 * match the digest of the same bytes held in memory.
 */
#include "runtime/utils/CMD5.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(CMD5, Rfc1321VectorsWholeAndInPieces)
{
    struct Case {
        std::string input;
        const char* digest;
    };
    for (const Case& c :
         {Case{"", "d41d8cd98f00b204e9800998ecf8427e"}, Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
          Case{"abc", "900150983cd24fb0d6963f7d28e17f72"}, Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
          Case{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
               "57edf4a22be3c955ac49da2e2107b67a"}}) {
        CMD5 whole;
        whole.appendBuf(c.input.data(), c.input.size());
        EXPECT_EQ(whole.toStr(), c.digest) << c.input;

        CMD5 pieces;
        for (char ch : c.input) {
            pieces.appendBuf(&ch, 1);
        }
        EXPECT_EQ(pieces.toStr(), c.digest) << c.input;
    }
}

// The first toStr closes the digest: bytes appended later are ignored, so asking again gives the
// digest of "abc".
TEST(CMD5, AFinishedDigestStaysTheSame)
{
    CMD5 md5;
    md5.appendBuf("abc", 3);
    const std::string first = md5.toStr();
    md5.appendBuf("more", 4);
    EXPECT_EQ(md5.toStr(), first);
}

TEST(CMD5, FileDigestDoesNotDependOnTheChunkSize)
{
    TempRoot root;
    std::string content(1000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i % 251);
    }
    const std::string path = (root / "data").string();
    std::ofstream(path, std::ios::binary) << content;
    CMD5 expected;
    expected.appendBuf(content.data(), content.size());
    const std::string digest = expected.toStr();

    // Chunk 0 must still cover the whole file; 7 leaves a last piece of 6 bytes (142 * 7 = 994),
    // and 4096 exceeds the file.
    for (std::size_t chunk : {0u, 1u, 7u, 1000u, 4096u}) {
        EXPECT_EQ(CMD5::CalculateFileMd5(path, chunk), digest) << chunk;
    }
    EXPECT_EQ(CMD5::CalculateFileMd5((root / "missing").string(), 64), "");
    EXPECT_EQ(CMD5::CalculateFileMd5(root.path().string(), 64), "");
}
