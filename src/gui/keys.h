// The character codes of the keys that the windows answer, and the code a key press stands
// for.
#pragma once

class QKeyEvent;

inline constexpr int kBackspaceCode = 8;
inline constexpr int kTabCode = 9;
inline constexpr int kEnterCode = 13;
inline constexpr int kEscapeCode = 27;
// Codes below this one are control characters; from it on they are typed characters.
inline constexpr int kFirstPrintableCode = 32;
// The first code beyond the 7-bit character set.
inline constexpr int kFirstNonAsciiCode = 128;

// The character a key press stands for: kEnterCode, kEscapeCode or kBackspaceCode for those
// keys, otherwise the typed character; -1 for keys without one.
int KeyCharacter(const QKeyEvent& event);
