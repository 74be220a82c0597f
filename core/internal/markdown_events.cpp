#include "core/internal/markdown_events.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/internal/markdown_ranges.h"

namespace quorvel::core::internal {
namespace {

MarkdownElement element_of(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH: return MarkdownElement::Paragraph;
    case CMARK_NODE_HEADING: return MarkdownElement::Heading;
    case CMARK_NODE_BLOCK_QUOTE: return MarkdownElement::BlockQuote;
    case CMARK_NODE_ITEM: return MarkdownElement::ListItem;
    case CMARK_NODE_CODE_BLOCK: return MarkdownElement::CodeBlock;
    case CMARK_NODE_HTML_BLOCK: return MarkdownElement::HtmlBlock;
    case CMARK_NODE_THEMATIC_BREAK: return MarkdownElement::ThematicBreak;
    default: break;
  }
  const char* name = cmark_node_get_type_string(node);
  return name != nullptr && std::strcmp(name, "table") == 0 ? MarkdownElement::Table
                                                            : MarkdownElement::Other;
}

cmark_syntax_extension* table_extension() {
  static cmark_syntax_extension* const table = [] {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_syntax_extension* found = cmark_find_syntax_extension("table");
    if (found == nullptr) fatal("the Markdown table extension is not registered");
    return found;
  }();
  return table;
}

// Nothing inside a table is reported, and its rows cost far more than their text
// (a node per cell), so the rows of a table still being read are freed as it
// grows: when a line is a row of an open table, the rows before the last are
// closed, and the parser still points only at the last one.
void free_finished_table_rows(cmark_node* container) {
  if (element_of(container) == MarkdownElement::Table) {
    while (cmark_node_first_child(container) != cmark_node_last_child(container)) {
      cmark_node_free(cmark_node_first_child(container));
    }
  }
}

// The walk reads where the content of a paragraph or heading lies, never its
// inline elements, yet the parser's inline pass would give it a node for every
// line break and every run of text between marks: hundreds of bytes for every
// few bytes of a long paragraph. The pass skips a block whose extension says
// it holds no inlines, so once a piece is read every paragraph and heading is
// given this extension. A block still open then (the last line of a piece
// without a line end is read only at the finish) asks it whether a line
// continues it, and it answers as the parser does for those kinds: any line
// but a blank one continues a paragraph, and nothing continues a heading.
int holds_no_inlines(cmark_syntax_extension*, cmark_node*) { return 0; }

int continues_like_the_parser(cmark_syntax_extension*, cmark_parser* parser, unsigned char*, int,
                              cmark_node* container) {
  return cmark_node_get_type(container) == CMARK_NODE_PARAGRAPH && cmark_parser_is_blank(parser) == 0
             ? 1
             : 0;
}

cmark_syntax_extension* block_only_extension() {
  static cmark_syntax_extension* const block_only = [] {
    cmark_syntax_extension* made = cmark_syntax_extension_new("quorvel-block-only");
    if (made == nullptr) fatal("the Markdown block-only extension allocates");
    cmark_syntax_extension_set_contains_inlines_func(made, holds_no_inlines);
    cmark_syntax_extension_set_match_block_func(made, continues_like_the_parser);
    return made;
  }();
  return block_only;
}

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};
struct ExtensionDeleter {
  void operator()(cmark_syntax_extension* e) const {
    cmark_syntax_extension_free(cmark_get_default_mem_allocator(), e);
  }
};

// The parser hands out its document only at the finish, so the extension that
// watches a piece's lines notes it on the way: asked first about every line
// that opens no standard block (every paragraph line, blank lines and table
// rows among them), it opens nothing, frees finished table rows and climbs
// from the line's container to the document once.
cmark_node* watch_line(cmark_syntax_extension* self, int, cmark_parser*, cmark_node* container,
                       unsigned char*, int) {
  auto* document = static_cast<cmark_node**>(cmark_syntax_extension_get_private(self));
  if (*document == nullptr) {
    cmark_node* top = container;
    while (cmark_node_parent(top) != nullptr) top = cmark_node_parent(top);
    *document = top;
  }
  free_finished_table_rows(container);
  return nullptr;
}

