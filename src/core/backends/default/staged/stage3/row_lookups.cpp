/*
 * Turns the labels and property equalities asked of one node variable into SQL joins over
 * node_property and node, together with an expression for the node's id. Candidates are taken from
 * the highest score down: the first finds nodes through a value index and fixes the id, and later
 * ones only test that same node through idx_np_keyid_node. With a seeded id the candidates are all
 * such tests. The label join comes last because it needs the id. The joins must be used in the
 * order returned, since later ones name the aliases of earlier ones.
 */
#include "core/backends/default/staged/stage3/row_lookups.h"

#include <algorithm>

#include "base/engine_error.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/label_group_filter.h"
#include "core/backends/default/staged/stage3/stage3_names.h"

namespace zarn::staged {

namespace row_lookups_detail {

// The unary plus drops the cast's numeric affinity, which would otherwise
// keep the comparison off the value column of idx_np_key_num.
std::string numeric_eq_sql(const std::string& alias, const std::string& value) {
  return "typeof(" + alias + ".value) IN ('integer','real') AND " + alias + ".value = +CAST((" + value +
         ") AS NUMERIC)";
}

bool has_text_index(const BlockIds& ids, std::int64_t key_id) { return ids.np_text_indexes.contains(key_id); }

// Without a full text-equality index the 12-character prefix lets
// idx_np_key_txt12 narrow the rows; the whole value decides.
std::string text_eq_sql(const BlockIds& ids, std::int64_t key_id, const std::string& alias, const std::string& value) {
  // A NULL value stays NULL through the cast, so the comparison is not true and no property row
  // joins.
  const std::string whole = "\n AND " + alias + ".value = CAST((" + value + ") AS TEXT)";
  if (has_text_index(ids, key_id)) return "typeof(" + alias + ".value) = 'text'" + whole;
  // For 'abcdefghijklmnop' the index narrows to rows starting with 'abcdefghijkl', and the full
  // comparison then drops those with another ending.
  return "typeof(" + alias + ".value) = 'text'\n AND substr(" + alias + ".value,1,12) = substr(CAST((" + value +
         ") AS TEXT),1,12)" + whole;
}

// SQLite refuses a statement whose INDEXED BY index it cannot use, so this choice has to follow
// the same np_text_indexes test as the predicate text_eq_sql writes.
std::string text_index_hint(const BlockIds& ids, std::int64_t key_id) {
  const auto found = ids.np_text_indexes.find(key_id);
  return found == ids.np_text_indexes.end() ? "INDEXED BY idx_np_key_txt12"
                                            : "INDEXED BY " + sql::quote_ident(found->second);
}

}  // namespace row_lookups_detail

std::uint32_t predicate_order_score(const BlockIds& ids, const RowLookupPredicate& candidate) {
  const bool indexed = row_lookups_detail::has_text_index(ids, candidate.key_id);
  // Without a full text index, a known number (900) goes before a run-time value (850), and both
  // go before an integer literal (700).
  switch (static_cast<LookupValueKind>(candidate.kind)) {
    case LookupValueKind::RunTime: return indexed ? 1000 : 850;
    case LookupValueKind::KnownText: return indexed ? 1000 : 825;
    case LookupValueKind::KnownNumber: return 900;
    case LookupValueKind::Integer:
    case LookupValueKind::Float: return 700;
    case LookupValueKind::Text: return indexed ? 950 : 800;
  }
  // Reached by a tag outside the enum, which therefore sorts behind the supported kinds.
  return 0;
}

RowLookup row_driven_lookup_sql(const BlockIds& ids, const RowLookupRequest& request) {
  using namespace row_lookups_detail;
  RowLookup out;
  std::vector<std::int64_t> label_ids;
  for (const std::string& label : request.labels) {
    const auto found = ids.label_ids.find(label);
    if (found == ids.label_ids.end() || found->second == backend::catalog::kMissingId) {
      // The empty row set drops every row, while node_id remains an expression the caller can
      // still place in its SQL. Returning here also means the candidates are not looked at, so an
      // unsupported kind raises nothing in this case.
      out.joins.emplace_back("JOIN (SELECT 1 WHERE 0) __missing_label ON 1=1\n");
      out.node_id = request.seeded_id.value_or("CAST(NULL AS INTEGER)");
      return out;
    }
    label_ids.push_back(found->second);
  }
  std::vector<RowLookupPredicate> candidates = request.candidates;
  std::stable_sort(candidates.begin(), candidates.end(), [&ids](const auto& a, const auto& b) {
    return predicate_order_score(ids, a) > predicate_order_score(ids, b);
  });
  const std::string variable = sql::unquote_ident(request.variable);
  std::optional<std::string> id = request.seeded_id;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    const RowLookupPredicate& c = candidates[j];
    // The position after sorting keeps aliases apart: variable a gets np_lu_a_0 for its best
    // candidate and np_lu_a_1 for the next.
    const std::string plain = "np_lu_" + variable + "_" + std::to_string(j);
    const std::string a = sql::requote_ident(plain);
    const std::string key = std::to_string(c.key_id);
    const auto kind = static_cast<LookupValueKind>(c.kind);
    // The type is known only per row, so the value gets one numeric and one text join with
    // opposite typeof tests, of which at most one can match. For the value 5 the text join yields
    // NULLs and the id comes from the numeric one. NULL has typeof 'null' and takes the text join,
    // where it equals nothing.
    if (kind == LookupValueKind::RunTime) {
      const std::string n = sql::requote_ident(plain + "_num_lookup");
      const std::string t = sql::requote_ident(plain + "_text_lookup");
      const std::string g = sql::requote_ident("g_lu_" + variable + "_" + std::to_string(j));
      const auto outer = [&](const std::string& alias, const std::string& hint, const std::string& test,
                             const std::string& predicate) {
        // Once an id is known the join is tied to that node, so a further candidate can reject the
        // row but cannot bring in another node.
        const std::string node = id ? " AND " + alias + ".node_id = (" + *id + ")" : "";
        return "LEFT JOIN node_property " + alias + " " + hint + " ON typeof((" + c.value + ")) " + test + node +
               " AND " + alias + ".key_id = " + key + " AND (" + predicate + ")\n";
      };
      out.joins.push_back(outer(n, id ? "INDEXED BY idx_np_keyid_node" : "INDEXED BY idx_np_key_num",
                                "IN ('integer','real')", numeric_eq_sql(n, c.value)));
      out.joins.push_back(outer(t, id ? "INDEXED BY idx_np_keyid_node" : text_index_hint(ids, c.key_id),
                                "NOT IN ('integer','real')", text_eq_sql(ids, c.key_id, t, c.value)));
      // Both joins above are LEFT JOINs and keep a row without a match; this join on a one-row set
      // removes it.
      if (id) {
        out.joins.push_back("JOIN (SELECT 1) " + g + " ON (" + n + ".node_id IS NOT NULL OR " + t +
                            ".node_id IS NOT NULL)\n");
      } else {
        out.joins.push_back("JOIN (SELECT 1) " + g + " ON COALESCE(" + n + ".node_id, " + t +
                            ".node_id) IS NOT NULL\n");
        id = "COALESCE(" + n + ".node_id, " + t + ".node_id)";
      }
      continue;
    }
    std::string predicate;
    std::string hint;
    if (kind == LookupValueKind::Integer || kind == LookupValueKind::Float || kind == LookupValueKind::KnownNumber) {
      predicate = numeric_eq_sql(a, c.value);
      hint = "INDEXED BY idx_np_key_num";
    } else if (kind == LookupValueKind::Text || kind == LookupValueKind::KnownText) {
      predicate = text_eq_sql(ids, c.key_id, a, c.value);
      hint = text_index_hint(ids, c.key_id);
    } else {
      throw stage3_shape_error("row-driven lookup only supports int/float/string RHS");
    }
    if (id) {
      out.joins.push_back("JOIN node_property " + a + " INDEXED BY idx_np_keyid_node ON " + a + ".node_id = (" + *id +
                          ") AND " + a + ".key_id = " + key + " AND (" + predicate + ")\n");
    } else {
      out.joins.push_back("JOIN node_property " + a + " " + hint + " ON " + a + ".key_id = " + key + " AND (" +
                          predicate + ")\n");
      // From here on the remaining candidates test this node. Several nodes with the same value
      // give one row each.
      id = a + ".node_id";
    }
  }
  if (!label_ids.empty()) {
    if (!id) throw stage3_shape_error("row-driven label-only lookup requires seeded node id");
    const std::string l = sql::requote_ident("nl_lu_" + variable);
    out.joins.push_back("JOIN node " + l + " ON " + l + ".id = (" + *id + ") AND " + l + ".label_group_id IN (" +
                        label_group_filter_sql(std::move(label_ids)) + ")\n");
  }
  // Reached only when there are no labels, no candidates and no seeded id, as labels without an id
  // have already thrown.
  if (!id) throw internal_error("missing node expression after row-driven lookup");
  out.node_id = std::move(*id);
  return out;
}

}  // namespace zarn::staged
