// The BIFF8 record writer behind BasicExcel: little-endian fields, records of at most 8224 bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace YExcel::biff8 {

// Builds record bodies as little-endian bytes through chained calls, then Append frames one with a
// 2-byte type and a 2-byte length. Callers keep bodies within kMaxRecordBody, as WriteSst does by
// splitting into CONTINUE records. PatchU32 rewrites a field already in the stream, such as a
// sheet offset learned later.
constexpr std::size_t kMaxRecordBody = 8224;

class Body {
public:
    Body& U8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    Body& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    Body& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // Copies the double's bit pattern and writes its low 32 bits first, the little-endian order of
    // an 8-byte IEEE value.
    Body& F64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return U32(static_cast<std::uint32_t>(bits)).U32(static_cast<std::uint32_t>(bits >> 32));
    }
    Body& Chars(const std::u16string& text) {
        for (char16_t c : text) U16(c);
        return *this;
    }
    std::size_t Size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    void Clear() { bytes_.clear(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Appends one record (type, length, body) to the stream.
inline void Append(std::vector<std::uint8_t>& stream, std::uint16_t type, const Body& body) {
    const std::size_t n = body.Size();
    stream.push_back(type & 0xFF);
    stream.push_back(type >> 8);
    stream.push_back(n & 0xFF);
    stream.push_back(n >> 8);
    stream.insert(stream.end(), body.Bytes().begin(), body.Bytes().end());
}

inline void PatchU32(std::vector<std::uint8_t>& stream, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) stream[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace YExcel::biff8
