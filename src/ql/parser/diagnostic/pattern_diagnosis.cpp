/*
 * Explains a refused graph pattern by walking it from left to right. diagnose_pattern_part sets a
 * leading path variable aside and hands the rest to a chain walk, which gives each parenthesised
 * group to diagnose_node_pattern. That function reads the group's parts, checks their order, and
 * only when the order is sound reports property map faults and leftover tokens. Throughout, an
 * empty result means the stretch parses, while none means no explanation was found, so the two
 * must not be swapped. The depth grows with each nested call and bounds the recursion through
 * property maps.
 */
#include "ql/parser/diagnostic/pattern_diagnosis.h"

#include <algorithm>
#include <array>
#include <vector>

#include "ql/parser/compliant/expression_rules.h"
#include "ql/parser/diagnostic/diagnosis_support.h"
#include "ql/parser/diagnostic/expression_diagnosis.h"
#include "ql/parser/kernel/token_runs.h"

namespace zarn::ql::parser::diagnostic {
namespace {

// The values serve twice: as indexes into kNodePartLabels and as the order the parts must be
// written in, which check_node_part_order compares with ">". Renumbering a part changes both.
enum class NodePart : std::uint8_t { Variable = 0, Labels = 1, Properties = 2 };

// "Variable Name", "Labels", "Properties".
constexpr std::array<ExpectedPatternId, 3> kNodePartLabels = {55, 73, 72};
constexpr ExpectedPatternId kAnyNodePartLabel = 59;   // Variable Name or Node Labels or Properties
constexpr ExpectedPatternId kAfterVariableLabel = 60;  // Node Labels or Properties

ExpectedPatternId node_part_label(NodePart part) noexcept { return kNodePartLabels[static_cast<std::size_t>(part)]; }

struct NodePartRead {
  NodePart part = NodePart::Variable;
  ErrorSpan span;
};

// The parts of a node pattern's inside, read from its start, with the
// findings inside its property maps.
struct NodeParts {
  std::vector<NodePartRead> parts;
  std::size_t end = 0;  // where reading stopped
  Findings property_findings;
};

// The labels ":A:B" from pos; pos when there are none.
std::size_t past_labels(std::span<const Token> tokens, std::size_t pos, std::size_t end) {
  // A colon is taken only together with the word after it. For ":A:" at tokens 3 to 5 the result
  // is 5, which leaves the last colon to be reported as a leftover token.
  std::size_t i = pos;
  while (i + 1 < end && tokens[i].is_punct(PunctKind::Colon) && written_word(tokens[i + 1])) i += 2;
  return i;
}

// Whether the token at pos is the variable: the first name read, or an
// identifier naming the variable again after another part. A name right
// after the variable is a stray token.
bool reads_variable(const Token& token, const std::vector<NodePartRead>& before) {
  const auto variable = [](const NodePartRead& part) { return part.part == NodePart::Variable; };
  if (std::none_of(before.begin(), before.end(), variable)) return written_word(token).has_value();
  // `before` is not empty here, since an empty list has returned above. In (n:A n) the second n
  // follows labels and is read as a variable again, to be reported as a duplicate; in (n m) the m
  // directly follows the variable and is left over.
  return !variable(before.back()) && token.kind() == TokenKind::Identifier;
}

// One part at pos, after the parts `before`.
std::optional<NodePartRead> read_node_part(SliceProbe& probe, std::size_t pos, std::size_t end,
                                           const std::vector<NodePartRead>& before, std::size_t depth,
                                           Findings& property_findings) {
  // The token at pos is read without a bounds check, so pos must be below end; the loop in
  // read_node_parts sees to that.
  const std::span<const Token> tokens = probe.tokens();
  if (reads_variable(tokens[pos], before)) return NodePartRead{NodePart::Variable, ErrorSpan{pos, pos + 1}};
  if (const std::size_t labels_end = past_labels(tokens, pos, end); labels_end > pos) {
    return NodePartRead{NodePart::Labels, ErrorSpan{pos, labels_end}};
  }
  if (tokens[pos].is_punct(PunctKind::Dollar)) {
    const std::optional<std::size_t> parameter = probe.prefix(ErrorSpan{pos, end}, parameter_rule<Mode::Check>);
    if (!parameter) return std::nullopt;
    return NodePartRead{NodePart::Properties, ErrorSpan{pos, *parameter}};
  }
  if (tokens[pos].is_punct(PunctKind::LCurly)) {
    const std::size_t group_end = past_group_or_token(tokens, pos);
    // Even "{}" spans two tokens, so pos + 1 means the brace was not matched. A group that closes
    // beyond the node's inside is refused as well.
    if (group_end > end || group_end == pos + 1) return std::nullopt;
    // The map counts as a properties part whether or not its faults could be explained, so reading
    // goes on after it.
    if (Diagnosis map = diagnose_map_literal(probe, ErrorSpan{pos, group_end}, depth + 1)) {
      property_findings.insert(property_findings.end(), map->begin(), map->end());
    }
    return NodePartRead{NodePart::Properties, ErrorSpan{pos, group_end}};
  }
  return std::nullopt;
}

NodeParts read_node_parts(SliceProbe& probe, ErrorSpan inside, std::size_t depth) {
  NodeParts read;
  read.end = inside.start;
  // Each part has to end past its own start, or this loop would not finish.
  while (read.end < inside.end) {
    std::optional<NodePartRead> part =
        read_node_part(probe, read.end, inside.end, read.parts, depth, read.property_findings);
    if (!part) break;
    read.parts.push_back(*part);
    read.end = part->span.end;
  }
  return read;
}

// A part written twice, or before a part it must follow (variable, labels,
// properties).
Findings check_node_part_order(const std::vector<NodePartRead>& parts) {
  // One part can yield both findings. In (n:A n) the last n repeats the first n, and it also
  // stands after labels, which it must precede. Each inner loop stops at the earliest conflicting
  // part, so a part gets at most one finding of each sort.
  Findings found;
  for (std::size_t n = 0; n < parts.size(); ++n) {
    const NodePartRead& part = parts[n];
    for (std::size_t k = 0; k < n; ++k) {
      if (parts[k].part == part.part) {
        found.push_back(
            Duplicate{node_part_label(part.part), part.span, parts[k].span, SyntaxContext::NodePattern});
        break;
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (parts[k].part > part.part) {
        found.push_back(WrongPosition{true, node_part_label(part.part), node_part_label(parts[k].part), part.span,
                                      parts[k].span, SyntaxContext::NodePattern});
        break;
      }
    }
  }
  return found;
}

// What the tokens after the last part read say, by that part.
DiagnosticError tokens_after_parts(const std::vector<NodePartRead>& parts, ErrorSpan rest) {
  if (parts.empty()) return ExpectedButGot{kAnyNodePartLabel, rest, SyntaxContext::NodePattern};
  const NodePartRead& last = parts.back();
  switch (last.part) {
    case NodePart::Variable:
      return ExpectedAfter{node_part_label(NodePart::Variable), kAfterVariableLabel, last.span, rest,
                           SyntaxContext::NodePattern};
    case NodePart::Labels:
      return ExpectedAfter{node_part_label(NodePart::Labels), node_part_label(NodePart::Properties), last.span, rest,
                           SyntaxContext::NodePattern};
    // Properties are the last part a node may have, so nothing can be named as expected; the
    // tokens are reported as unexpected instead.
    case NodePart::Properties:
      break;
  }
  return UnexpectedAfter{node_part_label(NodePart::Properties), rest, last.span, SyntaxContext::NodePattern};
}

bool is_paren_group(std::span<const Token> tokens, std::size_t pos, std::size_t end) {
  // The group is matched over all tokens, so its end must be compared with `end`; a result of pos
  // + 1 is a lone parenthesis, not a group.
  return pos < end && tokens[pos].is_punct(PunctKind::LParen) && past_group_or_token(tokens, pos) <= end &&
         past_group_or_token(tokens, pos) > pos + 1;
}

bool two_dashes_at(std::span<const Token> tokens, std::size_t pos, std::size_t end) {
  return pos + 1 < end && tokens[pos].is_punct(PunctKind::Minus) && tokens[pos + 1].is_punct(PunctKind::Minus);
}

// Nodes joined by relationship patterns or by two dashes, spanning the
// stretch.
Diagnosis diagnose_node_chain(SliceProbe& probe, ErrorSpan chain, std::size_t depth) {
  // For (a)--(b) at tokens 0 to 7, the first node ends at 3, the dashes move pos to 5, and the
  // second node ends at 8, the chain's end. A single node or link that cannot be explained
  // discards the findings gathered so far and gives none.
  const std::span<const Token> tokens = probe.tokens();
  Findings found;
  std::size_t pos = chain.start;
  while (true) {
    if (!is_paren_group(tokens, pos, chain.end)) return std::nullopt;
    const std::size_t node_end = past_group_or_token(tokens, pos);
    Diagnosis node = diagnose_node_pattern(probe, ErrorSpan{pos, node_end}, depth + 1);
    if (!node) return std::nullopt;
    found.insert(found.end(), node->begin(), node->end());
    pos = node_end;
    if (pos == chain.end) break;
    if (two_dashes_at(tokens, pos, chain.end)) {
      pos += 2;
    } else if (auto link = probe.prefix(ErrorSpan{pos, chain.end}, relationship_pattern_rule<Mode::Check>);
               link && *link > pos) {
      // The link ended past pos, so the walk moves on. A chain that stops after a link fails on
      // the next turn, where no group follows.
      pos = *link;
    } else {
      return std::nullopt;
    }
  }
  // Every node parsed, yet the pattern as a whole was refused: the cause lies elsewhere, and empty
  // findings would wrongly say that it parses.
  if (found.empty()) return std::nullopt;
  return found;
}

}  // namespace

Diagnosis diagnose_node_pattern(SliceProbe& probe, ErrorSpan group, std::size_t depth) {
  if (depth > kMaxDiagnosisNesting || probe.faulted() || !is_paren_group(probe.tokens(), group.start, group.end) ||
      past_group_or_token(probe.tokens(), group.start) != group.end) {
    return std::nullopt;
  }
  if (probe.whole(group, node_pattern_rule<Mode::Check>)) return Findings{};
  const ErrorSpan inside{group.start + 1, group.end - 1};
  NodeParts read = read_node_parts(probe, inside, depth);
  Findings found = check_node_part_order(read.parts);
  // Order faults are returned alone; property map findings collected during the reading are
  // dropped.
  if (!found.empty()) return found;
  found = std::move(read.property_findings);
  // Leftover tokens come after every part read, so adding their finding last keeps the findings in
  // text order.
  if (read.end < inside.end) found.push_back(tokens_after_parts(read.parts, ErrorSpan{read.end, inside.end}));
  if (found.empty()) return std::nullopt;
  return found;
}

Diagnosis diagnose_node_pair(SliceProbe& probe, ErrorSpan stretch, std::size_t depth) {
  const std::span<const Token> tokens = probe.tokens();
  if (!is_paren_group(tokens, stretch.start, stretch.end)) return std::nullopt;
  const std::size_t first_end = past_group_or_token(tokens, stretch.start);
  if (!two_dashes_at(tokens, first_end, stretch.end)) return std::nullopt;
  Diagnosis found = diagnose_node_pattern(probe, ErrorSpan{stretch.start, first_end}, depth + 1);
  // The second half is not checked to be a group here; diagnose_node_pattern gives none unless one
  // group runs exactly to the end of the stretch.
  merge_diagnosis(found, diagnose_node_pattern(probe, ErrorSpan{first_end + 2, stretch.end}, depth + 1));
  if (!found || found->empty()) return std::nullopt;
  return found;
}

Diagnosis diagnose_pattern_part(SliceProbe& probe, ErrorSpan part, std::size_t depth) {
  if (part.start >= part.end || depth > kMaxDiagnosisNesting || probe.faulted()) return std::nullopt;
  if (probe.whole(part, pattern_part_rule<Mode::Check>)) return Findings{};
  const std::span<const Token> tokens = probe.tokens();
  std::size_t chain_start = part.start;
  // A path variable: name =
  if (part.start + 2 < part.end && written_word(tokens[part.start]) &&
      tokens[part.start + 1].is_punct(PunctKind::Equal)) {
    // For "p = (a)" at tokens 0 to 4 the chain starts at 2. With nothing after "=", the start
    // stays on the name, which is no group, and the result is none.
    chain_start += 2;
  }
  return diagnose_node_chain(probe, ErrorSpan{chain_start, part.end}, depth);
}

}  // namespace zarn::ql::parser::diagnostic
