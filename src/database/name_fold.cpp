/*
 * Turns UTF-8 text into the capitals, blanks and few signs that packed names can hold. FoldName
 * decodes one code point at a time, folds each into a working string, then closes up blanks and
 * cuts to the width. Bytes that do not decode become U+FFFD, which has no folded form and so
 * vanishes from the name.
 */
#include "database/name_fold.h"

namespace furlox {

// The caller must keep i below s.size(), since the lead byte is read unchecked. A malformed
// sequence advances i by one byte only, so a good character right after a broken lead byte is
// still decoded. Example: C3 91 gives (3 << 6) | 0x11 = 0xD1.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

namespace {

// Latin-1 letters U+00C0..U+00FF and Latin Extended-A U+0100..U+017F by their base letters;
// '1' stands for AE, '2' for TH, '3' for SS, '4' for IJ, '5' for OE, '_' for no letter.
constexpr std::string_view kLatin1 =
    "AAAAAA1CEEEEIIIIDNOOOOO_OUUUUY23"
    "AAAAAA1CEEEEIIIIDNOOOOO_OUUUUY2Y";
constexpr std::string_view kLatinExtA =
    "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIII44JJKKKLLLLLLLLLLNNNNNNNNNOOOOOO55"
    "RRRRRRSSSSSSSSTTTTTTUUUUUUUUUUUUWWYYYZZZZZZS";
static_assert(kLatin1.size() == 64 && kLatinExtA.size() == 128);

std::string_view Expand(char c) {
    switch (c) {
        case '1':
            return "AE";
        case '2':
            return "TH";
        case '3':
            return "SS";
        case '4':
            return "IJ";
        case '5':
            return "OE";
        case '_':
            return "";
        default:
            // A view with null data means the character stands for itself; the "" for '_' is also
            // empty but has non-null data, so the caller can tell them apart.
            return {};
    }
}

}  // namespace

void AppendNameFold(char32_t cp, std::string& out, NameFold fold) {
    if (cp < 0x80) {
        const char c = static_cast<char>(cp);
        if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || c == '\'' || c == '-' || c == '.') {
            out += c;
        } else if ((c == '@' || c == '\x7f') && fold == NameFold::Typed) {
            out += c;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            out += ' ';
        } else if (c == '`') {
            out += '\'';
        }
        return;
    }
    std::string_view letters;
    char single = 0;
    if (cp >= 0xC0 && cp <= 0xFF) {
        single = kLatin1[cp - 0xC0];
    } else if (cp >= 0x100 && cp <= 0x17F) {
        single = kLatinExtA[cp - 0x100];
    } else if (cp == 0xA0) {
        out += ' ';
        return;
    } else if (cp == 0x2018 || cp == 0x2019 || cp == 0x02BC || cp == 0x00B4) {
        out += '\'';
        return;
    } else if (cp >= 0x2010 && cp <= 0x2013) {
        out += '-';
        return;
    }
    if (single == 0) return;  // combining marks and everything else: dropped
    letters = Expand(single);
    if (letters.data() == nullptr) {
        out += single;
    } else {
        out += letters;
    }
}

std::string FoldName(std::string_view utf8, std::size_t width, NameFold fold) {
    std::string folded;
    // The loop has no step of its own: NextCodePoint moves i on by at least one byte each time.
    for (std::size_t i = 0; i < utf8.size();) AppendNameFold(NextCodePoint(utf8, i), folded, fold);
    std::string out;
    for (const char c : folded) {
        // Blanks are closed up after folding because dropped characters can bring two together: "A
        // & B" folds to "A", two blanks, "B".
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    // A typed prefix keeps one blank at its end: "AA " is a word of two letters.
    if (fold == NameFold::Stored)
        while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > width) out.resize(width);
    // The cut can leave a blank at the end again: "AB CD" at width 3 becomes "AB ", stored as
    // "AB".
    if (fold == NameFold::Stored)
        while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace furlox
