// The revision brief for an AI assistant: every finding of a lint grouped by
// rule, each rule explained with its examples, and the document (inline) or its
// path (to be edited in place). Only builds the text; printing is the caller's.
//
//   auto brief = build_revise_prompt(ReviseTarget::inline_text(text), result.findings, registry);
//   if (!brief) say("no issues found; no prompt generated");
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/registry.h"
#include "core/types.h"

namespace quorvel::core {

// What the brief revises: the document text itself, or a file named by path.
struct ReviseTarget {
  enum class Kind : std::uint8_t { Inline, File };
  Kind kind = Kind::Inline;
  std::string text;  // Inline: the linted text; File: the path as shown to the user

  static ReviseTarget inline_text(std::string text) { return {Kind::Inline, std::move(text)}; }
  static ReviseTarget file(std::string path) { return {Kind::File, std::move(path)}; }
};

// None when there are no findings.
std::optional<std::string> build_revise_prompt(const ReviseTarget& target,
                                               const std::vector<Finding>& findings,
                                               const RuleRegistry& registry);

}  // namespace quorvel::core