// Gives every paragraph and heading of `document` the block-only extension.
void skip_inline_pass(cmark_node* document) {
  const std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document));
  for (auto ev = cmark_iter_next(iter.get()); ev != CMARK_EVENT_DONE;
       ev = cmark_iter_next(iter.get())) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter.get());
    const auto type = cmark_node_get_type(node);
    if ((type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING) &&
        cmark_node_get_syntax_extension(node) == nullptr) {
      cmark_node_set_syntax_extension(node, block_only_extension());
    }
  }
}

std::unique_ptr<cmark_node, NodeDeleter> parse(std::string_view text, InlinePass inline_pass) {
  cmark_node* document = nullptr;
  const std::unique_ptr<cmark_syntax_extension, ExtensionDeleter> watcher(
      cmark_syntax_extension_new("quorvel-watch-lines"));
  if (!watcher) fatal("the Markdown line watcher allocates");
  cmark_syntax_extension_set_open_block_func(watcher.get(), watch_line);
  cmark_syntax_extension_set_private(watcher.get(), &document, nullptr);

  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  if (!parser) fatal("the Markdown parser allocates");
  if (cmark_parser_attach_syntax_extension(parser.get(), watcher.get()) == 0 ||
      cmark_parser_attach_syntax_extension(parser.get(), table_extension()) == 0) {
    fatal("the Markdown extensions attach");
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  // A piece whose lines all open standard blocks (headings, fences) leaves the
  // document unnoted; its blocks then go through the inline pass, which is
  // slower and gives the same events.
  if (inline_pass == InlinePass::Skipped && document != nullptr) skip_inline_pass(document);
  std::unique_ptr<cmark_node, NodeDeleter> finished(cmark_parser_finish(parser.get()));
  if (!finished) fatal("the Markdown parser returns a document");
  return finished;
}

bool is_leaf_block(MarkdownElement element) {
  return element == MarkdownElement::CodeBlock || element == MarkdownElement::HtmlBlock ||
         element == MarkdownElement::ThematicBreak;
}

// Leaves, paragraphs, headings and tables are reported whole; their children are
// skipped, so the walk never descends into inline nodes or table cells.
bool is_reported_whole(MarkdownElement element) {
  return is_leaf_block(element) || element == MarkdownElement::Paragraph ||
         element == MarkdownElement::Heading || element == MarkdownElement::Table;
}

// Calls `visit` for the events of a parsed piece that starts at `base` in the
// whole text.
void visit_events(cmark_node* document, const Source& src, std::size_t base, InlinePass inline_pass,
                  const std::function<void(const MarkdownEvent&)>& visit) {
  const std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document));
  auto send = [&](MarkdownEventType type, MarkdownElement element, Span range) {
    visit({type, element, {range.start + base, range.end + base}});
  };
  // A paragraph that a table split off its header row has no position, and so
  // the range [0, 0) of the whole text, wherever the piece starts.
  auto send_block = [&](MarkdownEventType type, MarkdownElement element, cmark_node* node,
                        Span range) {
    if (cmark_node_get_start_line(node) > 0) {
      send(type, element, range);
    } else {
      visit({type, element, {0, 0}});
    }
  };
  for (auto ev = cmark_iter_next(iter.get()); ev != CMARK_EVENT_DONE;
       ev = cmark_iter_next(iter.get())) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const auto type = cmark_node_get_type(node);
    // A list is no block of the text's own: its items are, and a piece may end
    // between two items of one list.
    if (type == CMARK_NODE_DOCUMENT || type == CMARK_NODE_LIST ||
        (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE) {
      continue;
    }
    const MarkdownElement element = element_of(node);
    Span range =
        element == MarkdownElement::CodeBlock ? code_range(node, src) : node_range(node, src);
    if (element == MarkdownElement::BlockQuote || element == MarkdownElement::ListItem) {
      range.end = range.start;
    }
    if (ev == CMARK_EVENT_EXIT) {
      send_block(MarkdownEventType::End, element, node, range);
      continue;
    }
    send_block(MarkdownEventType::Start, element, node, range);
    if (!is_reported_whole(element)) continue;
    if (element == MarkdownElement::Paragraph || element == MarkdownElement::Heading) {
      // After a full parse, a block with inline content holds inline elements.
      const bool has_inlines =
          inline_pass == InlinePass::Skipped || cmark_node_first_child(node) != nullptr;
      if (const auto content = has_inlines ? inline_content(node, src) : std::nullopt) {
        send(MarkdownEventType::Inline, MarkdownElement::Inline, *content);
      }
    }
    send_block(MarkdownEventType::End, element, node, range);
    if (!is_leaf_block(element)) cmark_iter_reset(iter.get(), node, CMARK_EVENT_EXIT);
  }
}

