// SHA-256 (FIPS 180-4), to tell whether a file is still the one the user agreed
// to: a digest an attacker cannot match with other content, unlike a checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Sha256
{
public:
    Sha256();
    void Update(const void* data, size_t length);
    void Update(const std::string& bytes) { Update(bytes.data(), bytes.size()); }
    // The digest in 64 lower-case hexadecimal digits; the object is spent after it.
    std::string HexDigest();

private:
    void Block(const unsigned char* block);

    uint32_t m_state[8];
    unsigned char m_buffer[64];
    size_t m_used = 0;
    uint64_t m_length = 0;
};

// The digest of `bytes` in hexadecimal.
std::string Sha256Hex(const std::string& bytes);
