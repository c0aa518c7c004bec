#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The traditional zip encryption: three 32-bit keys advanced by every plain
// byte. Weak by today's standards; kept only so that archives made with a
// password can be written and read.
class CZipCrypt {
public:
    // Keys at their initial values, then advanced with every byte of the password.
    explicit CZipCrypt(const std::string& password);

    std::uint8_t encrypt(std::uint8_t plain);
    std::uint8_t decrypt(std::uint8_t cipher);
    void decrypt(std::uint8_t* data, std::size_t size);
    void encrypt(std::uint8_t* data, std::size_t size);

private:
    std::uint8_t streamByte() const;
    void update(std::uint8_t plain);

    std::uint32_t m_keys[3];
};
