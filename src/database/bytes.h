// Little- and big-endian decoding and encoding over byte spans, in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace furlox {

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

// Bytes 34 12 give 0x1234. As in the other functions here, the span does not check the index: the
// caller must make sure that the whole value lies inside it.
inline std::uint16_t LoadU16LE(Bytes b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint16_t LoadU16BE(Bytes b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
inline std::uint32_t LoadU32LE(Bytes b, std::size_t at) {
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint32_t LoadU32BE(Bytes b, std::size_t at) {
    return (static_cast<std::uint32_t>(b[at]) << 24) |
           (static_cast<std::uint32_t>(b[at + 1]) << 16) |
           (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}
inline std::uint64_t LoadU64BE(Bytes b, std::size_t at) {
    std::uint64_t v;
    // Copied rather than read through a cast pointer, since the position may be unaligned. The
    // swap that follows presumes a little-endian host.
    std::memcpy(&v, b.data() + at, 8);
    return __builtin_bswap64(v);
}
inline std::int32_t LoadI32LE(Bytes b, std::size_t at) {
    // The bits are kept as they are, so FF FF FF FF gives -1.
    return static_cast<std::int32_t>(LoadU32LE(b, at));
}

inline void StoreU16LE(MutableBytes b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreU16BE(MutableBytes b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void StoreU32LE(MutableBytes b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void StoreU32BE(MutableBytes b, std::size_t at, std::uint32_t v) {
    // Byte 0 takes the top eight bits, with shifts of 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
inline void StoreI32LE(MutableBytes b, std::size_t at, std::int32_t v) {
    StoreU32LE(b, at, static_cast<std::uint32_t>(v));
}

}  // namespace furlox
