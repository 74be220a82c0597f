/*
 * Builds the load errors, turns them into the text shown to the user, and converts YAML errors
 * into them. Each factory sets the kind and the fields that belong to it, and display_load_error
 * reads just those fields back. yaml_error_to_load_error picks a factory by looking at how the
 * YAML error's text begins.
 */
#include "core/rule_load_error.h"

#include "core/fatal.h"
#include "core/quoted_text.h"

namespace quorvel::core {

// Fields not named in the initializer stay empty, here and in the other factories, so errors built
// from equal arguments compare equal.
RuleLoadError RuleLoadError::io(std::string path, std::string error) {
  return {.kind = RuleLoadErrorKind::Io, .path = std::move(path), .error = std::move(error)};
}

RuleLoadError RuleLoadError::yaml(std::string path, std::string message) {
  return {.kind = RuleLoadErrorKind::Yaml, .path = std::move(path), .message = std::move(message)};
}

RuleLoadError RuleLoadError::missing_field(std::string path, std::string field) {
  return {.kind = RuleLoadErrorKind::MissingField, .path = std::move(path), .field = std::move(field)};
}

RuleLoadError RuleLoadError::invalid(std::string path, std::string field, std::string message) {
  return {.kind = RuleLoadErrorKind::Invalid,
          .path = std::move(path),
          .field = std::move(field),
          .message = std::move(message)};
}

RuleLoadError RuleLoadError::invalid_regex(std::string path, std::string field, std::string pattern,
                                           std::string error) {
  return {.kind = RuleLoadErrorKind::InvalidRegex,
          .path = std::move(path),
          .field = std::move(field),
          .pattern = std::move(pattern),
          .error = std::move(error)};
}

RuleLoadError RuleLoadError::duplicate_id(std::string id, std::string first, std::string second) {
  // `path` stays empty, since this failure concerns two sources; the display text names both.
  return {.kind = RuleLoadErrorKind::DuplicateId,
          .id = std::move(id),
          .first = std::move(first),
          .second = std::move(second)};
}

std::string display_load_error(const RuleLoadError& e) {
  switch (e.kind) {
    case RuleLoadErrorKind::Io: return e.path + ": " + e.error;
    case RuleLoadErrorKind::Yaml: return e.path + ": invalid YAML: " + e.message;
    case RuleLoadErrorKind::MissingField: return e.path + ": missing required field `" + e.field + "`";
    case RuleLoadErrorKind::Invalid: return e.path + ": " + e.field + ": " + e.message;
    case RuleLoadErrorKind::InvalidRegex:
      return e.path + ": " + e.field + ": invalid regex " + quote_text(e.pattern) + ": " + e.error;
    case RuleLoadErrorKind::DuplicateId:
      return "duplicate rule id " + quote_text(e.id) + ": defined in " + e.first + " and " + e.second;
  }
  fatal("display_load_error: unknown kind");
}

namespace {

// The name after "{prefix}`", up to the next backtick or the end.
std::string_view field_after(std::string_view message, std::string_view prefix) {
  // The message must begin with the prefix, as the callers check first. From "missing field `id`"
  // the rest is "id`", and the cut at the backtick gives "id". Without a closing backtick the
  // whole rest is returned.
  std::string_view rest = message.substr(prefix.size());
  return rest.substr(0, rest.find('`'));
}

}  // namespace

RuleLoadError yaml_error_to_load_error(std::string_view path, const YamlError& error) {
  const std::string message = to_string(error);
  // These must match the wording that to_string gives a YamlError. If that wording changes, such
  // errors fall through to the Yaml kind.
  constexpr std::string_view kMissing = "missing field `";
  constexpr std::string_view kUnknown = "unknown field `";
  if (message.starts_with(kMissing)) {
    return RuleLoadError::missing_field(std::string(path), std::string(field_after(message, kMissing)));
  }
  if (message.starts_with(kUnknown)) {
    // The full text is kept as the message, so whatever follows the field name still reaches the
    // user.
    return RuleLoadError::invalid(std::string(path), std::string(field_after(message, kUnknown)), message);
  }
  return RuleLoadError::yaml(std::string(path), message);
}

}  // namespace quorvel::core
