/*
 * Holds the counted storage behind SharedText, the enum spellings and the checked slicing of text
 * by span. A SharedText allocates its block once, copies only raise the count, and release lowers
 * it until the last holder frees the memory.
 */
#include "core/types.h"

#include <cstring>
#include <new>
#include <ostream>
#include <string>

#include "core/fatal.h"
#include "core/unicode.h"

namespace quorvel::core {

SharedText::SharedText(std::string_view text) {
  // Leaves block_ null, which is what empty() and view() take as the empty text.
  if (text.empty()) return;
  void* memory = ::operator new(sizeof(Block) + text.size());
  // The count starts at one for this handle, so the constructor does not call retain().
  block_ = ::new (memory) Block{.references = 1, .size = text.size()};
  std::memcpy(static_cast<char*>(memory) + sizeof(Block), text.data(), text.size());
}

void SharedText::release() noexcept {
  if (block_ == nullptr) return;
  // Whoever drops the last reference frees the block, after every other
  // holder's reads (acquire pairs with the others' release).
  if (block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The block was placed into raw memory, so its destructor and the deallocation are separate
    // steps.
    block_->~Block();
    ::operator delete(block_);
  }
  block_ = nullptr;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

const char* severity_name(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Suggestion: return "suggestion";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "warning";
}

const char* tier_name(Tier tier) {
  switch (tier) {
    case Tier::Static: return "static";
    case Tier::Statistical: return "statistical";
    case Tier::Inferential: return "inferential";
  }
  return "static";
}

const char* intent_name(Intent intent) {
  switch (intent) {
    case Intent::Style: return "style";
    case Intent::Detection: return "detection";
  }
  return "detection";
}

const char* applicability_name(Applicability applicability) {
  switch (applicability) {
    case Applicability::MachineApplicable: return "machine-applicable";
    case Applicability::MaybeIncorrect: return "maybe-incorrect";
  }
  return "machine-applicable";
}

std::string_view span_text(Span span, std::string_view text) {
  // The order and size tests come first, so the subtraction below cannot wrap. For the two-byte
  // text C3 A9, 0..2 passes but 0..1 is fatal, because byte 1 continues a character.
  if (span.start > span.end || span.end > text.size() || !is_char_boundary(text, span.start) ||
      !is_char_boundary(text, span.end)) {
    fatal("span " + std::to_string(span.start) + ".." + std::to_string(span.end) +
          " is not valid for a text of " + std::to_string(text.size()) + " bytes");
  }
  return text.substr(span.start, span.end - span.start);
}

}  // namespace quorvel::core