// The parser turns NUL into a three-byte replacement character, which would
// shift every later column on its line; a one-byte stand-in keeps them true.
constexpr char kStandIn = '\x01';

// The table extension appends a row's cells to a list it walks to the end each
// time, so a line of n cells costs it n * n steps every time it reads the line
// (twice for every row): a 130 KB line of 65,000 cells took 13 s. The pipes of
// a line past the first kMaxLinePipes are read as text, which keeps every table
// of up to that many columns as it is and bounds what a line can cost.
constexpr std::size_t kMaxLinePipes = 1024;

// Whether some line of `text` holds more than kMaxLinePipes pipes.
bool has_line_of_many_pipes(std::string_view text) {
  std::size_t pipes = 0;
  for (const char c : text) {
    if (c == '|') {
      if (++pipes > kMaxLinePipes) return true;
    } else if (c == '\n' || c == '\r') {
      pipes = 0;
    }
  }
  return false;
}

void read_extra_pipes_as_text(std::string& text) {
  std::size_t pipes = 0;
  for (char& c : text) {
    if (c == '|') {
      if (++pipes > kMaxLinePipes) c = kStandIn;
    } else if (c == '\n' || c == '\r') {
      pipes = 0;
    }
  }
}

// The text a piece is parsed from: the piece itself, or a copy of the same
// length with NUL and the pipes past a line's limit replaced. A piece that goes
// on with a list item the last piece ended inside opens with a line of that
// item's content, indented by `item_indent` spaces: the parser reads it with
// those spaces as a marker of the same width ("-" and blanks), so that the
// item, and what follows in it, parse as in the whole text, and every offset
// stays.
std::string_view piece_source(std::string_view piece, std::size_t item_indent,
                              std::string& storage) {
  const bool has_nul = piece.find('\0') != std::string_view::npos;
  const bool many_pipes = has_line_of_many_pipes(piece);
  if (!has_nul && !many_pipes && item_indent == 0) return piece;
  storage.assign(piece);
  if (has_nul) std::replace(storage.begin(), storage.end(), '\0', kStandIn);
  if (many_pipes) read_extra_pipes_as_text(storage);
  if (item_indent > 0) storage[0] = '-';
  return storage;
}

// One piece of the text, parsed on its own.
struct ParsedPiece {
  ParsedPiece(std::string_view piece, InlinePass inline_pass, std::size_t item_indent = 0)
      : text(piece_source(piece, item_indent, storage)),
        src{text, LineTable(text)},
        document(parse(text, inline_pass)) {}
  ParsedPiece(const ParsedPiece&) = delete;
  ParsedPiece& operator=(const ParsedPiece&) = delete;

  std::string storage;  // the copy `text` views, when it is not the piece
  std::string_view text;
  Source src;
  std::unique_ptr<cmark_node, NodeDeleter> document;
};

// Where the line after the one holding `at` starts, or npos.
std::size_t next_line_start(std::string_view text, std::size_t at) {
  const std::size_t end = text.find_first_of("\r\n", at);
  if (end == std::string_view::npos) return end;
  return text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool may_start_list_item(char c) {
  return c == '-' || c == '+' || c == '*' || (c >= '0' && c <= '9');
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the line at `at` opens a list item in the first column and nothing
// else: a bullet, or one to nine digits and "." or ")", then one space and a
// letter or digit (so no thematic break such as "- - -" and no empty item).
bool opens_list_item(std::string_view text, std::size_t at) {
  std::size_t i = at;
  if (i < text.size() && (text[i] == '-' || text[i] == '+' || text[i] == '*')) {
    ++i;
  } else {
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits < 10) ++i;
    if (i == digits || i - digits > 9 || i >= text.size() || (text[i] != '.' && text[i] != ')')) {
      return false;
    }
    ++i;
  }
  return i + 1 < text.size() && text[i] == ' ' && is_ascii_alnum(text[i + 1]);
}

// A place where a piece may end: the start of a line that no block before it
// reaches into, as far as the text alone tells. Either the line before is blank
// and this one starts in the first column with something that cannot be a list
// item (so only a fenced code or HTML block can still be open: the parse tells),
// or the line before opens with "#" (an ATX heading, if the parse agrees), or
// this line opens a list item in the first column (which closes every block of
// a list before it but the list itself, if the parse agrees that a list is the
// last block), or this line is a blank line of a block quote, or of quotes
// nested in it (which closes the blocks in the innermost quote before it, if
// the parse agrees that they are of kinds a blank line closes, but not the
// quotes). A line opening with a byte-order mark is never one: the parser skips
// a mark only at the start of its input.
struct CutCandidate {
  std::size_t at = 0;
  bool after_blank = false;
  bool list_item = false;
  std::size_t quote_depth = 0;  // of a blank quote line: how many ">" it opens with
  // After a blank line, a line of text indented by two to five spaces: the
  // next block of a list item with that content column, if the parse agrees
  // that such an item is open and holds nothing a blank line leaves open.
  std::size_t item_indent = 0;
};

// How far the line at `at` is indented, when it is two to five spaces and then
// a letter or digit; else 0.
std::size_t item_content_indent(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && text[i] == ' ' && i - at <= 5) ++i;
  const std::size_t indent = i - at;
  return indent >= 2 && indent <= 5 && i < text.size() && is_ascii_alnum(text[i]) ? indent : 0;
}

