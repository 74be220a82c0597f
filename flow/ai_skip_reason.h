// Why AI review does not run in a lint: judge selection decides it, the
// coverage rows and the set-up hint of the pretty report show it.
//
//   AiSkipReason reason{.kind = AiSkipReason::Kind::MissingCredential,
//                       .key = "ANTHROPIC_API_KEY"};
//   ai_skip_reason_text(reason)  // "no ANTHROPIC_API_KEY"
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::flow {

struct AiSkipReason {
  enum class Kind : std::uint8_t {
    Disabled,              // --no-ai, or judge.enabled false
    NoCredentials,         // no model specification configured
    MissingCredential,     // a credential the model needs is not set (`key`)
    LocalNotAcknowledged,  // a local model while ai.localAcknowledged is not true
  };

  Kind kind = Kind::Disabled;
  std::string key;  // MissingCredential only: the credential's name

  bool operator==(const AiSkipReason&) const = default;
};

inline std::string ai_skip_reason_text(const AiSkipReason& reason) {
  switch (reason.kind) {
    case AiSkipReason::Kind::Disabled: return "disabled";
    case AiSkipReason::Kind::NoCredentials: return "no credentials";
    case AiSkipReason::Kind::MissingCredential: return "no " + reason.key;
    case AiSkipReason::Kind::LocalNotAcknowledged: return "local model not acknowledged";
  }
  return "disabled";
}

}  // namespace quorvel::flow
