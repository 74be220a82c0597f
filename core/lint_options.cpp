/*
 * Turns a JSON text into LintOptions in one forward pass of a cursor, and looks up the model for
 * an AI feature. parse_lint_options hands the top object to read_record, which matches each key to
 * a position in a field table and calls back with that position; the callback's switch picks the
 * reader for the value. Nested records go through read_record again with their own table. Each
 * switch follows the order of its table, so the two must change together. The first error stops
 * the pass and is handed up through the callers.
 */
#include "core/lint_options.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "core/internal/json_cursor.h"
#include "core/unicode.h"

namespace quorvel::core {
namespace {

using internal::JsonCursor;

// Reads one record's object. `read_field(i)` reads the value of fields[i]; keys
// that name no field are skipped. A field named twice is refused even when one
// of its values is null, since the writer plainly meant two different things.
template <std::size_t N, class ReadField>
Status<> read_record(JsonCursor& cursor, std::string_view expected,
                     const std::array<std::string_view, N>& fields, ReadField read_field) {
  if (auto s = cursor.begin_object(expected); !s) return s;
  // One set of marks per call, so `model` under `judge` and `model` under `ai` do not clash.
  std::array<bool, N> seen{};
  bool first = true;
  while (true) {
    auto key = cursor.next_key(first);
    if (!key) return fail(key.error());
    // An empty optional marks the end of the object, the only successful way out of the loop.
    if (!*key) return Ok{};
    auto found = std::find(fields.begin(), fields.end(), **key);
    if (found != fields.end()) {
      auto index = static_cast<std::size_t>(found - fields.begin());
      // Checked before the value is read, so in {"markdown": null, "markdown": true} the second
      // key fails at once. Unknown keys are not tracked and may repeat.
      if (seen[index]) return fail(cursor.error(fmt::format("duplicate field `{}`", **key)));
      seen[index] = true;
    }
    if (auto s = cursor.colon(); !s) return s;
    // An unknown key's value must still be consumed, or the next turn would look for a key in the
    // middle of it.
    auto s = found != fields.end() ? read_field(static_cast<std::size_t>(found - fields.begin()))
                                   : cursor.skip_value();
    if (!s) return s;
  }
}

// A null value leaves the field absent, as a missing key does.
template <class T, class ReadValue>
Status<> read_optional(JsonCursor& cursor, std::optional<T>& field, ReadValue read_value) {
  // Null has to be tried first, because `read_value` reads only the field's own type.
  auto is_null = cursor.take_null();
  if (!is_null) return fail(is_null.error());
  if (*is_null) return Ok{};
  auto value = read_value();
  if (!value) return fail(value.error());
  // Assigned only after a full read; a failed value leaves the field as it was.
  field = std::move(*value);
  return Ok{};
}

Result<std::vector<std::string>> read_string_list(JsonCursor& cursor) {
  if (auto s = cursor.begin_array("a sequence"); !s) return fail(s.error());
  std::vector<std::string> items;
  bool first = true;
  while (true) {
    auto more = cursor.next_element(first);
    if (!more) return fail(more.error());
    // For `[]` this returns an empty list, which read_optional stores as a present value, unlike
    // null.
    if (!*more) return items;
    auto item = cursor.read_string("a string");
    if (!item) return fail(item.error());
    items.push_back(std::move(*item));
  }
}

// Map entries are not fields: a repeated key simply takes the later value.
template <class ReadValue>
auto read_map(JsonCursor& cursor, ReadValue read_value)
    -> Result<std::map<std::string, typename std::decay_t<decltype(*read_value())>>> {
  using Value = typename std::decay_t<decltype(*read_value())>;
  if (auto s = cursor.begin_object("a map"); !s) return fail(s.error());
  std::map<std::string, Value> entries;
  bool first = true;
  while (true) {
    auto key = cursor.next_key(first);
    if (!key) return fail(key.error());
    if (!*key) return entries;
    if (auto s = cursor.colon(); !s) return fail(s.error());
    auto value = read_value();
    if (!value) return fail(value.error());
    // A plain insert would keep the earlier value; {"a": 1, "a": 2} has to give 2 for `a`.
    entries.insert_or_assign(std::move(**key), std::move(*value));
  }
}

Result<Severity> read_severity(JsonCursor& cursor) {
  auto name = cursor.read_string("enum Severity");
  if (!name) return fail(name.error());
  if (*name == "error") return Severity::Error;
  if (*name == "warning") return Severity::Warning;
  // `info` is a second spelling of suggestion. Names are matched with their exact case, so `Error`
  // is refused below.
  if (*name == "suggestion" || *name == "info") return Severity::Suggestion;
  return fail(cursor.error(fmt::format(
      "unknown variant `{}`, expected one of `error`, `warning`, `info`, `suggestion`", *name)));
}

// Out-of-range values become infinities rather than undefined behaviour.
float narrow_to_float(double value) {
  // A double of 1e39 is above the largest float, about 3.4e38, and becomes infinity. As a judge
  // floor that lets no finding through, since confidences end at 1; -1e39 becomes minus infinity,
  // which every confidence passes.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

Result<JudgeOptions> read_judge_options(JsonCursor& cursor) {
  static constexpr std::array<std::string_view, 3> kFields = {"enabled", "model", "floor"};
  JudgeOptions judge;
  auto s = read_record(cursor, "struct JudgeOptions", kFields, [&](std::size_t field) -> Status<> {
    switch (field) {
      case 0: return read_optional(cursor, judge.enabled, [&] { return cursor.read_bool("a boolean"); });
      case 1: return read_optional(cursor, judge.model, [&] { return cursor.read_string("a string"); });
      // Only index 2, `floor`, is left for the default, because read_record passes positions
      // inside the table.
      default:
        // The return type is spelled out because the two returns have different types, from which
        // a lambda cannot deduce one.
        return read_optional(cursor, judge.floor, [&]() -> Result<float> {
          auto value = cursor.read_number("f32");
          if (!value) return fail(value.error());
          return narrow_to_float(*value);
        });
    }
  });
  if (!s) return fail(s.error());
  return judge;
}

Result<AiOptions> read_ai_options(JsonCursor& cursor) {
  static constexpr std::array<std::string_view, 3> kFields = {"model", "features", "localAcknowledged"};
  AiOptions ai;
  auto s = read_record(cursor, "struct AiOptions", kFields, [&](std::size_t field) -> Status<> {
    switch (field) {
      case 0: return read_optional(cursor, ai.model, [&] { return cursor.read_string("a string"); });
      case 1:
        // A null in place of the whole map is caught by read_optional and leaves the field absent;
        // read_map runs only for other values.
        return read_optional(cursor, ai.features, [&] {
          return read_map(cursor, [&] { return cursor.read_string("a string"); });
        });
      default:
        return read_optional(cursor, ai.local_acknowledged, [&] { return cursor.read_bool("a boolean"); });
    }
  });
  if (!s) return fail(s.error());
  return ai;
}

Status<> read_lint_field(JsonCursor& cursor, LintOptions& options, std::size_t field) {
  // Shared by the three list fields: cases 0, 1 and 5.
  auto strings = [&] { return read_string_list(cursor); };
  switch (field) {
    case 0: return read_optional(cursor, options.enable, strings);
    case 1: return read_optional(cursor, options.disable, strings);
    case 2:
      return read_optional(cursor, options.severity,
                           [&] { return read_map(cursor, [&] { return read_severity(cursor); }); });
    case 3:
      // Thresholds stay doubles; only the judge's floor is narrowed.
      return read_optional(cursor, options.thresholds,
                           [&] { return read_map(cursor, [&] { return cursor.read_number("f64"); }); });
    case 4: return read_optional(cursor, options.markdown, [&] { return cursor.read_bool("a boolean"); });
    case 5: return read_optional(cursor, options.rule_dirs, strings);
    case 6: return read_optional(cursor, options.judge, [&] { return read_judge_options(cursor); });
    // Index 7, `ai`. A ninth name in the table without a case of its own would land here too.
    default: return read_optional(cursor, options.ai, [&] { return read_ai_options(cursor); });
  }
}

}  // namespace

Result<LintOptions> parse_lint_options(std::string_view json) {
  // The whole text is checked first, so the cursor never meets a broken sequence.
  if (!is_valid_utf8(json)) return fail_message("stream did not contain valid UTF-8");
  static constexpr std::array<std::string_view, 8> kFields = {
      "enable", "disable", "severity", "thresholds", "markdown", "ruleDirs", "judge", "ai"};
  JsonCursor cursor(json);
  LintOptions options;
  auto s = read_record(cursor, "struct LintOptions", kFields,
                       [&](std::size_t field) { return read_lint_field(cursor, options, field); });
  if (!s) return fail(s.error());
  // read_record stops at the closing brace, so whatever follows it is looked at only here.
  if (auto done = cursor.finish(); !done) return fail(done.error());
  return options;
}

// With ai.model "a" and a features map holding only "judge": "b", the feature "judge" gives "b"
// and "learn" gives "a". The result is empty when neither place names a model.
std::optional<std::string> ai_model_for(const LintOptions& options, std::string_view feature) {
  if (!options.ai) return std::nullopt;
  if (options.ai->features) {
    auto entry = options.ai->features->find(std::string(feature));
    if (entry != options.ai->features->end()) return entry->second;
  }
  return options.ai->model;
}

}  // namespace quorvel::core
