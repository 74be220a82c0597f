/*
 * Decodes terminal input incrementally: feed appends to pending_ and decodes from its front until
 * the bytes run out or an incomplete sequence remains. decode_one passes escape sequences to
 * decode_escape and decode_csi; a result of 0 from them means wait for more bytes. The paste-start
 * sequence sets in_paste_, which routes input to decode_paste until the end marker arrives.
 * Finished events queue in events_ until take hands them over, and flush settles bytes that were
 * held back.
 */
#include "term/input_decoder.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "term/internal/utf8.h"

namespace quorvel::term {

namespace {

constexpr std::string_view kPasteEnd = "\x1b[201~";
// A control sequence longer than this without its final byte is noise.
constexpr std::size_t kMaxSequence = 64;

KeyEvent key(KeyCode code, KeyModifiers modifiers = 0) { return KeyEvent{code, 0, modifiers}; }
KeyEvent character(char32_t c, KeyModifiers modifiers = 0) { return KeyEvent{KeyCode::Char, c, modifiers}; }

// The modifier parameter of a sequence: 1 + (shift 1 | alt 2 | ctrl 4 | meta 8).
KeyModifiers modifiers_from(std::optional<unsigned> parameter) {
  // A missing parameter counts as 1, no modifiers. For 6, 6 - 1 = 5 gives Shift and Ctrl; the meta
  // bit is masked off.
  if (!parameter || *parameter < 2) return 0;
  return static_cast<KeyModifiers>((*parameter - 1) & (kShift | kAlt | kCtrl));
}

// A key named by its code point, as in CSI code;mods u and CSI 27;mods;code ~.
KeyEvent key_from_code(unsigned code, KeyModifiers modifiers) {
  switch (code) {
    case 13: return key(KeyCode::Enter, modifiers);
    case 9: return (modifiers & kShift) != 0 ? key(KeyCode::BackTab, modifiers) : key(KeyCode::Tab, modifiers);
    case 27: return key(KeyCode::Esc, modifiers);
    case 8:
    case 127: return key(KeyCode::Backspace, modifiers);
    default: break;
  }
  char32_t c = code;
  // is_ctrl compares the character exactly, so a capital reported with Ctrl has to be lowered to
  // match.
  if ((modifiers & kCtrl) != 0 && c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  // Shift alone turns code 97 into 'A' and stays set in the modifiers; combined with Alt or Ctrl,
  // the letter is not raised.
  if (modifiers == kShift && c >= U'a' && c <= U'z') c = c - U'a' + U'A';
  return character(c, modifiers);
}

// The key a single byte below 0x20 or DEL stands for.
KeyEvent control_key(unsigned char byte) {
  switch (byte) {
    case 0x0D: return key(KeyCode::Enter);
    case 0x09: return key(KeyCode::Tab);
    case 0x08:
    case 0x7F: return key(KeyCode::Backspace);
    case 0x00: return character(U' ', kCtrl);
    default: break;
  }
  // Bytes 0x01 to 0x1A are Ctrl with a letter: 0x03 gives 'a' + 3 - 1, which is 'c'.
  if (byte <= 0x1A) return character(U'a' + byte - 1, kCtrl);
  // Leaves 0x1C to 0x1F, read as Ctrl+4 to Ctrl+7; decode_one has already taken 0x1B.
  return character(U'4' + (byte - 0x1C), kCtrl);
}

// Empty or unreadable pieces become nullopt instead of being skipped, so later parameters keep
// their index. "97:65;5" gives 97 and 5, and an empty text gives a single nullopt.
std::vector<std::optional<unsigned>> parameters_of(std::string_view text) {
  std::vector<std::optional<unsigned>> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(";:", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    unsigned value = 0;
    const auto parsed = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    out.push_back(piece.empty() || parsed.ec != std::errc() ? std::nullopt : std::optional<unsigned>(value));
    // A ':' starts sub-parameters (kitty's alternate keys); skip to the next ';'.
    if (end < text.size() && text[end] == ':') {
      end = text.find(';', end);
      if (end == std::string_view::npos) break;
    }
    start = end + 1;
  }
  return out;
}

std::optional<unsigned> parameter(const std::vector<std::optional<unsigned>>& list, std::size_t i) {
  return i < list.size() ? list[i] : std::nullopt;
}

}  // namespace

void InputDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t offset = 0;
  while (offset < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(offset);
    // Tested on each pass because the previous decode_one may have opened a paste in the middle of
    // these bytes.
    if (in_paste_) {
      offset += decode_paste(rest);
      if (in_paste_) break;
      continue;
    }
    const std::size_t used = decode_one(rest);
    if (used == 0) break;
    offset += used;
  }
  // Erased only after the loop, since the views handed to the decoders point into pending_.
  pending_.erase(0, offset);
}

std::size_t InputDecoder::decode_paste(std::string_view bytes) {
  const std::size_t end = bytes.find(kPasteEnd);
  // Without the end marker, keep back a tail that may be its beginning.
  std::size_t take = end;
  // The marker is 6 bytes, so 10 bytes without it release 4 now; a marker split between feeds is
  // then found whole later.
  if (end == std::string_view::npos) take = bytes.size() > kPasteEnd.size() ? bytes.size() - kPasteEnd.size() : 0;
  // Copied in runs between carriage returns; terminals send line breaks as CR,
  // CRLF or LF, and the paste holds LF alone.
  std::size_t i = 0;
  if (take > 0) {
    // The previous chunk ended in a CR already stored as LF, so an LF here is the second half of a
    // CRLF. With nothing to take, the flag has to survive for the next call.
    if (paste_after_cr_ && bytes[0] == '\n') i = 1;
    paste_after_cr_ = false;
  }
  while (i < take && !paste_truncated_) {
    std::size_t run_end = bytes.find('\r', i);
    if (run_end == std::string_view::npos || run_end > take) run_end = take;
    // This cannot underflow: runs are cut to the room left, and an LF is added only below the
    // limit.
    const std::size_t room = kMaxPaste - paste_.size();
    paste_.append(bytes.substr(i, std::min(run_end - i, room)));
    if (run_end - i > room) paste_truncated_ = true;
    i = run_end;
    if (i < take && !paste_truncated_) {
      if (paste_.size() >= kMaxPaste) {
        paste_truncated_ = true;
        break;
      }
      paste_ += '\n';
      ++i;
      if (i < take && bytes[i] == '\n') {
        ++i;
      } else if (i == take) {
        paste_after_cr_ = true;
      }
    }
  }
  // Bytes past the limit are still reported as used, so a truncated paste is dropped up to its end
  // marker instead of piling up in pending_.
  if (end == std::string_view::npos) return take;
  events_.push_back(PasteEvent{std::move(paste_), paste_truncated_});
  // A moved-from string has an unspecified value, so it is emptied before the next paste.
  paste_.clear();
  paste_truncated_ = false;
  paste_after_cr_ = false;
  in_paste_ = false;
  return end + kPasteEnd.size();
}

std::size_t InputDecoder::decode_one(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead == 0x1B) return decode_escape(bytes);
  if (lead < 0x20 || lead == 0x7F) {
    events_.push_back(control_key(lead));
    return 1;
  }
  if (lead >= 0x80) {
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Waits only if the lead byte can begin valid UTF-8: 0xE2 alone needs two more bytes, while a
    // stray 0x80 or 0xC0 is decoded at once as U+FFFD.
    if (length > bytes.size() && lead >= 0xC2 && lead <= 0xF4) return 0;
  }
  const internal::Decoded decoded = internal::decode_lenient(bytes, 0);
  events_.push_back(character(decoded.code_point));
  return decoded.length;
}

