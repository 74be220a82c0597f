// Reading the Foundry routes' reply bodies by their record shapes: every
// listed field required, a record written as an object or as a one-element
// array, other members ignored. Errors are the texts the backend reports.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvel::judge::internal {

// The first choice's message content of a chat-completions reply.
core::Result<std::string, std::string> read_openai_reply(std::string_view body);

// The first content block's text of an Anthropic messages reply.
core::Result<std::string, std::string> read_anthropic_reply(std::string_view body);

}  // namespace quorvel::judge::internal
