// What the terminal reports: key presses with their modifiers, a bracketed
// paste as one piece of text, and a new window size.
//
//   if (auto* key = std::get_if<KeyEvent>(&event); key && key->is_ctrl('c')) quit();
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quorvel::term {

enum class KeyCode : std::uint8_t {
  Char,  // the character is in KeyEvent::ch
  Enter,
  Tab,
  BackTab,
  Backspace,
  Delete,
  Insert,
  Esc,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
};

using KeyModifiers = std::uint8_t;
inline constexpr KeyModifiers kShift = 1;
inline constexpr KeyModifiers kAlt = 2;
inline constexpr KeyModifiers kCtrl = 4;

struct KeyEvent {
  KeyCode code = KeyCode::Char;
  char32_t ch = 0;  // for KeyCode::Char; a Ctrl letter is reported in lower case
  KeyModifiers modifiers = 0;

  bool operator==(const KeyEvent&) const = default;
  bool has(KeyModifiers wanted) const { return (modifiers & wanted) == wanted; }
  // The letter `c` pressed with Ctrl, whatever other modifiers are held.
  bool is_ctrl(char32_t c) const { return code == KeyCode::Char && ch == c && has(kCtrl); }
};

struct PasteEvent {
  std::string text;        // as the terminal sent it, line breaks included
  bool truncated = false;  // the paste was longer than the decoder keeps
  bool operator==(const PasteEvent&) const = default;
};

struct ResizeEvent {
  std::uint16_t width = 0, height = 0;
  bool operator==(const ResizeEvent&) const = default;
};

using Event = std::variant<KeyEvent, PasteEvent, ResizeEvent>;

}  // namespace quorvel::term