std::size_t InputDecoder::decode_escape(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  if (bytes[1] == '[') return decode_csi(bytes);
  // Application cursor mode sends these three-byte forms for the arrows, Home and End.
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return 0;
    switch (bytes[2]) {
      case 'A': events_.push_back(key(KeyCode::Up)); break;
      case 'B': events_.push_back(key(KeyCode::Down)); break;
      case 'C': events_.push_back(key(KeyCode::Right)); break;
      case 'D': events_.push_back(key(KeyCode::Left)); break;
      case 'H': events_.push_back(key(KeyCode::Home)); break;
      case 'F': events_.push_back(key(KeyCode::End)); break;
      case 'M': events_.push_back(key(KeyCode::Enter)); break;
      default: break;  // function keys: not used
    }
    return 3;
  }
  // Only the first ESC is used, as the second may begin its own sequence: ESC ESC [ A gives Esc,
  // then Up.
  if (bytes[1] == '\x1b') {
    events_.push_back(key(KeyCode::Esc));
    return 1;
  }
  // ESC in front of a key is that key with Alt.
  const std::size_t before = events_.size();
  const std::size_t used = decode_one(bytes.substr(1));
  if (used == 0) return 0;
  // Starts at the old queue size so that earlier events don't gain Alt.
  for (std::size_t i = before; i < events_.size(); ++i) {
    if (auto* pressed = std::get_if<KeyEvent>(&events_[i])) pressed->modifiers |= kAlt;
  }
  return used + 1;
}