// How many quote markers (">", each with an optional space) the line at `at`
// opens with, when nothing but blanks follow them; else 0.
std::size_t blank_quote_depth(std::string_view text, std::size_t at) {
  std::size_t i = at;
  std::size_t depth = 0;
  while (i < text.size() && text[i] == '>') {
    ++depth;
    ++i;
    if (i < text.size() && text[i] == ' ') ++i;
  }
  const std::size_t end = std::min(text.find_first_of("\r\n", i), text.size());
  return depth > 0 && is_blank(text.substr(i, end - i)) ? depth : 0;
}

// The start of the line `next` ends, which ends with a line end.
std::size_t start_of_line_before(std::string_view text, std::size_t next) {
  std::size_t end = next - 1;
  if (text[end] == '\n' && end > 0 && text[end - 1] == '\r') --end;
  if (end == 0) return 0;
  const std::size_t before = text.find_last_of("\r\n", end - 1);
  return before == std::string_view::npos ? 0 : before + 1;
}

// The first candidate at or past `from` (> 0).
std::optional<CutCandidate> next_cut_candidate(std::string_view text, std::size_t from) {
  std::size_t next = next_line_start(text, from - 1);
  if (next == std::string_view::npos) return std::nullopt;
  std::size_t line = start_of_line_before(text, next);
  while (next < text.size()) {
    const char first = text[next];
    if (first != '\xEF') {
      const bool blank_before = is_blank(text.substr(line, next - line));
      const bool list_item = opens_list_item(text, next);
      const std::size_t quote_depth = blank_quote_depth(text, next);
      if (blank_before && !is_blank(text.substr(next, 1)) &&
          (list_item || !may_start_list_item(first))) {
        return CutCandidate{next, true, list_item, quote_depth};
      }
      if (blank_before) {
        if (const std::size_t indent = item_content_indent(text, next); indent > 0) {
          return CutCandidate{next, true, false, 0, indent};
        }
      }
      if (text[line] == '#' || list_item || quote_depth > 0) {
        return CutCandidate{next, false, list_item, quote_depth};
      }
    }
    line = next;
    next = next_line_start(text, line);
    if (next == std::string_view::npos) break;
  }
  return std::nullopt;
}

int start_line_of(cmark_node* node) { return cmark_node_get_start_line(node); }
int end_line_of(cmark_node* node) { return cmark_node_get_end_line(node); }

bool is_fenced_code(cmark_node* node) {
  int length = 0;
  int offset = 0;
  char character = 0;
  return cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK &&
         cmark_node_get_fenced(node, &length, &offset, &character) != 0;
}

// The number of a piece's last line: a piece that ends at a candidate ends with
// a line end, after which the line table counts one more, empty line.
int last_line(const ParsedPiece& piece) { return static_cast<int>(piece.src.lines.count()) - 1; }

// Whether a fenced code block in the last item of `list` ends after `line`. One
// still open there ends on the piece's last line; the line that closes its item
// would close it too, and the parser would report that line as its end:
// code_range clips there only when a block follows, so such a piece's end is
// no place to cut.
bool holds_fence_ending_after(cmark_node* list, int line) {
  for (cmark_node* at = list; at != nullptr; at = cmark_node_last_child(at)) {
    if (is_fenced_code(at) && end_line_of(at) > line) return true;
  }
  return false;
}

