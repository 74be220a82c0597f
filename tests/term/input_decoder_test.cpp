/*
 * Feeds terminal bytes to InputDecoder and compares the key and paste events that come out. Bytes
 * go in through feed(), finished events come out through take(), and flush() says that no more
 * input is expected for now, which settles an Esc that might have begun a sequence. A paste is
 * different: it stays open across reads and flushes until its closing marker arrives. The helpers
 * run the same bytes whole and split, since a read may end anywhere.
 */
#include "term/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::term {
namespace {

KeyEvent key(KeyCode code, KeyModifiers modifiers = 0) { return KeyEvent{code, 0, modifiers}; }
KeyEvent ch(char32_t c, KeyModifiers modifiers = 0) { return KeyEvent{KeyCode::Char, c, modifiers}; }

// flush() has to come before take(), or an Esc at the end of the bytes would still be pending and
// missing from the result.
std::vector<Event> decode_whole(const std::string& bytes) {
  InputDecoder decoder;
  decoder.feed(bytes);
  decoder.flush();
  return decoder.take();
}

// Takes events after each byte but flushes only once, at the end. A flush in between would turn
// the ESC of an arrow key into an Esc key press.
std::vector<Event> decode_bytewise(const std::string& bytes) {
  InputDecoder decoder;
  std::vector<Event> events;
  for (char byte : bytes) {
    decoder.feed(std::string(1, byte));
    for (Event& event : decoder.take()) events.push_back(event);
  }
  decoder.flush();
  for (Event& event : decoder.take()) events.push_back(event);
  return events;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<Event> events;
};

// Every row is also fed one byte at a time, which must give the same events.
TEST(InputDecoder, KeysFromWholeAndSplitReads) {
  // The modifier number in a sequence is 1 plus the sum of Shift 1, Alt 2 and Ctrl 4: 5 means
  // Ctrl, and 6 means Ctrl with Shift. A control byte is its letter's code less 0x60, so 0x03 is c
  // with Ctrl. In the "67;6u" row the code is that of a capital C, yet the event carries the small
  // letter and leaves the case to the Shift flag.
  const std::vector<Case> cases = {
      {"plain letters", "ab", {ch(U'a'), ch(U'b')}},
      {"utf-8", "é→😀", {ch(U'é'), ch(U'→'), ch(U'😀')}},
      {"enter is CR", "\r", {key(KeyCode::Enter)}},
      {"ctrl+j is LF", "\n", {ch(U'j', kCtrl)}},
      {"ctrl letters", "\x03\x11\x0f", {ch(U'c', kCtrl), ch(U'q', kCtrl), ch(U'o', kCtrl)}},
      {"tab and backspace", "\t\x7f\x08", {key(KeyCode::Tab), key(KeyCode::Backspace), key(KeyCode::Backspace)}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D",
       {key(KeyCode::Up), key(KeyCode::Down), key(KeyCode::Right), key(KeyCode::Left)}},
      {"ss3 arrows and home", "\x1bOA\x1bOH", {key(KeyCode::Up), key(KeyCode::Home)}},
      {"modified arrow", "\x1b[1;5D", {key(KeyCode::Left, kCtrl)}},
      {"tilde keys", "\x1b[5~\x1b[6~\x1b[3~\x1b[1~\x1b[4~\x1b[2~",
       {key(KeyCode::PageUp), key(KeyCode::PageDown), key(KeyCode::Delete), key(KeyCode::Home),
        key(KeyCode::End), key(KeyCode::Insert)}},
      {"home and end", "\x1b[H\x1b[F", {key(KeyCode::Home), key(KeyCode::End)}},
      {"back tab", "\x1b[Z", {key(KeyCode::BackTab, kShift)}},
      {"alt+enter", "\x1b\r", {key(KeyCode::Enter, kAlt)}},
      {"alt+letter", "\x1b" "b", {ch(U'b', kAlt)}},
      {"ctrl+enter as CSI u", "\x1b[13;5u", {key(KeyCode::Enter, kCtrl)}},
      {"shift+enter as CSI u", "\x1b[13;2u", {key(KeyCode::Enter, kShift)}},
      {"ctrl+enter from modifyOtherKeys", "\x1b[27;5;13~", {key(KeyCode::Enter, kCtrl)}},
      {"ctrl+c as CSI u", "\x1b[99;5u", {ch(U'c', kCtrl)}},
      {"ctrl+shift+c as CSI u", "\x1b[67;6u", {ch(U'c', kCtrl | kShift)}},
      {"lone esc at the end", "a\x1b", {ch(U'a'), key(KeyCode::Esc)}},
      {"double esc", "\x1b\x1b", {key(KeyCode::Esc), key(KeyCode::Esc)}},
      {"focus and private replies dropped", "\x1b[I\x1b[?1;2c" "x", {ch(U'x')}},
      {"invalid byte", "\xff" "a", {ch(U'\uFFFD'), ch(U'a')}},
      {"paste with LF", "\x1b[200~one\ntwo\x1b[201~", {PasteEvent{"one\ntwo"}}},
      {"paste with CR", "\x1b[200~one\rtwo\rthree\x1b[201~", {PasteEvent{"one\ntwo\nthree"}}},
      {"paste with CRLF", "\x1b[200~one\r\ntwo\r\n\x1b[201~", {PasteEvent{"one\ntwo\n"}}},
      {"paste keeps escapes as text", "\x1b[200~\x1b[A\x1b[201~x", {PasteEvent{"\x1b[A"}, ch(U'x')}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_whole(row.bytes), row.events);
    EXPECT_EQ(decode_bytewise(row.bytes), row.events);
  }
}

TEST(InputDecoder, LoneEscWaitsForFlush) {
  InputDecoder decoder;
  decoder.feed("\x1b");
  // A single ESC is ambiguous: it may be the key itself or the start of an arrow key. The decoder
  // holds it and says so through has_pending(), so a caller knows that a flush is due.
  EXPECT_TRUE(decoder.take().empty());
  EXPECT_TRUE(decoder.has_pending());
  decoder.flush();
  EXPECT_EQ(decoder.take(), std::vector<Event>{key(KeyCode::Esc)});
  EXPECT_FALSE(decoder.has_pending());

  // The rest of an unfinished sequence reads as ordinary keys after the Esc.
  decoder.feed("\x1b[");
  decoder.flush();
  EXPECT_EQ(decoder.take(), (std::vector<Event>{key(KeyCode::Esc), ch(U'[')}));
}

TEST(InputDecoder, PasteSpansReadsAndIgnoresFlush) {
  InputDecoder decoder;
  std::string big(1 << 20, 'x');
  // One CR LF pair in the middle of the text; both bytes lie in the first 4096-byte piece.
  big[1000] = '\r';
  big[1001] = '\n';
  decoder.feed("\x1b[200~");
  for (std::size_t at = 0; at < big.size(); at += 4096) {
    decoder.feed(std::string_view(big).substr(at, 4096));
    decoder.flush();  // a pause inside a paste ends nothing
  }
  EXPECT_TRUE(decoder.take().empty());
  // The closing marker is itself split over two reads, so its first half must not end up in the
  // text.
  decoder.feed("\x1b[20");
  decoder.feed("1~");
  const std::vector<Event> events = decoder.take();
  ASSERT_EQ(events.size(), 1u);
  const auto& paste = std::get<PasteEvent>(events[0]);
  // The CR LF pair became one LF, so the text is one byte shorter and the x after the pair moves
  // to index 1001.
  EXPECT_EQ(paste.text.size(), big.size() - 1);
  EXPECT_EQ(paste.text[1000], '\n');
  EXPECT_EQ(paste.text[1001], 'x');
  EXPECT_FALSE(paste.truncated);
}

TEST(InputDecoder, CrlfSplitAcrossReadsIsOneLineBreak) {
  InputDecoder decoder;
  decoder.feed("\x1b[200~a\r\nbcdef");  // the tail kept back starts with the LF
  decoder.feed("\x1b[201~");
  // The CR and the LF are handled in different reads. Taken separately they would give two line
  // breaks, so the decoder has to remember the CR.
  EXPECT_EQ(decoder.take(), std::vector<Event>{PasteEvent{"a\nbcdef"}});
}

TEST(InputDecoder, OverlongPasteIsCutAndMarked) {
  InputDecoder decoder;
  decoder.feed("\x1b[200~");
  const std::string chunk(1 << 20, 'y');
  // The loop ends once more than kMaxPaste bytes have been fed, even if the limit is an exact
  // multiple of the chunk size.
  for (std::size_t fed = 0; fed <= InputDecoder::kMaxPaste; fed += chunk.size()) decoder.feed(chunk);
  decoder.feed("\x1b[201~z");
  const std::vector<Event> events = decoder.take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<PasteEvent>(events[0]).text.size(), InputDecoder::kMaxPaste);
  EXPECT_TRUE(std::get<PasteEvent>(events[0]).truncated);
  // The bytes over the limit are swallowed and do not come out as keys, while the marker still
  // ends the paste, so z is an ordinary key again.
  EXPECT_EQ(events[1], Event{ch(U'z')});
}

TEST(InputDecoder, RunawaySequenceIsDropped) {
  InputDecoder decoder;
  decoder.feed("\x1b[" + std::string(200, '1') + "a");
  std::vector<Event> events = decoder.take();
  ASSERT_FALSE(events.empty());
  // A letter would normally end the sequence and vanish with it. That it arrives as a key shows
  // the decoder had given up before reaching it. What comes out earlier is left open.
  EXPECT_EQ(events.back(), Event{ch(U'a')});
}

}  // namespace
}  // namespace quorvel::term
