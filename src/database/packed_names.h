// Names packed as five-bit codes, the way the index files store them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/bytes.h"

namespace furlox {

// The packed-name alphabet in code order: space ' - . @ A..Z and character 127.
inline constexpr std::string_view kPackedAlphabet = " '-.@ABCDEFGHIJKLMNOPQRSTUVWXYZ\x7f";

// Decodes min(count, 32) five-bit codes from the leading bytes of s; missing bytes count as zero.
void UnpackName(std::string& s, std::size_t capacity, std::size_t count);
// Decodes count codes from a raw field (convenience over UnpackName).
std::string DecodeName(Bytes field, std::size_t count);
// Encodes a name into a field of field.size() bytes: characters outside the alphabet become
// spaces, the rest of the field is zero bits.
void PackName(std::string_view name, MutableBytes field);
// The packed-name code of a character, or -1 when it has none.
int PackedCode(char c);
// Decodes count codes (at most field.size() * 8 / 5) from a raw field into out.
void DecodeNameInto(Bytes field, std::size_t count, char* out);

// A typed name packed once, for comparing with stored fields without decoding them. The
// alphabet is in ASCII order, so leading packed bits compare as the text they decode to.
struct PackedKey {
    std::array<std::uint8_t, 32> packed{};
    // The packed bits as big-endian 64-bit words, with masks for the bits that are compared.
    std::array<std::uint64_t, 4> words{};
    std::array<std::uint64_t, 4> masks{};
    std::size_t wordCount = 0;
    std::size_t compared = 0;    // characters compared: the text's, at most the field's codes
    std::size_t inAlphabet = 0;  // leading compared characters that have a code
    unsigned char outside = 0;   // the character after those, when it has no code
    bool longer = false;         // the text is longer than the field's codes
    bool inTwoWords = false;     // all of the text is in the alphabet and in words 0 and 1
};
// Upper-cases text and packs it for fields of fieldCodes codes (at most 51).
PackedKey MakePackedKey(std::string_view text, std::size_t fieldCodes);
// Compares the field, decoded to fieldCodes characters and cut to the text's length, with the
// text: below zero, zero or above zero, as comparing the two texts would. The common key, all
// in the alphabet and in two words (a horse's name), is compared inline: a search compares
// every probe; any other goes to CompareAnyPacked.
int CompareAnyPacked(Bytes field, const PackedKey& key);
// The first words of the key's packed bits against the field's (8 * words bytes of it).
inline int ComparePackedWords(Bytes field, const PackedKey& key, std::size_t words) {
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t a = LoadU64BE(field, 8 * w) & key.masks[w];
        if (a != key.words[w]) return a < key.words[w] ? -1 : 1;
    }
    return 0;
}
inline int ComparePacked(Bytes field, const PackedKey& key) {
    if (!key.inTwoWords || field.size() < 16) return CompareAnyPacked(field, key);
    return ComparePackedWords(field, key, 2);
}

}  // namespace furlox