// A multi-line heading reports the line after its underline as its end, so a
// piece cut right after one would give it another range.
bool ends_in_setext_heading(cmark_node* block) {
  for (cmark_node* at = block; at != nullptr; at = cmark_node_last_child(at)) {
    if (cmark_node_get_type(at) == CMARK_NODE_HEADING && start_line_of(at) != end_line_of(at)) {
      return true;
    }
  }
  return false;
}

// Whether every block of `piece` is closed for good where it ends, so that the
// rest of the text parses the same after it as on its own. Only the document's
// last block can still be open.
bool ends_every_block(const ParsedPiece& piece, const CutCandidate& cut) {
  cmark_node* last = cmark_node_last_child(piece.document.get());
  const int lines = last_line(piece);
  int content_line = lines;
  const Source& src = piece.src;
  while (content_line > 0 &&
         is_blank(src.text.substr(src.lines.start(content_line),
                                  src.lines.content_end(content_line) -
                                      src.lines.start(content_line)))) {
    --content_line;
  }
  // An item in the first column closes every block of the list before it but
  // the list itself, which the events do not report. A fenced code block
  // ending on the list's last line (closed by its fence there, or still open)
  // may be one left open, which would report the closing line as its end, and
  // a setext heading always does.
  if (cut.list_item && last != nullptr && cmark_node_get_type(last) == CMARK_NODE_LIST) {
    return !holds_fence_ending_after(last, content_line - 1) && !ends_in_setext_heading(last);
  }
  if (!cut.after_blank) {
    return last != nullptr && cmark_node_get_type(last) == CMARK_NODE_HEADING &&
           start_line_of(last) == lines && end_line_of(last) == lines;
  }
  if (last == nullptr) return true;
  // A block still open at the end of the input reports its last line as its end.
  if (end_line_of(last) <= content_line) return true;
  switch (cmark_node_get_type(last)) {
    // A setext heading closed by the blank line reports that line as its end.
    case CMARK_NODE_HEADING: return true;
    // A list item or an indented code block takes blank lines in, but not a
    // line in the first column that cannot start an item.
    case CMARK_NODE_LIST: return !holds_fence_ending_after(last, content_line);
    case CMARK_NODE_CODE_BLOCK: return !is_fenced_code(last);
    default: return false;  // a fenced code block or an HTML block left open
  }
}

// How a piece ends at a candidate: with a block the cut would split (no place
// to end), with every block closed for good, so that the rest of the text
// parses the same after it as on its own, or inside block quotes (nested) or a
// list item that go on in the next piece with nothing else open, which parses
// the same as containers of its own there.
enum class PieceEnd : std::uint8_t { Open, Closed, InQuote, InItem };

// Whether the blank quote line after `quote` closes every block inside it, and
// they end where they would at the end of the input: a paragraph, a one-line
// heading or a table as its last block, or none. (A thematic break would
// report the quote's next line as its end.)
bool closes_inside_quote(cmark_node* quote) {
  cmark_node* last = cmark_node_last_child(quote);
  if (last == nullptr) return true;
  switch (cmark_node_get_type(last)) {
    case CMARK_NODE_PARAGRAPH: return true;
    case CMARK_NODE_HEADING: return start_line_of(last) == end_line_of(last);
    default: return element_of(last) == MarkdownElement::Table;
  }
}

// Whether `item`, the last item of a list in the first column, has its content
// at column `indent` (its first block on its first line, after the marker and
// spaces alone), is still open, and holds nothing that a blank line leaves
// open: its last block ended before the piece's last line, the blank one.
bool item_goes_on_at(cmark_node* item, std::size_t indent, const ParsedPiece& piece, int lines) {
  cmark_node* first = cmark_node_first_child(item);
  cmark_node* last = cmark_node_last_child(item);
  if (first == nullptr || cmark_node_get_start_column(item) != 1 || end_line_of(item) != lines ||
      start_line_of(first) != start_line_of(item) || end_line_of(last) >= lines ||
      cmark_node_get_start_column(first) != static_cast<int>(indent) + 1) {
    return false;
  }
  const std::size_t start = piece.src.lines.start(static_cast<std::size_t>(start_line_of(item)));
  const std::string_view marker = piece.text.substr(start, indent);
  return marker.find('\t') == std::string_view::npos;
}

