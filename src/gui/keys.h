// The character codes of the keys that the windows answer, and the code a key press stands
// for.
#pragma once

#include <functional>

class QDialog;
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

// Enter and Escape in the list of a small window: Enter runs enter, Escape runs escape (an empty
// escape: the key is used up with no effect). True when the key was one of the two; any other
// key is the caller's.
bool EnterOrEscape(const QKeyEvent& event, const std::function<void()>& enter,
                   const std::function<void()>& escape);
// The same where Enter accepts window and Escape cancels it.
bool EnterOrEscape(const QKeyEvent& event, QDialog& window);
