/*
 * Turns YAML text into a tree of YamlNode values by pulling libyaml events one at a time. Open
 * collections wait on a stack of frames; a finished node is first recorded under its anchor, if it
 * has one, and then attached to the frame on top, or becomes the root when the stack is empty.
 * Aliases are replaced by copies of the recorded node, and one running node count limits both the
 * recording and the copying. The first error ends the run, and no partial tree is returned.
 */
#include "core/yaml_reader.h"

#include <yaml.h>

#include <map>

namespace quorvel::core {

namespace {

// libyaml counts lines and columns from 0, while YamlMark counts from 1.
YamlMark to_mark(const yaml_mark_t& mark) { return {mark.line + 1, mark.column + 1}; }

std::string mark_text(const yaml_mark_t& mark) {
  return "line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

// libyaml's own description: the problem, where it is, and what the parser was
// doing when it met it.
YamlError syntax_error(const yaml_parser_t& parser) {
  // libyaml leaves the problem text null when it runs out of memory, so that case gets its own
  // wording.
  std::string message = parser.problem != nullptr ? parser.problem : "out of memory while parsing YAML";
  message += " at " + mark_text(parser.problem_mark);
  if (parser.context != nullptr) {
    message += ", ";
    message += parser.context;
    // The context position is added only when it differs from the problem's, so the same place is
    // not printed twice.
    const bool same = parser.context_mark.line == parser.problem_mark.line &&
                      parser.context_mark.column == parser.problem_mark.column;
    if (!same) message += " at " + mark_text(parser.context_mark);
  }
  // The mark stays empty because the position is already in the message; setting it would make
  // to_string print it a second time.
  return YamlError{std::move(message), "", std::nullopt};
}

ScalarStyle to_style(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
    default: return ScalarStyle::Plain;
  }
}

std::string to_text(const yaml_char_t* text) {
  // libyaml gives a null pointer for a tag or anchor that was not written; here that becomes an
  // empty string, which later tests read as "none".
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Counts the node itself and everything below it, keys included: {a: [1, 2]} is 5, for the
// mapping, its key, the sequence and two items.
std::size_t count_nodes(const YamlNode& node) {
  std::size_t count = 1;
  for (const auto& item : node.items) count += count_nodes(item);
  for (const auto& [key, value] : node.entries) count += count_nodes(key) + count_nodes(value);
  return count;
}

// Owns the libyaml parser so every way out releases it.
struct Parser {
  yaml_parser_t parser{};
  Parser(std::string_view text) {
    yaml_parser_initialize(&parser);
    // libyaml reads from the caller's bytes without copying them, so the text must outlive this
    // parser.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Parser() { yaml_parser_delete(&parser); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
};

// Releases the event at the end of each loop turn. `filled` is set only after a successful parse,
// so a failed one is not deleted.
struct Event {
  yaml_event_t event{};
  bool filled = false;
  ~Event() {
    if (filled) yaml_event_delete(&event);
  }
};

// A collection whose end event has not arrived yet. The anchor is kept here because it is recorded
// only once the node is complete.
struct Frame {
  YamlNode node;
  std::string anchor;
  std::optional<YamlNode> pending_key;  // mappings: a key waiting for its value
};

// Builds the node tree from the event stream.
class TreeBuilder {
 public:
  Result<std::optional<YamlNode>, YamlError> run(std::string_view text) {
    Parser parser(text);
    while (true) {
      Event event;
      if (yaml_parser_parse(&parser.parser, &event.event) == 0) return fail(syntax_error(parser.parser));
      event.filled = true;
      // root_ is still empty if no node was attached, which is how a text without a document is
      // reported. Moving it out makes a builder good for one run.
      if (event.event.type == YAML_STREAM_END_EVENT) return std::move(root_);
      if (auto status = handle(event.event); !status) return fail(status.error());
    }
  }

 private:
  Status<YamlError> handle(const yaml_event_t& e) {
    switch (e.type) {
      case YAML_DOCUMENT_START_EVENT:
        if (++documents_ > 1) {
          return fail(YamlError{"deserializing from YAML containing more than one document is not supported", "",
                                to_mark(e.start_mark)});
        }
        return Ok{};
      case YAML_SCALAR_EVENT: {
        YamlNode node{.kind = YamlNodeKind::Scalar, .mark = to_mark(e.start_mark)};
        // The length is passed explicitly so that a NUL character produced by an escape does not
        // cut the text short.
        node.text.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        node.style = to_style(e.data.scalar.style);
        node.tag = to_text(e.data.scalar.tag);
        // Recording copies the node, so it has to happen before attach moves it away.
        if (auto status = remember(to_text(e.data.scalar.anchor), node); !status) return status;
        return attach(std::move(node));
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // Tested before the push: 128 collections may be open at once, and the 129th is refused.
        if (stack_.size() >= kYamlMaxDepth) return fail(YamlError{"recursion limit exceeded", "", to_mark(e.start_mark)});
        const bool mapping = e.type == YAML_MAPPING_START_EVENT;
        Frame frame;
        frame.node.kind = mapping ? YamlNodeKind::Mapping : YamlNodeKind::Sequence;
        frame.node.mark = to_mark(e.start_mark);
        frame.node.tag = to_text(mapping ? e.data.mapping_start.tag : e.data.sequence_start.tag);
        frame.anchor = to_text(mapping ? e.data.mapping_start.anchor : e.data.sequence_start.anchor);
        stack_.push_back(std::move(frame));
        return Ok{};
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        // Since the anchor is recorded only at the end event, an alias inside its own collection
        // cannot refer to that collection. It finds an earlier node of the same anchor name or
        // fails as unknown, so no cycle can form.
        if (auto status = remember(frame.anchor, frame.node); !status) return status;
        return attach(std::move(frame.node));
      }
      case YAML_ALIAS_EVENT: return expand_alias(to_text(e.data.alias.anchor), to_mark(e.start_mark));
      default: return Ok{};
    }
  }

  struct Anchored {
    YamlNode node;
    std::size_t size = 0;
  };

  Status<YamlError> remember(const std::string& anchor, const YamlNode& node) {
    if (anchor.empty()) return Ok{};
    const std::size_t size = count_nodes(node);
    // Storing a copy costs as much as expanding it once; count it against the cap.
    if (size > kYamlMaxAliasNodes - alias_nodes_) {
      return fail(YamlError{"repetition limit exceeded", "", node.mark});
    }
    alias_nodes_ += size;
    // A repeated anchor name replaces the earlier node, and later aliases get the new one; the
    // count spent on the old copy is not given back.
    anchors_[anchor] = Anchored{node, size};
    return Ok{};
  }

  Status<YamlError> expand_alias(const std::string& anchor, YamlMark mark) {
    auto found = anchors_.find(anchor);
    if (found == anchors_.end()) return fail(YamlError{"unknown anchor", "", mark});
    // Checked before copying, so nested aliases cannot multiply unchecked. Take an anchored list
    // of ten scalars (11 nodes) and four further anchored lists, each with ten aliases of the one
    // before: 24674 nodes are counted when the last begins, and its seventh alias, at 11111 nodes
    // each, is refused.
    if (found->second.size > kYamlMaxAliasNodes - alias_nodes_) {
      return fail(YamlError{"repetition limit exceeded", "", mark});
    }
    alias_nodes_ += found->second.size;
    // The copy keeps the marks of the anchored node, so a later error about it points there and
    // not at the alias.
    return attach(found->second.node);
  }

  Status<YamlError> attach(YamlNode node) {
    if (stack_.empty()) {
      root_ = std::move(node);
      return Ok{};
    }
    Frame& top = stack_.back();
    if (top.node.kind == YamlNodeKind::Sequence) {
      top.node.items.push_back(std::move(node));
    } else if (!top.pending_key) {
      // In a mapping, nodes arrive as key, value, key, value. For "a: 1" the node "a" waits here
      // until "1" completes the pair. Repeated keys are kept as separate entries.
      top.pending_key = std::move(node);
    } else {
      top.node.entries.emplace_back(std::move(*top.pending_key), std::move(node));
      // A moved-from optional still holds a value, so without this reset the next key would be
      // taken for a value.
      top.pending_key.reset();
    }
    return Ok{};
  }

  std::vector<Frame> stack_;
  std::map<std::string, Anchored> anchors_;
  std::size_t alias_nodes_ = 0;
  int documents_ = 0;
  std::optional<YamlNode> root_;
};

}  // namespace

std::string to_string(const YamlError& error) {
  std::string out;
  if (!error.path.empty()) out += error.path + ": ";
  out += error.message;
  if (error.mark) {
    out += " at line " + std::to_string(error.mark->line) + " column " + std::to_string(error.mark->column);
  }
  return out;
}

Result<std::optional<YamlNode>, YamlError> read_yaml(std::string_view text) {
  TreeBuilder builder;
  return builder.run(text);
}

}  // namespace quorvel::core
