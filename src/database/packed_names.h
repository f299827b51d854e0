// Names packed as five-bit codes, the way the index files store them.
#pragma once

#include <cstddef>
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

}  // namespace furlox