PieceEnd piece_end(const ParsedPiece& piece, const CutCandidate& cut) {
  cmark_node* last = cmark_node_last_child(piece.document.get());
  const int lines = last_line(piece);
  if (cut.item_indent > 0) {
    const bool goes_on = last != nullptr && cmark_node_get_type(last) == CMARK_NODE_LIST &&
                         item_goes_on_at(cmark_node_last_child(last), cut.item_indent, piece, lines);
    return goes_on ? PieceEnd::InItem : PieceEnd::Open;
  }
  const bool closed = ends_every_block(piece, cut);
  if (closed) return PieceEnd::Closed;
  if (cut.quote_depth == 0 || cut.after_blank) return PieceEnd::Open;
  // As many quotes as the line has markers, each the last block of the one
  // around it, and each still open: a line that closed one may have left no
  // block behind (a paragraph of link reference definitions).
  cmark_node* quote = last;
  for (std::size_t level = 1;; ++level) {
    if (quote == nullptr || cmark_node_get_type(quote) != CMARK_NODE_BLOCK_QUOTE ||
        end_line_of(quote) != lines) {
      return PieceEnd::Open;
    }
    if (level == cut.quote_depth) break;
    quote = cmark_node_last_child(quote);
  }
  return closes_inside_quote(quote) ? PieceEnd::InQuote : PieceEnd::Open;
}

// Where, within a piece that could not end where it does, a piece may end
// instead: at the start of its last block, when that is a fenced code or HTML
// block (the blocks that run on past blank lines). Its first line opens it in a
// fresh parse too, since the parse of the whole closed everything before it
// there, and the blocks before it end as they do within the whole. Without this,
// such blocks left open just past every place the piece grows to would keep
// growing it.
std::optional<std::size_t> start_of_open_last_block(const ParsedPiece& piece) {
  cmark_node* last = cmark_node_last_child(piece.document.get());
  if (last == nullptr || !(is_fenced_code(last) || element_of(last) == MarkdownElement::HtmlBlock)) {
    return std::nullopt;
  }
  cmark_node* before = cmark_node_previous(last);
  if (before == nullptr || start_line_of(before) <= 0 || start_line_of(last) <= 1 ||
      ends_in_setext_heading(before)) {
    return std::nullopt;
  }
  const std::size_t at = piece.src.lines.start(static_cast<std::size_t>(start_line_of(last)));
  if (at == 0 || at >= piece.text.size() || piece.text[at] == '\xEF') return std::nullopt;
  return at;
}

// Cuts `text` into pieces that parse as they do within the whole, each about
// `piece_bytes` or more, and calls `on_piece(base, piece, join_kind, joins)` for
// each in order, `joins` telling how many containers of `join_kind` (nested
// block quotes, or a list item) the piece ends inside, which the next piece
// goes on with.
// A candidate that would cut an open block is passed over: the piece ends
// before that block if it can, else it grows to at least twice its length
// before the next try, so that all parsing stays linear in the text.
template <typename OnPiece>
void for_each_piece(std::string_view text, std::size_t piece_bytes, InlinePass inline_pass,
                    const OnPiece& on_piece) {
  piece_bytes = std::max<std::size_t>(piece_bytes, 1);
  std::size_t base = 0;
  std::size_t item_indent = 0;  // of the item the piece at `base` goes on with, if any
  while (base < text.size()) {
    std::size_t least = piece_bytes;
    for (;;) {
      const auto cut = least < text.size() - base ? next_cut_candidate(text, base + least)
                                                  : std::nullopt;
      const std::size_t end = cut ? cut->at : text.size();
      const ParsedPiece piece(text.substr(base, end - base), inline_pass, item_indent);
      const PieceEnd piece_ends = cut ? piece_end(piece, *cut) : PieceEnd::Closed;
      if (piece_ends != PieceEnd::Open) {
        const std::size_t joins = piece_ends == PieceEnd::InQuote ? cut->quote_depth
                                  : piece_ends == PieceEnd::InItem ? 1
                                                                   : 0;
        on_piece(base, piece,
                 piece_ends == PieceEnd::InQuote ? MarkdownElement::BlockQuote : MarkdownElement::ListItem,
                 joins);
        base = end;
        item_indent = piece_ends == PieceEnd::InItem ? cut->item_indent : 0;
        break;
      }
      if (const auto open_start = start_of_open_last_block(piece)) {
        on_piece(base, ParsedPiece(text.substr(base, *open_start), inline_pass, item_indent),
                 MarkdownElement::ListItem, 0);
        base += *open_start;
        item_indent = 0;
        break;
      }
      least = 2 * (end - base);
    }
  }
}

