#include "database/packed_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace furlox {

void UnpackName(std::string& s, std::size_t capacity, std::size_t count) {
    const std::size_t n = std::min<std::size_t>(count, 32);
    while (s.size() < n && s.size() < capacity) s.push_back('\0');
    std::uint8_t work[32] = {};
    std::memcpy(work, s.data(), std::min(n, s.size()));
    std::string out(n, ' ');
    for (std::size_t i = 0; i < n; ++i) {
        // Code i occupies bits 5*i .. 5*i+4 of the big-endian bit string.
        const std::size_t bit = 5 * i;
        const std::size_t byte = bit / 8;
        const unsigned pair =
            (static_cast<unsigned>(work[byte]) << 8) | (byte + 1 < 32 ? work[byte + 1] : 0u);
        const unsigned code = (pair >> (11 - bit % 8)) & 31u;
        out[i] = kPackedAlphabet[code];
    }
    s = out.substr(0, std::min(n, capacity));
}

std::string DecodeName(Bytes field, std::size_t count) {
    std::string s(field.begin(), field.end());
    UnpackName(s, 255, count);
    return s;
}

int PackedCode(char c) {
    const auto pos = kPackedAlphabet.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

void PackName(std::string_view name, MutableBytes field) {
    std::fill(field.begin(), field.end(), 0);
    const std::size_t codes = field.size() * 8 / 5;
    for (std::size_t i = 0; i < codes && i < name.size(); ++i) {
        const int code = std::max(PackedCode(name[i]), 0);
        for (int b = 0; b < 5; ++b) {
            if (code & (16 >> b)) {
                const std::size_t bit = 5 * i + b;
                field[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
            }
        }
    }
}

}  // namespace furlox
