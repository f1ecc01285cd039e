#pragma once
// Small reads of the row-by-row write steps: the nodes of a label holding one
// property value (node MERGE, CREATE driven by a matched node), one stored
// property of a node, an endpoint's value with a per-walk memo, the stored
// cell of a literal, and the text a binds-table row assembles from columns
// and literals. SQLite failures are thrown as EngineError (Sqlite).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/kept_statements.h"
#include "ql/ast/syntax_tree.h"
#include "types/stored_cell.h"

struct sqlite3;

namespace zarn::runtime {

// What a node lookup by one property needs: the label's id, the key's id,
// the value, and a text-equality index on the key. The create and write
// fields serve merge_node_by_property.
struct PropertyWrite {
  types::StoredCell value;  // NULL removes the property
  std::int64_t key_id = 0;
  friend bool operator==(const PropertyWrite&, const PropertyWrite&) = default;
};
struct NodeMergeSpec {
  std::optional<std::int64_t> label_id;
  std::optional<std::int64_t> key_id;
  types::StoredCell value;
  std::optional<std::string> text_index;
  std::vector<std::int64_t> create_labels;
  std::vector<PropertyWrite> writes;
  friend bool operator==(const NodeMergeSpec&, const NodeMergeSpec&) = default;
};

// The lookup SQL for the value's storage class: the index it names and the
// condition restating that index's partial condition. The statement joins
// the node's label group to the label itself (the joins in this order: the
// property index drives), so a group made earlier in the same transaction
// is seen. A NULL value gives a text that matches nothing.
std::string node_lookup_sql(const NodeMergeSpec& spec);

// A lookup with its SQL text built once, for a write step that runs it on
// every call: finds the matching node ids, ascending and distinct. Empty,
// without SQL, when the label or key is unknown or the value is NULL. An
// integer finds equal reals (5 finds 5.0).
class NodeLookup {
 public:
  explicit NodeLookup(NodeMergeSpec spec);

  const NodeMergeSpec& spec() const noexcept { return spec_; }
  std::vector<std::int64_t> find(sqlite3* db) const;

 private:
  NodeMergeSpec spec_;
  std::shared_ptr<const sqlite::KeptSql> sql_;  // none when it can find nothing
};

// The stored value, nothing when the node has no such property.
std::optional<types::StoredCell> read_node_property(sqlite3* db, std::int64_t node_id, std::int64_t key_id);

// The value an endpoint projection reads: the node id itself without a key,
// NULL for a key not in the dictionary, else the property (NULL when absent),
// read once per node through the memo.
using EndpointMemo = std::unordered_map<std::int64_t, types::StoredCell>;
types::StoredCell endpoint_value(sqlite3* db, bool projects_key, bool key_known, std::int64_t node_id,
                                 std::int64_t key_id, EndpointMemo& memo);

// Null, booleans (their stored one-byte blob), integers, floats and strings;
// nothing for any other expression.
std::optional<types::StoredCell> literal_stored_value(const ql::Expression& expr);

// A column of the binds row (alias b) or a literal.
struct ConcatColumn {
  std::string name;
};
using ConcatPart = std::variant<types::StoredCell, ConcatColumn>;

// The Cypher `+` of the parts, in order.
std::string concat_parts_sql(const std::vector<ConcatPart>& parts);

}  // namespace zarn::runtime
