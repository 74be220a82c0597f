/*
 * Turns a YamlValue tree into YAML text by feeding libyaml's emitter one event at a time.
 * write_yaml_mapping creates an Emitter for a single document; value walks the tree recursively,
 * and append_output collects the bytes in out_. A step that fails returns false up to document,
 * where failure picks the message.
 */
#include "learn/yaml_writer.h"

#include <yaml.h>

#include <fmt/format.h>

#include "core/unicode.h"

namespace quorvel::learn {

namespace {

int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

// Not copyable, because libyaml holds a pointer to this object's out_ and yaml_emitter_delete must
// run once. ok_ records whether there is an emitter to delete.
class Emitter {
 public:
  Emitter() {
    ok_ = yaml_emitter_initialize(&emitter_) != 0;
    if (!ok_) return;
    yaml_emitter_set_output(&emitter_, &append_output, &out_);
    yaml_emitter_set_unicode(&emitter_, 1);
    // No line folding: yaml_double_quoted relies on a long text staying on one line.
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_indent(&emitter_, 2);
  }
  ~Emitter() {
    if (ok_) yaml_emitter_delete(&emitter_);
  }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // Events must come in this nesting order. The emitter takes over each event it is given, even
  // when emitting fails, so none is deleted here. out_ is read only after the stream end, which
  // flushes what libyaml still buffers.
  core::Result<std::string> document(const YamlValue& root) {
    if (!ok_) return core::fail_message("YAML emitter could not be initialised");
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    if (!emit(event)) return failure();
    // The final 1 marks the document start as implicit, which leaves out the "---" line.
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    if (!emit(event)) return failure();
    if (!value(root)) return failure();
    yaml_document_end_event_initialize(&event, 1);
    if (!emit(event)) return failure();
    yaml_stream_end_event_initialize(&event);
    if (!emit(event)) return failure();
    return out_;
  }

 private:
  bool emit(yaml_event_t& event) { return yaml_emitter_emit(&emitter_, &event) != 0; }

  bool scalar(const std::string& text, yaml_scalar_style_t style) {
    if (!core::is_valid_utf8(text)) {
      error_ = "invalid UTF-8 in a text value";
      return false;
    }
    yaml_event_t event;
    auto* bytes = reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data()));
    // libyaml wants to know for which style the missing tag may be inferred; exactly one of the
    // two flags is set, the one that fits style.
    const int plain = style == YAML_PLAIN_SCALAR_STYLE ? 1 : 0;
    if (yaml_scalar_event_initialize(&event, nullptr, nullptr, bytes, static_cast<int>(text.size()), plain,
                                     1 - plain, style) == 0) {
      return false;
    }
    return emit(event);
  }

  // Strings go out quoted and numbers plain, so the text "12" and the number 12 stay distinct when
  // read back. An empty sequence or mapping comes out as [] or {}.
  bool value(const YamlValue& node) {
    yaml_event_t event;
    if (const auto* text = std::get_if<std::string>(&node.value)) return scalar(*text, YAML_DOUBLE_QUOTED_SCALAR_STYLE);
    if (const auto* number = std::get_if<double>(&node.value)) {
      return scalar(fmt::format("{}", *number), YAML_PLAIN_SCALAR_STYLE);
    }
    if (const auto* items = std::get_if<std::vector<YamlValue>>(&node.value)) {
      yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
      if (!emit(event)) return false;
      for (const YamlValue& item : *items) {
        if (!value(item)) return false;
      }
      yaml_sequence_end_event_initialize(&event);
      return emit(event);
    }
    const auto& entries = std::get<YamlValue::Entries>(node.value);
    yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
    if (!emit(event)) return false;
    for (const auto& [key, item] : entries) {
      if (!scalar(key, YAML_PLAIN_SCALAR_STYLE) || !value(item)) return false;
    }
    yaml_mapping_end_event_initialize(&event);
    return emit(event);
  }

  // The text check in scalar fails before libyaml sees the value, so its own message takes
  // precedence over the emitter's.
  core::Failure<core::Error> failure() const {
    if (!error_.empty()) return core::fail_message(error_);
    return core::fail_message(emitter_.problem != nullptr ? emitter_.problem : "YAML emitter failed");
  }

  yaml_emitter_t emitter_{};
  std::string out_;
  std::string error_;
  bool ok_ = false;
};

}  // namespace

core::Result<std::string> write_yaml_mapping(const YamlValue& mapping) {
  Emitter emitter;
  return emitter.document(mapping);
}

// Borrows the emitter's escaping by writing a one-key mapping and cutting the value out: a"b gives
// k: "a\"b" and a line feed, of which "a\"b" remains. Line feeds inside the text are already
// escaped, so only the final one is stripped.
core::Result<std::string> yaml_double_quoted(const std::string& text) {
  auto yaml = write_yaml_mapping(YamlValue::mapping({{"k", YamlValue::text(text)}}));
  if (!yaml) return yaml;
  std::string quoted = yaml->substr(3);  // after "k: "
  while (!quoted.empty() && quoted.back() == '\n') quoted.pop_back();
  return quoted;
}

}  // namespace quorvel::learn
