/*
 * Edits text held as UTF-8 lines without their line breaks; positions count characters and become
 * byte offsets only where a string is touched. handle_key tries cursor moves first and sends edits
 * through insert_recorded or remove_recorded, which change lines_, place the cursor and push an
 * Edit for undo. undo and redo run such an Edit through apply, which records nothing. lines_ keeps
 * at least one line, and the cursor must name an existing row. render moves top_ and left_ when
 * the cursor would fall outside the area, so scrolling carries over between frames.
 */
#include "term/text_input.h"

#include <algorithm>

#include "core/unicode.h"
#include "term/internal/utf8.h"

namespace quorvel::term {

namespace {

// Undo keeps this many steps, and drops the oldest past this many bytes of
// edited text (the newest step is always kept).
constexpr std::size_t kMaxUndoSteps = 200;
// 33,554,432 bytes. Only the text held by undo_ is counted, not that waiting in redo_.
constexpr std::size_t kMaxUndoBytes = 32u << 20;

// One element per character, so an index into the result is a column as TextPosition counts it.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const internal::Decoded next = internal::decode_lenient(text, i);
    out.push_back(next.code_point);
    i += next.length;
  }
  return out;
}

bool is_space(char32_t c) { return core::is_white_space(c); }

// The byte `chars` characters before `byte` in valid UTF-8 text.
std::size_t back_chars(std::string_view text, std::size_t byte, std::size_t chars) {
  while (byte > 0 && chars > 0) {
    // Continuation bytes look like 10xxxxxx, so the inner loop stops on a lead byte. In "aé" (61
    // C3 A9), one character back from byte 3 passes A9 and ends at byte 1.
    --byte;
    while (byte > 0 && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) --byte;
    --chars;
  }
  return byte;
}

// Line breaks as "\n" alone, no control characters but tab, and bad bytes as
// U+FFFD, so the lines always hold valid UTF-8.
std::string clean_inserted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const internal::Decoded next = internal::decode_lenient(text, i);
    const char32_t c = next.code_point;
    if (c == U'\r') {
      out += '\n';
      // The "\r" has already added the break, so "a\r\nb" and "a\rb" both become "a\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == U'\n' || c == U'\t' || !internal::is_control(c)) {
      internal::append_utf8(out, c);
    }
    i += next.length;
  }
  return out;
}

}  // namespace

TextInput::TextInput() = default;

void TextInput::set_placeholder(std::string text, Style style) {
  placeholder_ = std::move(text);
  placeholder_style_ = style;
}

std::string TextInput::text() const {
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines_[i];
  }
  return out;
}

std::size_t TextInput::line_length(std::size_t row) const { return internal::count_chars(lines_[row]); }

// Returns the position just after the new text and leaves cursor and history alone, so both
// insert_recorded and apply can use it.
TextPosition TextInput::insert_at(TextPosition at, std::string_view text) {
  std::string& line = lines_[at.row];
  const std::size_t byte = internal::byte_offset(line, at.col);
  const std::size_t first_break = text.find('\n');
  if (first_break == std::string_view::npos) {
    line.insert(byte, text);
    return {at.row, at.col + internal::count_chars(text)};
  }
  // The text behind the insertion point is copied before it is erased, to be joined to the last
  // new line. Inserting "x\ny\nz" into "abcd" at column 2 gives "abx", "y" and "zcd".
  std::string tail = line.substr(byte);
  line.erase(byte);
  line.append(text.substr(0, first_break));
  std::vector<std::string> added;
  std::size_t start = first_break + 1;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // Text that ends in "\n" leaves an empty last piece here, so the end position lands at column
    // 0 of a new line.
    if (end == std::string_view::npos) {
      added.emplace_back(text.substr(start));
      break;
    }
    added.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Counted before the tail is joined on; afterwards the column would include the old text behind
  // the insertion.
  const TextPosition end{at.row + added.size(), internal::count_chars(added.back())};
  added.back() += tail;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at.row + 1), std::make_move_iterator(added.begin()),
                std::make_move_iterator(added.end()));
  return end;
}

// Needs `from` at or before `to`. The result has "\n" between lines, the form insert_at takes, so
// undo can put it back unchanged. From {0,1} to {2,2} in "abc", "def", "ghi", it returns
// "bc\ndef\ngh" and leaves "ai".
std::string TextInput::remove_range(TextPosition from, TextPosition to) {
  std::string& first = lines_[from.row];
  const std::size_t start = internal::byte_offset(first, from.col);
  if (from.row == to.row) {
    const std::size_t end = internal::byte_offset(first, to.col);
    std::string removed = first.substr(start, end - start);
    first.erase(start, end - start);
    return removed;
  }
  std::string removed = first.substr(start);
  for (std::size_t row = from.row + 1; row < to.row; ++row) removed += "\n" + lines_[row];
  const std::string& last = lines_[to.row];
  const std::size_t end = internal::byte_offset(last, to.col);
  removed += "\n" + last.substr(0, end);
  first.erase(start);
  // `last` refers into lines_, so its remainder must be joined to the first line before the rows
  // are erased.
  first += last.substr(end);
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from.row + 1),
               lines_.begin() + static_cast<std::ptrdiff_t>(to.row + 1));
  return removed;
}

