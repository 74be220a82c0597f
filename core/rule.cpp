/*
 * Turns a rule definition into a Rule, filling absent fields with defaults and joining package and
 * name into the qualified id. The tier is derived from the engine, not read from the definition.
 */
#include "core/rule.h"

#include "core/fatal.h"

namespace quorvel::core {

Rule build_rule(std::string_view package, const RuleDef& def, std::string source_path) {
  const std::optional<EngineKind> engine = parse_engine_kind(def.engine);
  if (!engine) fatal("engine validated by loader");
  Rule rule;
  rule.id = std::string(package) + "/" + def.id;
  rule.description = def.description.value_or("");
  rule.docs_url = def.docs ? *def.docs : std::string(kDocsBaseUrl) + "/rules/" + def.id;
  rule.examples = def.examples;
  rule.rationale = def.rationale;
  rule.explanation = def.explanation;
  // Here, as for scope and severity below, text that does not parse gets the same default as an
  // absent field.
  rule.intent = def.intent ? parse_intent(*def.intent).value_or(Intent::Detection) : Intent::Detection;
  rule.tier = tier_of(*engine);
  rule.scope = def.scope ? parse_scope(*def.scope).value_or(Scope::Text) : Scope::Text;
  rule.severity = def.severity ? parse_severity(*def.severity).value_or(Severity::Warning) : Severity::Warning;
  rule.source_path = std::move(source_path);
  return rule;
}

}  // namespace quorvel::core