// Passes on the events of each piece in turn, joining the containers that a
// piece ends inside (nested block quotes, or a list item) with their rest at
// the start of the next: the Ends that close them there and the Starts that
// open them again are dropped, and the End that closes each for good carries
// where it started. Both events of a container carry that place, so the events
// are those of one parse of the whole.
class ContainerStitcher {
 public:
  explicit ContainerStitcher(const std::function<void(const MarkdownEvent&)>& visit)
      : visit_(visit) {}

  // `joins` is how many containers, outermost first, the next piece goes on
  // with: `join_kind` of them, or none.
  void piece(cmark_node* document, const Source& src, std::size_t base, InlinePass inline_pass,
             MarkdownElement join_kind, std::size_t joins) {
    std::size_t depth = 0;
    std::size_t reopened = 0;  // the Starts of `open_` dropped at the head of this piece
    bool at_head = true;
    // The Ends at the end of what was seen so far, held until it is known
    // whether they are the piece's last events.
    std::vector<MarkdownEvent> held;
    auto release = [&] {
      for (const MarkdownEvent& end : held) visit_(end);
      held.clear();
    };
    visit_events(document, src, base, inline_pass, [&](const MarkdownEvent& e) {
      MarkdownEvent event = e;
      if (event.type == MarkdownEventType::End) {
        at_head = false;
        --depth;
        if (depth < open_.size()) {  // closed for good here
          event.range = open_[depth].range;
          open_.resize(depth);
        }
        held.push_back(event);
        return;
      }
      release();
      if (event.type == MarkdownEventType::Start && at_head && reopened < open_.size()) {
        if (event.element != open_[reopened].element) {
          fatal("a Markdown piece after one that ends inside a container opens with another block");
        }
        ++reopened;
        ++depth;
        return;
      }
      if (at_head && reopened < open_.size()) {
        fatal("a Markdown piece after one that ends inside containers does not open them all");
      }
      at_head = false;
      if (event.type == MarkdownEventType::Start) ++depth;
      visit_(event);
    });
    if (held.size() < joins) fatal("a Markdown piece that ends inside containers ends with another block");
    // The last Ends close the containers the next piece goes on with, the
    // innermost first.
    std::vector<MarkdownEvent> next_open(held.end() - static_cast<std::ptrdiff_t>(joins), held.end());
    held.resize(held.size() - joins);
    release();
    std::reverse(next_open.begin(), next_open.end());
    for (const MarkdownEvent& end : next_open) {
      if (end.element != join_kind) {
        fatal("a Markdown piece that ends inside containers ends with another block");
      }
    }
    open_ = std::move(next_open);
  }

 private:
  const std::function<void(const MarkdownEvent&)>& visit_;
  // The Ends of the containers the last piece ended inside, outermost first,
  // each carrying where its container starts.
  std::vector<MarkdownEvent> open_;
};

}  // namespace

void read_markdown_events(std::string_view text,
                          const std::function<void(const MarkdownEvent&)>& visit) {
  read_markdown_events(text, kMarkdownPieceBytes, InlinePass::Skipped, visit);
}

void read_markdown_events(std::string_view text, std::size_t piece_bytes, InlinePass inline_pass,
                          const std::function<void(const MarkdownEvent&)>& visit) {
  ContainerStitcher stitcher(visit);
  for_each_piece(text, piece_bytes, inline_pass,
                 [&](std::size_t base, const ParsedPiece& piece, MarkdownElement join_kind,
                     std::size_t joins) {
                   stitcher.piece(piece.document.get(), piece.src, base, inline_pass, join_kind, joins);
                 });
}

std::vector<std::size_t> markdown_piece_starts(std::string_view text, std::size_t piece_bytes) {
  std::vector<std::size_t> starts;
  for_each_piece(text, piece_bytes, InlinePass::Skipped,
                 [&](std::size_t base, const ParsedPiece&, MarkdownElement, std::size_t) {
                   starts.push_back(base);
                 });
  return starts;
}

}  // namespace quorvel::core::internal