// Carries out an Edit without recording it; the cursor comes from edit.after, not from the place
// where the change ends.
void TextInput::apply(Edit edit) {
  if (edit.kind == EditKind::Insert) {
    insert_at(edit.from, edit.text);
  } else {
    TextPosition to = edit.from;
    // The end of removed text: walk its line breaks from `from`.
    const std::size_t breaks = static_cast<std::size_t>(std::count(edit.text.begin(), edit.text.end(), '\n'));
    if (breaks == 0) {
      to.col += internal::count_chars(edit.text);
    } else {
      to.row += breaks;
      // Only the text after the last break counts towards the column: "ab\ncde" removed from {2,5}
      // ends at {3,3}.
      to.col = internal::count_chars(std::string_view(edit.text).substr(edit.text.rfind('\n') + 1));
    }
    remove_range(edit.from, to);
  }
  place_cursor(edit.after);
}

void TextInput::record(Edit edit) {
  // Undone steps hold positions in the text as it was before this edit, so they can't be replayed
  // after it.
  redo_.clear();
  history_bytes_ += edit.text.size();
  undo_.push_back(std::move(edit));
  while (undo_.size() > 1 && (undo_.size() > kMaxUndoSteps || history_bytes_ > kMaxUndoBytes)) {
    history_bytes_ -= undo_.front().text.size();
    undo_.pop_front();
  }
}

void TextInput::insert_recorded(std::string_view text) {
  if (text.empty()) return;
  // Taken before the insertion: it is both where the text went in and where undo puts the cursor.
  const TextPosition before = cursor_;
  const TextPosition after = insert_at(cursor_, text);
  place_cursor(after);
  record(Edit{EditKind::Insert, before, std::string(text), before, after});
}

void TextInput::remove_recorded(TextPosition from, TextPosition to, bool into_cut_buffer) {
  // An empty range leaves no undo step and keeps redo_ and the cut buffer, as with Backspace at
  // the very start of the text.
  if (from == to) return;
  if (to < from) std::swap(from, to);
  // The cursor may be at either end of the range, behind it for Backspace and in front for Delete,
  // so it is stored apart from `from`.
  const TextPosition before = cursor_;
  std::string removed = remove_range(from, to);
  if (into_cut_buffer) cut_buffer_ = removed;
  place_cursor(from);
  record(Edit{EditKind::Delete, from, std::move(removed), before, from});
}

// Outside text is cleaned here only; the other callers of insert_recorded pass a break, a tab, a
// checked character or text cut from the lines.
void TextInput::insert_text(std::string_view text) { insert_recorded(clean_inserted(text)); }

bool TextInput::undo() {
  if (undo_.empty()) return false;
  Edit edit = std::move(undo_.back());
  undo_.pop_back();
  history_bytes_ -= edit.text.size();
  // The inverse keeps the place and the text, flips the kind and aims the cursor at its old
  // position. The original goes to redo_ unchanged, so redo can apply it directly.
  Edit inverse = edit;
  inverse.kind = edit.kind == EditKind::Insert ? EditKind::Delete : EditKind::Insert;
  inverse.after = edit.before;
  apply(inverse);
  redo_.push_back(std::move(edit));
  return true;
}

bool TextInput::redo() {
  if (redo_.empty()) return false;
  Edit edit = std::move(redo_.back());
  redo_.pop_back();
  apply(edit);
  // No trimming is needed: record empties redo_, so a step coming back was already within the
  // limits when undo_ held it.
  history_bytes_ += edit.text.size();
  undo_.push_back(std::move(edit));
  return true;
}

// Sets the column Up and Down aim for as well, so every move or edit that goes through here starts
// a new one.
void TextInput::place_cursor(TextPosition at) {
  cursor_ = at;
  wanted_col_ = at.col;
}

// At column 0 this steps over the line break to the end of the line above; at the start of the
// text it returns `at` itself, which makes an empty range for remove_recorded.
TextPosition TextInput::previous_position(TextPosition at) const {
  if (at.col > 0) return {at.row, at.col - 1};
  if (at.row == 0) return at;
  return {at.row - 1, line_length(at.row - 1)};
}

