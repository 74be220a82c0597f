/*
 * Parses version text into numbers and identifier lists, and puts two versions in a total order.
 * Text normally passes through strip_version_prefix first, since the parser accepts neither white
 * space nor a "v". Parser then makes one forward pass, and compare_versions works on the resulting
 * fields, splitting the pre-release and build strings at their dots only when it has to compare
 * them. The comparison relies on what parsing guarantees: identifiers are non-empty and limited to
 * ASCII letters, digits and "-".
 */
#include "setup/semantic_version.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/unicode.h"

namespace quorvel::setup {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty string as well; the parser rejects empty identifiers before asking.
bool is_numeric(std::string_view identifier) {
  return std::all_of(identifier.begin(), identifier.end(), is_digit);
}

// How a character appears in an error: itself when printable ASCII, else its
// byte value, so a version read from a server never puts a control character
// on the terminal.
std::string describe_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Works byte by byte, so a non-ASCII character is reported by its first byte: "é" in UTF-8 shows
  // as "byte 0xc3", a newline as "byte 0x0a".
  if (byte >= 0x20 && byte < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02x}", byte);
}

// Good for one parse: pos_ only moves forward and is never reset. The text is viewed, not copied,
// so it must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  core::Result<SemanticVersion, std::string> parse() {
    SemanticVersion version;
    auto major = number("major version");
    if (!major) return core::fail(major.error());
    if (auto dot = expect_dot("major version"); !dot.empty()) return core::fail(dot);
    auto minor = number("minor version");
    if (!minor) return core::fail(minor.error());
    if (auto dot = expect_dot("minor version"); !dot.empty()) return core::fail(dot);
    auto patch = number("patch version");
    if (!patch) return core::fail(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (at_end()) return version;
    if (text_[pos_] == '-') {
      ++pos_;
      auto pre = identifiers("pre-release", /*numbers_without_leading_zero=*/true);
      if (!pre) return core::fail(pre.error());
      version.pre = std::move(*pre);
    }
    // Reached with or without a pre-release, because "+" is not an identifier character and stops
    // the pre-release scan: "1.0.0-rc.1+5" and "1.0.0+5" both arrive here at the "+".
    if (!at_end() && text_[pos_] == '+') {
      ++pos_;
      auto build = identifiers("build metadata", /*numbers_without_leading_zero=*/false);
      if (!build) return core::fail(build.error());
      version.build = std::move(*build);
    }
    if (!at_end()) return core::fail(fmt::format("unexpected character {} after the version", describe_char(text_[pos_])));
    return version;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }

  std::string unexpected(const char* what) const {
    if (at_end()) return fmt::format("unexpected end of input in {}", what);
    return fmt::format("unexpected character {} in {}", describe_char(text_[pos_]), what);
  }

  core::Result<std::uint64_t, std::string> number(const char* what) {
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    while (!at_end() && is_digit(text_[pos_])) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying, so value never wraps. With value 1844674407370955161, digit 5
      // gives exactly UINT64_MAX and passes; digit 6 lowers the bound to 1844674407370955160 and
      // fails.
      if (value > (UINT64_MAX - digit) / 10) return core::fail(fmt::format("{} is too large", what));
      value = value * 10 + digit;
      ++pos_;
    }
    if (pos_ == start) return core::fail(unexpected(what));
    // A lone "0" is valid, "01" is not. Checked after the loop, when the number's length is known.
    if (pos_ - start > 1 && text_[start] == '0') return core::fail(fmt::format("leading zero in {}", what));
    return value;
  }

  // Empty on success.
  std::string expect_dot(const char* after) {
    if (!at_end() && text_[pos_] == '.') {
      ++pos_;
      return {};
    }
    return unexpected(fmt::format("{} (expected '.')", after).c_str());
  }

  // Scans a dotted list and returns it as one string, dots included; compare_identifiers splits it
  // again later. The caller has already consumed the "-" or "+". On success pos_ rests on the
  // first character that does not belong to the list.
  core::Result<std::string, std::string> identifiers(const char* what, bool numbers_without_leading_zero) {
    const std::size_t start = pos_;
    std::size_t identifier_start = pos_;
    while (true) {
      while (!at_end() && is_identifier_char(text_[pos_])) ++pos_;
      const std::string_view identifier = text_.substr(identifier_start, pos_ - identifier_start);
      // Tells a missing identifier, as in "1.0.0-" or "1.0.0-a..b", from a character that cannot
      // start one, as in "1.0.0-_".
      if (identifier.empty()) {
        if (at_end() || text_[pos_] == '.' || text_[pos_] == '+') {
          return core::fail(fmt::format("empty identifier in {}", what));
        }
        return core::fail(unexpected(what));
      }
      // Only all-digit identifiers are held to this: "01" is refused, while "0", "0a" and "-01"
      // pass.
      if (numbers_without_leading_zero && identifier.size() > 1 && identifier[0] == '0' && is_numeric(identifier)) {
        return core::fail(fmt::format("leading zero in a numeric {} identifier", what));
      }
      if (at_end() || text_[pos_] != '.') break;
      identifier_start = ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Gives at least one part, even for empty text. The parts are views into the argument, which must
// outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Digit strings by value; leading zeros (allowed in build metadata) only break
// a tie, the shorter first.
std::strong_ordering compare_numbers(std::string_view left, std::string_view right) {
  // Zeros alone give npos, which min turns into the full length, so "0" and "00" both have an
  // empty value and differ only in the last step.
  const std::string_view left_value = left.substr(std::min(left.find_first_not_of('0'), left.size()));
  const std::string_view right_value = right.substr(std::min(right.find_first_not_of('0'), right.size()));
  // Without leading zeros the longer digit string is the larger number, so no conversion is needed
  // and the length is unlimited: "10" beats "9" by size, and "12" beats "11" by text.
  if (auto c = left_value.size() <=> right_value.size(); c != 0) return c;
  if (auto c = left_value <=> right_value; c != 0) return c;
  return left.size() <=> right.size();
}

// Identifier by identifier: numbers by value and before words, words in ASCII
// order; when one list is a prefix of the other, the shorter comes first.
std::strong_ordering compare_identifiers(std::string_view left, std::string_view right) {
  const auto left_parts = split_dots(left);
  const auto right_parts = split_dots(right);
  const std::size_t common = std::min(left_parts.size(), right_parts.size());
  // The first difference decides: "rc.2" comes before "rc.10" by value, "1" before "a" by kind.
  // "rc.1" against "rc.1.2" finds none and is settled by the part counts below.
  for (std::size_t i = 0; i < common; ++i) {
    const bool left_numeric = is_numeric(left_parts[i]);
    const bool right_numeric = is_numeric(right_parts[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (left_numeric && right_numeric) {
      c = compare_numbers(left_parts[i], right_parts[i]);
    } else if (left_numeric != right_numeric) {
      c = left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = left_parts[i] <=> right_parts[i];
    }
    if (c != 0) return c;
  }
  return left_parts.size() <=> right_parts.size();
}

}  // namespace

std::string_view strip_version_prefix(std::string_view text) {
  if (core::is_valid_utf8(text)) {
    text = core::trim_white_space(text);
  } else {
    // Not a version anyway; only ASCII space is safe to remove without decoding.
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    text.remove_prefix(std::min(text.find_first_not_of(kSpace), text.size()));
    // For empty text find_last_not_of gives npos, and adding 1 wraps to 0, so the result stays
    // empty.
    text = text.substr(0, text.find_last_not_of(kSpace) + 1);
  }
  // Returns a view into the caller's text. Text made only of "v"s becomes empty, which
  // parse_semantic_version reports as an empty string.
  return text.substr(std::min(text.find_first_not_of('v'), text.size()));
}

core::Result<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  if (text.empty()) return core::fail(std::string("empty string, expected a semantic version"));
  return Parser(text).parse();
}

std::strong_ordering compare_versions(const SemanticVersion& left, const SemanticVersion& right) {
  if (auto c = left.major <=> right.major; c != 0) return c;
  if (auto c = left.minor <=> right.minor; c != 0) return c;
  if (auto c = left.patch <=> right.patch; c != 0) return c;
  // Once this has passed, both pre-releases are empty or both are present, so testing the left one
  // is enough below.
  if (left.pre.empty() != right.pre.empty()) {
    return left.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!left.pre.empty()) {
    if (auto c = compare_identifiers(left.pre, right.pre); c != 0) return c;
  }
  // A version without build metadata comes before the same one with it, so "1.0.0+1" counts as
  // newer than "1.0.0". The result is equal only when every field is equal, in agreement with
  // operator==.
  if (left.build.empty() || right.build.empty()) return !left.build.empty() <=> !right.build.empty();
  return compare_identifiers(left.build, right.build);
}

bool is_newer_version(std::string_view running, std::string_view candidate) {
  auto current = parse_semantic_version(strip_version_prefix(running));
  auto offered = parse_semantic_version(strip_version_prefix(candidate));
  if (!current || !offered) return false;
  return compare_versions(*offered, *current) == std::strong_ordering::greater;
}

}  // namespace quorvel::setup
