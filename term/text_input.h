// A multi-line text input: typing and deleting, cursor and word movement,
// undo and redo, a cut buffer (cut, copy, paste inside the widget), pasted
// text with its line breaks, a placeholder while empty, and its own scrolling
// once the text is taller or wider than its area. The cursor is drawn as a
// reverse-video cell; no terminal cursor is used.
//
//   TextInput input;
//   input.set_placeholder("Type here", Style{.fg = Rgb{130, 121, 111}});
//   input.handle_key(key);          // editing keys, see handle_key
//   input.insert_text("pasted\ntext");
//   input.render(buffer, area);
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "term/buffer.h"
#include "term/event.h"
#include "term/style.h"

namespace quorvel::term {

// A place in the text: a line and a character index inside it.
struct TextPosition {
  std::size_t row = 0;
  std::size_t col = 0;
  bool operator==(const TextPosition&) const = default;
  auto operator<=>(const TextPosition&) const = default;
};

class TextInput {
 public:
  TextInput();

  void set_placeholder(std::string text, Style style);

  const std::vector<std::string>& lines() const { return lines_; }
  // The lines joined with "\n".
  std::string text() const;
  bool is_empty() const { return lines_.size() == 1 && lines_[0].empty(); }
  TextPosition cursor() const { return cursor_; }

  // The editing keys. Returns false for a key the widget does not use.
  //   characters (no Ctrl)         insert          Tab          insert a tab
  //   Enter                        line break      Backspace, Delete, Ctrl+D
  //   arrows, Home, End, Ctrl+A/E  move            Ctrl+←/→, Alt+B/F  by word
  //   Ctrl+Z undo, Ctrl+Y redo     Ctrl+K cut to line end, Ctrl+U to line start,
  //   Ctrl+W or Alt+Backspace cut the word before, Ctrl+X cut the line,
  //   Alt+W copy the line, Ctrl+V paste what was cut or copied
  bool handle_key(const KeyEvent& key);

  // Inserts text at the cursor as one undo step; "\n" breaks lines (a "\r"
  // before it, or alone, counts as one), other control characters but tab are
  // dropped.
  void insert_text(std::string_view text);
  void insert_newline() { insert_text("\n"); }
  bool undo();
  bool redo();

  // Draws the visible part, scrolled so the cursor is inside `area`.
  void render(Buffer& buffer, Rect area);

 private:
  enum class EditKind : std::uint8_t { Insert, Delete };
  struct Edit {
    EditKind kind = EditKind::Insert;
    TextPosition from;   // where the text was inserted or removed
    std::string text;    // what was inserted or removed
    TextPosition before; // cursor before the edit
    TextPosition after;  // cursor after it
  };

  TextPosition insert_at(TextPosition at, std::string_view text);
  std::string remove_range(TextPosition from, TextPosition to);
  void apply(Edit edit);
  void record(Edit edit);
  void insert_recorded(std::string_view text);
  void remove_recorded(TextPosition from, TextPosition to, bool into_cut_buffer);

  std::size_t line_length(std::size_t row) const;
  TextPosition previous_position(TextPosition at) const;
  TextPosition next_position(TextPosition at) const;
  TextPosition word_back(TextPosition at) const;
  TextPosition word_forward(TextPosition at) const;
  bool move(const KeyEvent& key);
  void place_cursor(TextPosition at);

  std::vector<std::string> lines_{std::string()};
  TextPosition cursor_;
  std::size_t wanted_col_ = 0;  // kept across Up and Down over shorter lines
  std::deque<Edit> undo_;
  std::vector<Edit> redo_;
  std::size_t history_bytes_ = 0;
  std::string cut_buffer_;
  std::string placeholder_;
  Style placeholder_style_;
  std::size_t top_ = 0;   // first line shown
  std::size_t left_ = 0;  // first character shown of every line
};

}  // namespace quorvel::term