TextPosition TextInput::next_position(TextPosition at) const {
  if (at.col < line_length(at.row)) return {at.row, at.col + 1};
  if (at.row + 1 >= lines_.size()) return at;
  return {at.row + 1, 0};
}

// Skips white space, then the word before it: in "foo bar  " column 9 goes to 7 and then to 4. At
// column 0 it crosses only the line break.
TextPosition TextInput::word_back(TextPosition at) const {
  if (at.col == 0) return previous_position(at);
  const std::vector<char32_t> chars = code_points(lines_[at.row]);
  std::size_t col = std::min(at.col, chars.size());
  while (col > 0 && is_space(chars[col - 1])) --col;
  while (col > 0 && !is_space(chars[col - 1])) --col;
  return {at.row, col};
}

// Stops behind the next word, not at its start: in "foo bar" column 3 goes to 7. At the line's end
// it crosses only the break.
TextPosition TextInput::word_forward(TextPosition at) const {
  const std::vector<char32_t> chars = code_points(lines_[at.row]);
  if (at.col >= chars.size()) return next_position(at);
  std::size_t col = at.col;
  while (col < chars.size() && is_space(chars[col])) ++col;
  while (col < chars.size() && !is_space(chars[col])) ++col;
  return {at.row, col};
}

bool TextInput::move(const KeyEvent& key) {
  const bool ctrl = key.has(kCtrl);
  const bool alt = key.has(kAlt);
  switch (key.code) {
    case KeyCode::Left: place_cursor(ctrl || alt ? word_back(cursor_) : previous_position(cursor_)); return true;
    case KeyCode::Right: place_cursor(ctrl || alt ? word_forward(cursor_) : next_position(cursor_)); return true;
    case KeyCode::Home: place_cursor({cursor_.row, 0}); return true;
    case KeyCode::End: place_cursor({cursor_.row, line_length(cursor_.row)}); return true;
    case KeyCode::Up:
    case KeyCode::Down: {
      const bool up = key.code == KeyCode::Up;
      // The key counts as used even where there is no line to move to.
      if (up ? cursor_.row == 0 : cursor_.row + 1 >= lines_.size()) return true;
      const std::size_t row = up ? cursor_.row - 1 : cursor_.row + 1;
      const std::size_t wanted = wanted_col_;
      // Set directly, since place_cursor would replace the wanted column. From column 8, a line of
      // 3 characters puts the cursor at 3 and a following line of 10 puts it back at 8.
      cursor_ = {row, std::min(wanted, line_length(row))};
      wanted_col_ = wanted;
      return true;
    }
    default: return false;
  }
}

bool TextInput::handle_key(const KeyEvent& key) {
  if (move(key)) return true;
  const bool ctrl = key.has(kCtrl);
  const bool alt = key.has(kAlt);
  const TextPosition line_start{cursor_.row, 0};
  // Counted only for the keys that need it: a keystroke into a long line stays cheap.
  const auto line_end = [&] { return TextPosition{cursor_.row, line_length(cursor_.row)}; };
  switch (key.code) {
    case KeyCode::Enter: insert_recorded("\n"); return true;
    case KeyCode::Tab: insert_recorded("\t"); return true;
    case KeyCode::Backspace:
      if (alt || ctrl) {
        remove_recorded(word_back(cursor_), cursor_, true);
      } else {
        remove_recorded(previous_position(cursor_), cursor_, false);
      }
      return true;
    case KeyCode::Delete: remove_recorded(cursor_, next_position(cursor_), false); return true;
    case KeyCode::Char: break;
    default: return false;
  }
  // Tested before Alt, so a character with both modifiers is looked up among the Ctrl keys.
  if (ctrl) {
    switch (key.ch) {
      case U'a': place_cursor(line_start); return true;
      case U'e': place_cursor(line_end()); return true;
      case U'd': remove_recorded(cursor_, next_position(cursor_), false); return true;
      case U'z': undo(); return true;
      case U'y': redo(); return true;
      case U'k':
        // At the line's end the cut takes the break and joins the next line; at the end of the
        // text the range is empty and nothing changes.
        remove_recorded(cursor_, cursor_ == line_end() ? next_position(cursor_) : line_end(), true);
        return true;
      case U'u': remove_recorded(line_start, cursor_, true); return true;
      case U'w': remove_recorded(word_back(cursor_), cursor_, true); return true;
      case U'x': {
        // The whole line with its line break, or the last line's text.
        TextPosition from = line_start;
        const bool last = cursor_.row + 1 >= lines_.size();
        const TextPosition to = last ? line_end() : TextPosition{cursor_.row + 1, 0};
        // The last line has no break behind it, so the one before it goes instead. With lines "a"
        // and "b" and the cursor on "b", the range {0,1} to {1,1} cuts "\nb" and leaves "a".
        if (last && cursor_.row > 0) from = {cursor_.row - 1, line_length(cursor_.row - 1)};
        remove_recorded(from, to, true);
        return true;
      }
      case U'v': insert_recorded(cut_buffer_); return true;
      default: return false;
    }
  }
  if (alt) {
    switch (key.ch) {
      case U'b': place_cursor(word_back(cursor_)); return true;
      case U'f': place_cursor(word_forward(cursor_)); return true;
      // Copied without a line break; the text and the undo steps stay as they are.
      case U'w': cut_buffer_ = lines_[cursor_.row]; return true;
      default: return false;
    }
  }
  if (internal::is_control(key.ch)) return false;
  std::string typed;
  internal::append_utf8(typed, key.ch);
  insert_recorded(typed);
  return true;
}

