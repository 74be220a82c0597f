/*
 * Checks which rule files are accepted and the exact message a refused one gives. The first tests
 * go through result_of, which wraps front matter and an optional Markdown body into one rule file,
 * parses it and turns the outcome into a string, so a row compares the whole message with its path
 * and field. Wording that belongs to the regex library is fetched through regex_error instead of
 * being spelled out. The later tests call the template parser, the check of a template against a
 * compiled pattern, the group name listing and the number formatter directly. The tests share only
 * constants and helper functions, so they can run in any order.
 */
#include "core/validate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/fix_template.h"
#include "core/regex.h"
#include "core/rule_file.h"

namespace quorvel::core {
namespace {

// Front must end with a newline, because the closing fence is appended straight after it: "id:
// a\n" becomes "---\nid: a\n---\n". Without the newline the fence would run into the last key's
// line.
std::string result_of(const std::string& front, const std::string& body = "") {
  auto def = parse_rule_file("r.md", "---\n" + front + "---\n" + body);
  // The parentheses keep this apart from a load error, which starts with the path "r.md".
  if (def.ok()) return "(valid)";
  return display_load_error(def.error());
}

// Compiles the raw pattern by itself and returns the library's message, so expected texts follow
// whatever wording the library uses. A pattern that compiles gives "(compiled)", since there is
// then no error to read.
std::string regex_error(const std::string& pattern) {
  auto regex = Regex::compile(pattern);
  return regex.ok() ? "(compiled)" : regex.error().message;
}

// Holds three examples of each kind, the smallest number that passes. It has no id, so callers put
// "id: a" in front, and it ends with a newline so that a further key such as severity can follow.
constexpr const char* kInferential =
    "engine: inferential\nrubric: r\nflag_examples: [a, b, c]\npass_examples: [d, e, f]\n";
// A document-level metric needs both threshold and direction. Dropping either one here would turn
// the valid row that uses it into a missing field error.
constexpr const char* kDocumentMetric = "engine: statistical\nmetric: triad-density\nthreshold: 2\ndirection: above\n";

// Many rows break more than one rule, so the table also fixes which problem is reported first. For
// example, "id: core/x" with engine phrase has no patterns either, yet the id is named. A density
// rule with allow_context but no threshold reports allow_context, and an inferential rule with two
// flag examples and no pass examples reports the flag examples. Reordering the checks in the
// validator changes these results.
TEST(Validate, OneRowPerMessage) {
  struct Case {
    const char* name;
    // Only the text between the fences; result_of adds the fences and, in this test, an empty
    // body.
    std::string front;
    std::string result;
  };
  const std::string name_hint =
      " is not a valid rule name — use a bare name like no-em-dash (no slashes or spaces; the package prefix is "
      "added automatically)";
  // Keywords are matched with their case, so Phrase, Error and Above are refused. List positions
  // count from zero: in [ok, '(a'] the bad pattern is patterns[1]. A leading pattern must compile
  // as written, before anything is put around it: "a)|(b" is invalid alone, but inside a group it
  // would read "(?:a)|(b)" and compile. A template may refer to group 0, the whole match, up to
  // the last group, so "(\d+)-(\d+)" allows $0 to $2 and $3 is refused.
  const Case cases[] = {
      {.name = "id with slash", .front = "id: core/x\nengine: phrase\n", .result = "r.md: id: \"core/x\"" + name_hint},
      {.name = "id with space", .front = "id: 'a b'\nengine: phrase\n", .result = "r.md: id: \"a b\"" + name_hint},
      {.name = "blank id", .front = "id: ' '\nengine: phrase\n", .result = "r.md: id: \" \"" + name_hint},
      {.name = "id with escape character",
       .front = "id: \"a\\e[31m\"\nengine: phrase\n",
       .result = "r.md: id: \"a\\u{1b}[31m\"" + name_hint},
      {.name = "id with DEL", .front = "id: \"a\\x7f\"\nengine: phrase\n", .result = "r.md: id: \"a\\u{7f}\"" + name_hint},
      {.name = "engine",
       .front = "id: a\nengine: Phrase\n",
       .result = "r.md: engine: \"Phrase\" is not an engine — use phrase, leading, density, statistical, or "
                 "inferential"},
      {.name = "scope",
       .front = "id: a\nengine: phrase\nscope: body\n",
       .result = "r.md: scope: \"body\" is not a scope — use prose, text, or all"},
      {.name = "severity",
       .front = "id: a\nengine: phrase\nseverity: Error\n",
       .result = "r.md: severity: \"Error\" is not a severity — use error, warning, or suggestion"},
      {.name = "intent",
       .front = "id: a\nengine: phrase\nintent: ''\n",
       .result = "r.md: intent: \"\" is not an intent — use style or detection"},
      {.name = "granularity on any engine",
       .front = "id: a\nengine: phrase\ngranularity: word\n",
       .result = "r.md: granularity: \"word\" is not a granularity — use sentence, paragraph, or document"},
      {.name = "allow_context off phrase",
       .front = "id: a\nengine: density\nallow_context: {pattern: x, window: 1}\n",
       .result = "r.md: allow_context: allow_context only applies to phrase rules — this rule uses the density "
                 "engine"},
      {.name = "direction off statistical",
       .front = "id: a\nengine: leading\ndirection: above\n",
       .result = "r.md: direction: direction only applies to statistical rules — this rule uses the leading engine"},
      {.name = "phrase without patterns",
       .front = "id: a\nengine: phrase\npatterns:\n",
       .result = "r.md: patterns: a phrase rule needs at least one pattern — add a patterns list"},
      {.name = "phrase bad pattern",
       .front = "id: a\nengine: phrase\npatterns: [ok, '(a']\n",
       .result = "r.md: patterns[1]: invalid regex \"(a\": " + regex_error("(a")},
      {.name = "phrase fix and template",
       .front = "id: a\nengine: phrase\npatterns:\n  - {pattern: x, fix: y, fixTemplate: z}\n",
       .result = "r.md: patterns[0].fixTemplate: a pattern may set `fix` (literal) or `fixTemplate` (capture-group "
                 "interpolation), not both"},
      {.name = "phrase template group",
       .front = "id: a\nengine: phrase\npatterns:\n  - x\n  - {pattern: '(\\d+)-(\\d+)', fixTemplate: $3}\n",
       .result = "r.md: patterns[1].fixTemplate: fix references capture group $3, but the pattern only defines "
                 "groups 0..2 (0 is the whole match)"},
      {.name = "phrase template name",
       .front = "id: a\nengine: phrase\npatterns:\n  - {pattern: '(?<year>\\d+)-(?P<month>\\d+)', fixTemplate: "
                "'${day}'}\n",
       .result = "r.md: patterns[0].fixTemplate: fix references named capture group \"day\", which the pattern "
                 "does not define — known named groups: [\"year\", \"month\"]"},
      {.name = "allow_context pattern",
       .front = "id: a\nengine: phrase\npatterns: [x]\nallow_context: {pattern: '[', window: 2}\n",
       .result = "r.md: allow_context.pattern: invalid regex \"[\": " + regex_error("[")},
      {.name = "leading without patterns",
       .front = "id: a\nengine: leading\n",
       .result = "r.md: patterns: a leading rule needs at least one sentence-opener pattern — add a patterns list"},
      {.name = "leading bad pattern shown as written",
       .front = "id: a\nengine: leading\npatterns: ['So\\']\n",
       .result = "r.md: patterns[0]: invalid regex \"So\\\\\": " + regex_error("So\\")},
      {.name = "leading pattern that compiles only wrapped",
       .front = "id: a\nengine: leading\npatterns: ['a)|(b']\n",
       .result = "r.md: patterns[0]: invalid regex \"a)|(b\": " + regex_error("a)|(b")},
      {.name = "density without threshold",
       .front = "id: a\nengine: density\npatterns: [x]\n",
       .result = "r.md: missing required field `threshold`"},
      {.name = "density negative threshold",
       .front = "id: a\nengine: density\nthreshold: -1\npatterns: [x]\n",
       .result = "r.md: threshold: -1 is not a valid threshold — use a non-negative number of matches per 1000 "
                 "words, like 8"},
      {.name = "density infinite threshold",
       .front = "id: a\nengine: density\nthreshold: .inf\npatterns: [x]\n",
       .result = "r.md: threshold: inf is not a valid threshold — use a non-negative number of matches per 1000 "
                 "words, like 8"},
      {.name = "density two patterns",
       .front = "id: a\nengine: density\nthreshold: 8\npatterns: [x, y]\n",
       .result = "r.md: patterns: a density rule needs exactly one pattern — found 2"},
      {.name = "density bad pattern",
       .front = "id: a\nengine: density\nthreshold: 8\npatterns: ['x{2,1}']\n",
       .result = "r.md: patterns[0]: invalid regex \"x{2,1}\": " + regex_error("x{2,1}")},
      {.name = "statistical without metric",
       .front = "id: a\nengine: statistical\n",
       .result = "r.md: missing required field `metric`"},
      {.name = "statistical unknown metric",
       .front = "id: a\nengine: statistical\nmetric: Sentence-length\n",
       .result = "r.md: metric: \"Sentence-length\" is not a known metric — use sentence-length, repetitive-openers, "
                 "sentence-length-variance, cadence-autocorrelation, repeated-opener-density, triad-density, or "
                 "paired-adjective-rate"},
      {.name = "run length",
       .front = "id: a\nengine: statistical\nmetric: repetitive-openers\nparams: {run_length: 2.5}\n",
       .result = "r.md: params.run_length: 2.5 is not a valid run length — use a whole number of at least 1"},
      {.name = "max words",
       .front = "id: a\nengine: statistical\nmetric: sentence-length\nparams: {max_words: 0.5}\n",
       .result = "r.md: params.max_words: 0.5 is not a valid sentence length — use a positive number of words like "
                 "45"},
      {.name = "direction on sentence metric",
       .front = "id: a\nengine: statistical\nmetric: sentence-length\ndirection: above\n",
       .result = "r.md: direction: direction only applies to document-level metrics, not sentence-length"},
      {.name = "document metric without threshold",
       .front = "id: a\nengine: statistical\nmetric: triad-density\n",
       .result = "r.md: missing required field `threshold`"},
      {.name = "document metric NaN threshold",
       .front = "id: a\nengine: statistical\nmetric: triad-density\nthreshold: .nan\n",
       .result = "r.md: threshold: NaN is not a valid threshold — use a finite number"},
      {.name = "document metric without direction",
       .front = "id: a\nengine: statistical\nmetric: triad-density\nthreshold: -3\n",
       .result = "r.md: missing required field `direction`"},
      {.name = "document metric direction",
       .front = "id: a\nengine: statistical\nmetric: triad-density\nthreshold: 2\ndirection: Above\n",
       .result = "r.md: direction: \"Above\" is not a direction — use above or below"},
      {.name = "inferential without rubric",
       .front = "id: a\nengine: inferential\nrubric: \"  \"\n",
       .result = "r.md: missing required field `rubric`"},
      {.name = "inferential flag examples",
       .front = "id: a\nengine: inferential\nrubric: r\nflag_examples: [a, b]\n",
       .result = "r.md: flag_examples: an inferential rule needs at least 3 flag_examples — found 2"},
      {.name = "inferential pass examples",
       .front = "id: a\nengine: inferential\nrubric: r\nflag_examples: [a, b, c]\n",
       .result = "r.md: pass_examples: an inferential rule needs at least 3 pass_examples — found 0"},
      {.name = "inferential error severity",
       .front = std::string("id: a\n") + kInferential + "severity: error\n",
       .result = "r.md: severity: \"error\" is too severe for an inferential rule — judge findings are advisory; use "
                 "warning or suggestion"},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the row name has to be attached to each
    // failure to tell which rows broke.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result_of(c.front), c.result);
  }
}

// These rows sit just inside a limit or carry a key that the chosen engine does not examine. They
// guard against checks becoming too strict, which the table of messages above would not show.
TEST(Validate, ValidRules) {
  struct Case {
    const char* name;
    std::string front;
  };
  // A severity of info passes, though the message for an unknown severity does not list it. A
  // density threshold of -0.0 passes because it is not less than zero, while a document metric
  // takes negative thresholds such as -4. A max_words of 1.5 passes, unlike run_length, which must
  // be whole. A phrase rule ignores a bad metric or threshold, but the table above shows that
  // direction is refused outside statistical rules. The value $9 passes as a literal fix, and as a
  // fixTemplate on a leading rule, because neither is checked against the pattern's groups.
  const Case cases[] = {
      {.name = "info on inferential", .front = std::string("id: a\nseverity: info\n") + kInferential},
      {.name = "info on phrase", .front = "id: a\nseverity: info\nengine: phrase\npatterns: [x]\n"},
      {.name = "id kept with inner text", .front = "id: no-é\nengine: phrase\npatterns: [x]\n"},
      {.name = "negative zero threshold", .front = "id: a\nengine: density\nthreshold: -0.0\npatterns: [x]\n"},
      {.name = "sentence metric without threshold", .front = "id: a\nengine: statistical\nmetric: sentence-length\n"},
      {.name = "fractional max words",
       .front = "id: a\nengine: statistical\nmetric: sentence-length\nparams: {max_words: 1.5, other: -9}\n"},
      {.name = "document metric negative threshold",
       .front = "id: a\nengine: statistical\nmetric: sentence-length-variance\nthreshold: -4\ndirection: below\n"},
      {.name = "document metric", .front = std::string("id: a\n") + kDocumentMetric},
      {.name = "keys of other engines pass",
       .front = "id: a\nengine: phrase\npatterns: [x]\nmetric: nonsense\nthreshold: -5\n"},
      {.name = "leading fix not examined", .front = "id: a\nengine: leading\npatterns: [{pattern: So, fixTemplate: $9}]\n"},
      {.name = "literal fix not examined", .front = "id: a\nengine: phrase\npatterns: [{pattern: x, fix: $9}]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(result_of(c.front), "(valid)");
  }
}

// Front matter wins over the body field by field, and the body fills only fields that are absent
// or null. A value that is present but blank or too short is judged as it stands and is not topped
// up from the body.
TEST(Validate, InferentialBodyMerge) {
  // The text before the first heading serves as the rubric and the two lists as examples. Both
  // lists are long enough to pass, so a failure below comes from what the front matter says.
  const std::string body = "Rubric text.\n## Flag examples\n- 1\n- 2\n- 3\n- 4\n## Pass examples\n- a\n- b\n- c\n";
  // A key with nothing after it is null and counts as absent, so the rubric comes from the body.
  EXPECT_EQ(result_of("id: a\nengine: inferential\nrubric:\n", body), "(valid)");
  // An empty string is a given value, so it blocks the body's rubric and is then reported as
  // missing.
  EXPECT_EQ(result_of("id: a\nengine: inferential\nrubric: ''\n", body), "r.md: missing required field `rubric`");
  // The two examples given here replace the body's four; if the lists were joined, there would be
  // six and the rule would pass.
  EXPECT_EQ(result_of("id: a\nengine: inferential\nflag_examples: [x, y]\n", body),
            "r.md: flag_examples: an inferential rule needs at least 3 flag_examples — found 2");
  // This body opens with a heading, so no text is left for the rubric. Pass examples are lacking
  // as well, but the rubric is reported first.
  EXPECT_EQ(result_of("id: a\nengine: inferential\n", "## Flag examples\n- 1\n- 2\n- 3\n"),
            "r.md: missing required field `rubric`");
}

// After a "$" the longest run of letters, digits and underscores is taken. A run that reads as a
// number is an index and anything else is a name, so "$1a" is the name "1a" and not group 1
// followed by "a".
TEST(Validate, ParseTemplateRefs) {
  using K = TemplateRef::Kind;
  // Takes 64 bits so that the largest index in the table, 18446744073709551615, fits.
  auto idx = [](std::uint64_t n) { return TemplateRef{.kind = K::Index, .index = n}; };
  auto name = [](std::string s) { return TemplateRef{.kind = K::Name, .name = std::move(s)}; };
  struct Case {
    const char* tmpl;
    std::vector<TemplateRef> refs;
  };
  // Braces allow text that the bare form does not: "${+1}" is index 1, "${+}" the name "+" and
  // "${}" an empty name. In "$$3" the second dollar is used up by the first, so no reference
  // follows. In "${1 $2" the brace never closes, so it gives no reference and the scan goes on to
  // find $2. A number of 2^64 does not fit an index and becomes a name, while 2^64 - 1 is still an
  // index.
  const Case cases[] = {
      {.tmpl = "$2-$1", .refs = {idx(2), idx(1)}},
      {.tmpl = "${name} $0", .refs = {name("name"), idx(0)}},
      {.tmpl = "$1a", .refs = {name("1a")}},
      {.tmpl = "${+1}", .refs = {idx(1)}},
      {.tmpl = "${+}", .refs = {name("+")}},
      {.tmpl = "${}", .refs = {name("")}},
      {.tmpl = "$$3 $", .refs = {}},
      {.tmpl = "$x_1.", .refs = {name("x_1")}},
      {.tmpl = "${1 $2", .refs = {idx(2)}},
      {.tmpl = "$-1 $ 1", .refs = {}},
      {.tmpl = "$18446744073709551616 ${18446744073709551615}",
       .refs = {name("18446744073709551616"), idx(18446744073709551615u)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(parse_template_refs(c.tmpl), c.refs);
  }
}

// The literal text around references is what a phrase fix writes: a "$" that
// starts no reference stays, "$$" is one dollar.
TEST(Validate, ParseTemplateKeepsLiterals) {
  struct Case {
    const char* tmpl;
    std::string rendered;  // references shown as <ref>
  };
  // Angle brackets tell a reference from text that only looks like one: "$$3 $" must give "$3 $",
  // whereas a reference to group 3 would show as "<3>". The unclosed "${1 " is kept as text, space
  // included.
  const Case cases[] = {
      {.tmpl = "$2-$1", .rendered = "<2>-<1>"},
      {.tmpl = "$$3 $", .rendered = "$3 $"},
      {.tmpl = "${1 $2", .rendered = "${1 <2>"},
      {.tmpl = "a$-b${x}c", .rendered = "a$-b<x>c"},
      {.tmpl = "plain", .rendered = "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    std::string rendered;
    for (const TemplatePart& part : parse_template(c.tmpl)) {
      // A part without a reference carries literal text. Appending the parts means the test does
      // not depend on how many pieces the literal text is split into.
      if (!part.ref) {
        rendered += part.literal;
      } else if (part.ref->kind == TemplateRef::Kind::Index) {
        rendered += "<" + std::to_string(part.ref->index) + ">";
      } else {
        rendered += "<" + part.ref->name + ">";
      }
    }
    EXPECT_EQ(rendered, c.rendered);
  }
}

TEST(Validate, CheckFixTemplateAgainstGroups) {
  const Regex dates = Regex::compile("(\\d+)-(\\d+)").value();
  // Mixes named and unnamed groups, numbered from the left: b is 1, the unnamed one 2 and a is 3.
  // So $3 is the last valid index and $4 is refused with the range 0..3.
  const Regex named = Regex::compile("(?'b'x)(y)(?<a>z)").value();
  struct Case {
    const char* tmpl;
    // Points at one of the two local patterns above, which outlive the table.
    const Regex* regex;
    std::string result;
  };
  // "$0$$3" passes although there is no group 3, because "$$" is an escaped dollar and the 3 is
  // plain text. "$a$b$3" shows that a bare name ends at the next dollar. Known names are listed in
  // pattern order, so b comes before a, and a pattern without names gives an empty list.
  const Case cases[] = {
      {.tmpl = "$2-$1", .regex = &dates, .result = "ok"},
      {.tmpl = "$0$$3", .regex = &dates, .result = "ok"},
      {.tmpl = "${2}", .regex = &dates, .result = "ok"},
      {.tmpl = "$3",
       .regex = &dates,
       .result = "t.md: f: fix references capture group $3, but the pattern only defines groups 0..2 (0 is the "
                 "whole match)"},
      {.tmpl = "${name}",
       .regex = &dates,
       .result = "t.md: f: fix references named capture group \"name\", which the pattern does not define — known "
                 "named groups: []"},
      {.tmpl = "$1a",
       .regex = &dates,
       .result = "t.md: f: fix references named capture group \"1a\", which the pattern does not define — known "
                 "named groups: []"},
      {.tmpl = "$a$b$3", .regex = &named, .result = "ok"},
      {.tmpl = "$4",
       .regex = &named,
       .result = "t.md: f: fix references capture group $4, but the pattern only defines groups 0..3 (0 is the "
                 "whole match)"},
      {.tmpl = "${c}",
       .regex = &named,
       .result = "t.md: f: fix references named capture group \"c\", which the pattern does not define — known "
                 "named groups: [\"b\", \"a\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    // The path and field passed here come back as the "t.md: f: " prefix of each expected error.
    auto status = check_fix_template("t.md", "f", c.tmpl, *c.regex);
    EXPECT_EQ(status.ok() ? "ok" : display_load_error(status.error()), c.result);
  }
}

TEST(Validate, NamedGroupsIgnoreLookalikes) {
  // Holds text that a plain search for "(?<" or "(?P" would take for a named group: a lookbehind,
  // an escaped parenthesis before "?<fake>", a character class containing "(?<no>" and a
  // backreference to real. Only "(?P<real>y)" defines a name.
  const Regex regex = Regex::compile("(?<=a)\\(?<fake>x\\)[(?<no>](?P<real>y)(?P=real)").value();
  EXPECT_EQ(named_groups(regex), std::vector<std::string>{"real"});
}

// Numbers are written without an exponent, however large or small, and with the digits needed to
// read the same double back.
TEST(Validate, PlainNumbers) {
  struct Case {
    double value;
    const char* text;
  };
  // The double nearest to 0.1 + 0.2 is not the one nearest to 0.3, so all its digits have to show.
  // Negative zero keeps its sign, and the values that are not finite are written as words.
  const Case cases[] = {
      {.value = -1, .text = "-1"},
      {.value = 2.5, .text = "2.5"},
      {.value = 0.0000001, .text = "0.0000001"},
      {.value = 1e21, .text = "1000000000000000000000"},
      {.value = 123.456, .text = "123.456"},
      {.value = -0.0, .text = "-0"},
      {.value = 0.1 + 0.2, .text = "0.30000000000000004"},
      {.value = std::numeric_limits<double>::quiet_NaN(), .text = "NaN"},
      {.value = -std::numeric_limits<double>::infinity(), .text = "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_plain_number(c.value), c.text);
  }
}

}  // namespace
}  // namespace quorvel::core