std::size_t InputDecoder::decode_csi(std::string_view bytes) {
  std::size_t end = 2;
  while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) < 0x40 ||
                                static_cast<unsigned char>(bytes[end]) > 0x7E)) {
    ++end;
    if (end > kMaxSequence) return end;  // dropped whole
  }
  // No final byte (0x40 to 0x7E) yet, so the sequence stays in pending_.
  if (end >= bytes.size()) return 0;
  const char final_byte = bytes[end];
  const std::string_view body = bytes.substr(2, end - 2);
  const std::size_t used = end + 1;
  // Private forms (CSI < ..., CSI > ..., CSI ? ...) are replies and mouse reports.
  if (!body.empty() && (body[0] == '<' || body[0] == '>' || body[0] == '?' || body[0] == '=')) return used;
  const auto params = parameters_of(body);
  // The second parameter holds the modifiers: CSI 1;5 C gives 5 - 1 = 4, so Ctrl+Right.
  const KeyModifiers modifiers = modifiers_from(parameter(params, 1));
  switch (final_byte) {
    case 'A': events_.push_back(key(KeyCode::Up, modifiers)); return used;
    case 'B': events_.push_back(key(KeyCode::Down, modifiers)); return used;
    case 'C': events_.push_back(key(KeyCode::Right, modifiers)); return used;
    case 'D': events_.push_back(key(KeyCode::Left, modifiers)); return used;
    case 'H': events_.push_back(key(KeyCode::Home, modifiers)); return used;
    case 'F': events_.push_back(key(KeyCode::End, modifiers)); return used;
    case 'Z': events_.push_back(key(KeyCode::BackTab, kShift)); return used;
    case 'u':
      if (auto code = parameter(params, 0)) events_.push_back(key_from_code(*code, modifiers));
      return used;
    case '~': break;
    default: return used;  // focus reports and the like
  }
  // The first parameter names the key: CSI 3;2 ~ is Shift+Delete. A missing one reads as 0 and
  // gives no event.
  switch (parameter(params, 0).value_or(0)) {
    case 1:
    case 7: events_.push_back(key(KeyCode::Home, modifiers)); break;
    case 2: events_.push_back(key(KeyCode::Insert, modifiers)); break;
    case 3: events_.push_back(key(KeyCode::Delete, modifiers)); break;
    case 4:
    case 8: events_.push_back(key(KeyCode::End, modifiers)); break;
    case 5: events_.push_back(key(KeyCode::PageUp, modifiers)); break;
    case 6: events_.push_back(key(KeyCode::PageDown, modifiers)); break;
    case 200: in_paste_ = true; break;
    case 27:  // xterm's modifyOtherKeys: CSI 27 ; mods ; code ~
      if (auto code = parameter(params, 2)) events_.push_back(key_from_code(*code, modifiers));
      break;
    default: break;
  }
  return used;
}

// Each round settles one byte and feeds the remainder again, so pending_ shrinks and the loop
// ends. ESC [ becomes Esc, then '['.
void InputDecoder::flush() {
  while (!in_paste_ && !pending_.empty()) {
    if (pending_[0] == '\x1b') {
      events_.push_back(key(KeyCode::Esc));
    } else {
      events_.push_back(character(internal::kReplacement));  // a cut-off UTF-8 sequence
    }
    const std::string rest = pending_.substr(1);
    // feed appends to pending_, so without this clear the remaining bytes would be there twice.
    pending_.clear();
    feed(rest);
  }
}

// Leaves the queue empty; held-back bytes and an open paste are untouched.
std::vector<Event> InputDecoder::take() {
  std::vector<Event> out;
  out.swap(events_);
  return out;
}

}  // namespace quorvel::term