void TextInput::render(Buffer& buffer, Rect area) {
  if (area.width == 0 || area.height == 0) return;
  const Style reverse{.add = kReverse};
  if (is_empty() && !placeholder_.empty()) {
    buffer.set_text(area.x, area.y, placeholder_, placeholder_style_, area.width);
    // An empty text has its cursor at the first cell, so the placeholder's first cell is shown
    // reversed.
    buffer.set_style(Rect{area.x, area.y, 1, 1}, reverse);
    top_ = left_ = 0;
    return;
  }
  if (cursor_.row < top_) top_ = cursor_.row;
  // Puts the cursor's row at the bottom: row 12 in an area 5 high gives top_ 8, showing rows 8 to
  // 12.
  if (cursor_.row >= top_ + area.height) top_ = cursor_.row + 1 - area.height;
  // Scroll sideways by characters until the cursor's cell fits.
  if (cursor_.col < left_) left_ = cursor_.col;
  const std::string& current = lines_[cursor_.row];
  const std::size_t cursor_byte = internal::byte_offset(current, cursor_.col);
  while (true) {
    std::size_t columns = 1;  // the cursor cell itself
    // Walks back from the cursor, so only the characters between left_ and the cursor are
    // measured.
    const std::size_t from = back_chars(current, cursor_byte, cursor_.col - left_);
    const std::size_t to = cursor_byte;
    for (std::size_t i = from; i < to;) {
      const internal::Decoded next = internal::decode_lenient(current, i);
      columns += static_cast<std::size_t>(column_width(next.code_point == U'\t' ? U' ' : next.code_point));
      i += next.length;
    }
    if (columns <= area.width || left_ >= cursor_.col) break;
    // Skips one character per excess column. With width 10 and the cursor at column 15 of narrow
    // text, 16 columns are needed, so left_ becomes 6 and 10 remain. Zero-width characters free no
    // column, hence the loop.
    left_ += std::max<std::size_t>(1, (columns - area.width));
    // At the cursor's own column just the cursor cell is counted, which fits any nonzero width and
    // ends the loop.
    left_ = std::min(left_, cursor_.col);
  }
  for (std::uint16_t dy = 0; dy < area.height && top_ + dy < lines_.size(); ++dy) {
    const std::size_t row = top_ + dy;
    const std::string& line = lines_[row];
    const std::size_t shown_from =
        row == cursor_.row ? back_chars(line, cursor_byte, cursor_.col - left_) : internal::byte_offset(line, left_);
    const std::string_view shown = std::string_view(line).substr(shown_from);
    const auto y = static_cast<std::uint16_t>(area.y + dy);
    if (row != cursor_.row) {
      buffer.set_text(area.x, y, shown, Style{}, area.width);
      continue;
    }
    // The cursor line is drawn in three parts, before, under and after the cursor, so that the
    // middle one can be reversed.
    const std::size_t split = internal::byte_offset(shown, cursor_.col - left_);
    const std::uint16_t x = buffer.set_text(area.x, y, shown.substr(0, split), Style{}, area.width);
    if (x >= area.right()) continue;
    const std::string_view rest = shown.substr(split);
    const std::size_t first = rest.empty() ? 0 : internal::decode_lenient(rest, 0).length;
    std::uint16_t after = buffer.set_text(x, y, rest.substr(0, first), reverse, area.right() - x);
    // If drawing did not advance, a reversed space keeps the cursor visible.
    if (after == x) after = buffer.set_text(x, y, " ", reverse, 1);  // at the line's end
    if (after < area.right()) buffer.set_text(after, y, rest.substr(first), Style{}, area.right() - after);
  }
}

}  // namespace quorvel::term
