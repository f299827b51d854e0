// Text folded to the packed-name alphabet: how a chart's names are stored and how a typed name
// is read, so that the two meet.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace furlox {

// Stored: the names of the charts, which never hold "@" or character 127 (a line of the
// recent horse list that begins with "@" stands for no horse). Typed: a name the user typed
// or pasted, which may hold every character of the alphabet.
enum class NameFold { Stored, Typed };

// Decodes one UTF-8 sequence at s[i], advancing i; invalid bytes give U+FFFD.
char32_t NextCodePoint(std::string_view s, std::size_t& i);
// Appends the alphabet's form of one character: capitals, accents taken off their letters
// ("\u00d1" is N, "\u00c6" is AE), typographic apostrophes and dashes made plain, white
// space a blank; nothing for a character without one.
void AppendNameFold(char32_t c, std::string& out, NameFold fold);
// UTF-8 text folded character by character, runs of blanks closed up and leading blanks
// dropped, then cut to width. A stored name ends without blanks; a typed one keeps one blank
// at its end, part of the prefix it names.
std::string FoldName(std::string_view utf8, std::size_t width, NameFold fold = NameFold::Stored);

}  // namespace furlox
