/*
 * Converts between text and five-bit codes packed from the top bit down, and compares packed
 * fields with a typed name without decoding them. MakePackedKey does the work on the name once: it
 * leaves the bits, their masks and notes on what could not be packed in a PackedKey.
 * CompareAnyPacked then checks the packed bits first and uses those notes only when the bits are
 * equal.
 */
#include "database/packed_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace furlox {

namespace {

// The code of every character, -1 for those outside the alphabet.
constexpr std::array<std::int8_t, 256> kCodes = [] {
    std::array<std::int8_t, 256> codes{};
    codes.fill(-1);
    for (std::size_t i = 0; i < kPackedAlphabet.size(); ++i)
        codes[static_cast<unsigned char>(kPackedAlphabet[i])] = static_cast<std::int8_t>(i);
    return codes;
}();

unsigned CodeAt(Bytes field, std::size_t i) {
    // Code i occupies bits 5*i .. 5*i+4 of the big-endian bit string.
    const std::size_t bit = 5 * i;
    const std::size_t byte = bit / 8;
    // A code can straddle two bytes, so both are loaded: code 1 has bits 5 .. 9, and the pair is
    // shifted right by 6. A byte past the end reads as zero, which decodes to a space.
    const unsigned pair = (static_cast<unsigned>(byte < field.size() ? field[byte] : 0u) << 8) |
                          (byte + 1 < field.size() ? field[byte + 1] : 0u);
    return (pair >> (11 - bit % 8)) & 31u;
}

}  // namespace

void DecodeNameInto(Bytes field, std::size_t count, char* out) {
    // Eight codes fill five bytes: groups are taken five bytes at a time, the last one for
    // as many codes as are asked for.
    std::size_t i = 0;
    for (std::size_t byte = 0; i < count && byte + 5 <= field.size(); i += 8, byte += 5) {
        std::uint64_t group = 0;
        for (std::size_t b = 0; b < 5; ++b) group = (group << 8) | field[byte + b];
        const std::size_t codes = std::min<std::size_t>(8, count - i);
        for (std::size_t c = 0; c < codes; ++c)
            out[i + c] = kPackedAlphabet[static_cast<std::size_t>(group >> (35 - 5 * c)) & 31];
    }
    // Codes that no whole five-byte group covers: a 16-byte field gives 24 codes from three
    // groups, and a 25th comes from here.
    for (; i < count; ++i) out[i] = kPackedAlphabet[CodeAt(field, i)];
}

void UnpackName(std::string& s, std::size_t capacity, std::size_t count) {
    const std::size_t n = std::min<std::size_t>(count, 32);
    while (s.size() < n && s.size() < capacity) s.push_back('\0');
    // The zeroed copy is longer than the 20 bytes that 32 codes need, so a short s decodes to
    // trailing spaces.
    std::uint8_t work[32] = {};
    std::memcpy(work, s.data(), std::min(n, s.size()));
    char out[32];
    DecodeNameInto(Bytes(work, sizeof work), n, out);
    s.assign(out, std::min(n, capacity));
}

std::string DecodeName(Bytes field, std::size_t count) {
    std::string s(field.begin(), field.end());
    UnpackName(s, 255, count);
    return s;
}

PackedKey MakePackedKey(std::string_view text, std::size_t fieldCodes) {
    PackedKey key;
    // The cap of 51 codes is 255 bits, the most whole codes that the 32 bytes of packed can hold.
    key.compared = std::min(text.size(), std::min<std::size_t>(fieldCodes, 51));
    key.longer = text.size() > fieldCodes;
    key.inAlphabet = key.compared;
    std::uint64_t pending = 0;  // bits not yet stored, at the low end
    std::size_t pendingBits = 0, at = 0;
    for (std::size_t i = 0; i < key.compared; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const int code = kCodes[static_cast<unsigned char>(c)];
        if (code < 0) {
            key.inAlphabet = i;
            key.outside = static_cast<unsigned char>(c);
            break;
        }
        pending = (pending << 5) | static_cast<unsigned>(code);
        pendingBits += 5;
        while (pendingBits >= 8) {
            pendingBits -= 8;
            key.packed[at++] = static_cast<std::uint8_t>(pending >> pendingBits);
        }
    }
    // The leftover bits go to the top of the last byte: "AB" has codes 5 and 6, ten bits, stored
    // as 0x29 0x80.
    if (pendingBits > 0) key.packed[at] = static_cast<std::uint8_t>(pending << (8 - pendingBits));
    const std::size_t bits = 5 * key.inAlphabet;
    key.wordCount = (bits + 63) / 64;
    for (std::size_t w = 0; w < key.wordCount; ++w) {
        const std::size_t left = bits - 64 * w;
        // A full word is a case of its own because shifting a 64-bit value by 64 is undefined; ten
        // bits left give a mask of the top ten.
        key.masks[w] = left >= 64 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> left);
        key.words[w] = LoadU64BE(key.packed, 8 * w) & key.masks[w];
    }
    // A key of one word or none still passes: its unused words and masks are zero, so they compare
    // equal to whatever the field holds. An empty text therefore matches every field.
    key.inTwoWords = key.wordCount <= 2 && key.inAlphabet == key.compared && !key.longer;
    return key;
}

int CompareAnyPacked(Bytes field, const PackedKey& key) {
    if (8 * key.wordCount <= field.size()) {
        if (const int c = ComparePackedWords(field, key, key.wordCount); c != 0) return c;
    } else {
        // The field is too short to load whole words, so whole bytes are compared and then the top
        // bits of the next one. Twenty codes are 100 bits: 12 bytes and the mask 0xF0. The field
        // must hold all these bits.
        const std::size_t bits = 5 * key.inAlphabet;
        const std::size_t whole = bits / 8;
        if (const int c = std::memcmp(field.data(), key.packed.data(), whole); c != 0) return c;
        if (const std::size_t rest = bits % 8; rest != 0) {
            const unsigned mask = (0xFFu << (8 - rest)) & 0xFFu;
            const unsigned a = field[whole] & mask, b = key.packed[whole] & mask;
            if (a != b) return a < b ? -1 : 1;
        }
    }
    // The characters before this one are equal, so the ASCII order of this one decides: for the
    // text "A5" a field "AB" is above, as B follows 5.
    if (key.inAlphabet < key.compared) {
        // A character without a code never equals a decoded one.
        const auto c = static_cast<unsigned char>(kPackedAlphabet[CodeAt(field, key.inAlphabet)]);
        return c < key.outside ? -1 : 1;
    }
    // The field's text ends where the longer text goes on.
    return key.longer ? -1 : 0;
}

int PackedCode(char c) {
    return kCodes[static_cast<unsigned char>(c)];
}

void PackName(std::string_view name, MutableBytes field) {
    // The loop below only sets bits, so the field has to start as zeros.
    std::fill(field.begin(), field.end(), 0);
    const std::size_t codes = field.size() * 8 / 5;
    for (std::size_t i = 0; i < codes && i < name.size(); ++i) {
        // Letters are not upper-cased here as in MakePackedKey: a lower-case one has no code and
        // becomes a space.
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
