/*
 * Answers whether a value equals an element of a list, with NULL when no element matches but some
 * comparison is unknown. cypher_in_list decodes the list, turns the tested value into an equality
 * operand and asks a ListMembership, which looks in hash sets first and compares one by one what
 * cannot be hashed. Short lists are scanned with a temporary object, while longer ones are indexed
 * and kept in the connection's client data. The kept index is recognised by the address of the
 * decoded list, so it helps only when the same decoded object comes back. Without a prior
 * install_list_membership_index on the connection, each test is a plain scan.
 */
#include "types/sql_functions/list_membership.h"

#include <sqlite3.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/engine_error.h"
#include "types/overload.h"
#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/decoded_lists.h"
#include "types/sql_functions/equality_operands.h"
#include "types/temporal/temporal_json.h"

namespace zarn::types::sql_functions {

namespace {

constexpr const char* kIndexName = "zarn.list_membership";

// Lists shorter than this are scanned: hashing them costs more than it saves.
constexpr std::size_t kMinHashedElements = 16;

// A float of integral value in the 64-bit range as that integer, which it
// equals exactly.
std::optional<std::int64_t> integral_value(double d) {
  // The upper limit is exclusive because 2^63 itself does not fit in an int64, and casting it
  // would be undefined. 3.0 gives 3, while 3.5 and infinity give nothing.
  if (!std::isfinite(d) || d != std::floor(d) || d < -0x1p63 || d >= 0x1p63) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// The kind is mixed in so that entities of different kinds with the same id tend to hash apart.
struct EntityHash {
  std::size_t operator()(const EntityValue& e) const noexcept {
    return std::hash<std::int64_t>{}(e.id) ^ static_cast<std::size_t>(e.kind);
  }
};

// The operands of one list, with hash sets over them when asked for. The list must hold a JSON
// array, or the constructor throws.
class ListMembership {
 public:
  ListMembership(std::shared_ptr<const JsonValue> list, bool hashed) : list_(std::move(list)), hashed_(hashed) {
    const auto& elements = std::get<JsonArray>(list_->data);
    operands_.reserve(elements.size());
    for (const JsonValue& element : elements) operands_.push_back(operand_of(element));
    // Without hashing the sets stay empty and contains() compares every operand.
    if (!hashed_) return;
    for (std::size_t i = 0; i < operands_.size(); ++i) {
      if (!hash(operands_[i])) unhashed_.push_back(i);
    }
  }

  // The address serves as the identity of the indexed list; the contents are not compared.
  const JsonValue* list() const noexcept { return list_.get(); }

  // True when an element equals x, nothing when none does and a comparison
  // is unknown, else false.
  std::optional<bool> contains(const EqOperand& x) const {
    // A miss in the sets is not yet a false: the unhashed elements may still equal x or leave the
    // answer unknown. With 5 tested against 1, 2 and null, the sets miss and the null makes the
    // result unknown. An x that is not hashable is compared with all elements.
    if (hashed_ && hashable(x)) {
      if (hit(x)) return true;
      return scan(x, [&](auto&& compare) { for (const std::size_t i : unhashed_) compare(operands_[i]); });
    }
    return scan(x, [&](auto&& compare) { for (const EqOperand& element : operands_) compare(element); });
  }

 private:
  // The element as the SQL reading of a JSON array element gives it to the
  // equality function.
  EqOperand operand_of(const JsonValue& element) {
    return std::visit(
        Overload{
            [](std::monostate) -> EqOperand { return EqNull{}; },
            [](bool b) -> EqOperand { return b; },
            [](std::int64_t i) -> EqOperand { return i; },
            [](std::uint64_t u) -> EqOperand { return static_cast<double>(u); },
            [](double d) -> EqOperand {
              // NaN gets an operand of its own, so the double alternative built here never holds
              // one.
              if (std::isnan(d)) return EqNaN{};
              return d;
            },
            [](const std::string& s) -> EqOperand { return EqString{s}; },
            [&](const JsonArray&) -> EqOperand { return EqJson{element}; },
            [&](const JsonObject&) -> EqOperand {
              std::string text;
              // An object may stand for a temporal value or an entity, so both readings are tried
              // before it is taken as a plain map. The temporal bytes are stored in blobs_, since
              // the operand needs them after this call.
              write_json(text, element, NonFiniteJson::Overflow);
              if (std::optional<std::string> temporal = temporal_blob_of_json_text(text)) {
                return EqRaw{blobs_.emplace_back(std::move(*temporal))};
              }
              if (const auto entity = marked_entity_of_json(element)) return *entity;
              return EqJson{element};
            },
        },
        element.data);
  }

  // Only operands that a set lookup can decide are hashable. A float such as 2.5 is not, so as an
  // element it goes to unhashed_, and as x it leads to a full scan.
  static bool hashable(const EqOperand& x) {
    if (const auto* d = std::get_if<double>(&x)) return integral_value(*d).has_value();
    return std::holds_alternative<std::int64_t>(x) || std::holds_alternative<EqString>(x) ||
           std::holds_alternative<bool>(x) || std::holds_alternative<EntityValue>(x);
  }

  // Files a hashable element; false for the others.
  bool hash(const EqOperand& x) {
    if (!hashable(x)) return false;
    std::visit(Overload{
                   [&](std::int64_t i) { integers_.insert(i); },
                   [&](double d) { integers_.insert(*integral_value(d)); },
                   [&](const EqString& s) { strings_.insert(s.bytes); },
                   [&](bool b) { (b ? has_true_ : has_false_) = true; },
                   [&](const EntityValue& e) { entities_.insert(e); },
                   [](const auto&) {},
               },
               x);
    return true;
  }

  // Requires hashable(x), because the result of integral_value is dereferenced unchecked. Integers
  // and integral floats share one set, so 2 finds 2.0.
  bool hit(const EqOperand& x) const {
    return std::visit(Overload{
                          [&](std::int64_t i) { return integers_.contains(i); },
                          [&](double d) { return integers_.contains(*integral_value(d)); },
                          [&](const EqString& s) { return strings_.contains(s.bytes); },
                          [&](bool b) { return b ? has_true_ : has_false_; },
                          [&](const EntityValue& e) { return entities_.contains(e); },
                          [](const auto&) { return false; },
                      },
                      x);
  }

  // x against the elements `for_each` hands to its argument.
  template <typename ForEach>
  static std::optional<bool> scan(const EqOperand& x, ForEach&& for_each) {
    // The loop in for_each cannot be stopped from here, so after a match the remaining elements
    // are skipped without comparing. A match outranks any unknown seen before it.
    bool found = false;
    bool unknown = false;
    for_each([&](const EqOperand& element) {
      if (found) return;
      const std::optional<bool> equal = cypher_equals(x, element);
      if (!equal) unknown = true;
      else if (*equal) found = true;
    });
    if (found) return true;
    if (unknown) return std::nullopt;
    return false;
  }

  // Holding the list keeps its elements alive for the operands, and keeps its address from being
  // reused by another list while this index exists.
  std::shared_ptr<const JsonValue> list_;
  // A deque does not move its strings when it grows, so operands that refer to earlier ones stay
  // valid.
  std::deque<std::string> blobs_;  // the bytes of EqRaw operands
  bool hashed_;
  std::vector<EqOperand> operands_;
  std::unordered_set<std::int64_t> integers_;
  std::unordered_set<std::string_view> strings_;
  std::unordered_set<EntityValue, EntityHash> entities_;
  bool has_true_ = false;
  bool has_false_ = false;
  std::vector<std::size_t> unhashed_;  // the elements a hashed x is compared with
};

// Holds at most one index per connection; testing another long list replaces it.
struct MembershipIndex {
  std::unique_ptr<const ListMembership> last;
};

MembershipIndex* connection_index(sqlite3* db) noexcept {
  return static_cast<MembershipIndex*>(sqlite3_get_clientdata(db, kIndexName));
}

void destroy_index(void* index) noexcept { delete static_cast<MembershipIndex*>(index); }

// The list operand's JSON array, as the list reads when rendered as JSON:
// a text is read as JSON, any other value rendered; nothing when that is
// no array.
std::shared_ptr<const JsonValue> list_array(sqlite3_context* ctx, const StoredCellRef& cell) {
  // Text is parsed anew on each call and so gives a new object each time, while a blob goes
  // through the shared decoding. Numbers leave the pointer null and are rejected below.
  std::shared_ptr<const JsonValue> json;
  if (const auto* text = std::get_if<CellTextRef>(&cell)) {
    auto parsed = parse_json(text->bytes);
    if (!parsed) return nullptr;
    json = std::make_shared<const JsonValue>(take(std::move(parsed)));
  } else if (std::holds_alternative<CellBlobRef>(cell)) {
    json = shared_cell_json(ctx, cell);
  }
  if (json == nullptr || !std::holds_alternative<JsonArray>(json->data)) return nullptr;
  return json;
}

}  // namespace

void install_list_membership_index(sqlite3* db) {
  auto index = std::make_unique<MembershipIndex>();
  // SQLite calls the destructor itself when it cannot keep the entry.
  const int rc = sqlite3_set_clientdata(db, kIndexName, index.release(), &destroy_index);
  if (rc != SQLITE_OK) throw sqlite_error(rc, sqlite3_errstr(rc));
}

StoredCell cypher_in_list(sqlite3_context* ctx, FunctionArgs args) {
  if (sqlite3_value_type(args[1]) == SQLITE_NULL) return std::monostate{};
  std::shared_ptr<const JsonValue> list = list_array(ctx, arg_cell(args[1]));
  if (list == nullptr) return std::monostate{};
  const std::size_t size = std::get<JsonArray>(list->data).size();
  // An empty list is false even for a NULL x, which is why this comes before x is looked at.
  if (size == 0) return std::int64_t{0};
  const EqOperand x = equality_operand(args[0]);
  MembershipIndex* index = connection_index(sqlite3_context_db_handle(ctx));
  std::optional<bool> found;
  // This hit needs no size test, since only lists of at least kMinHashedElements are ever kept.
  if (index != nullptr && index->last != nullptr && index->last->list() == list.get()) {
    found = index->last->contains(x);
  } else if (index == nullptr || size < kMinHashedElements) {
    found = ListMembership(std::move(list), false).contains(x);
  } else {
    // The old index is freed first, so two are not held at once, and if the build throws the slot
    // is left empty.
    index->last.reset();
    index->last = std::make_unique<const ListMembership>(std::move(list), true);
    found = index->last->contains(x);
  }
  if (!found) return std::monostate{};
  return std::int64_t{*found ? 1 : 0};
}

}  // namespace zarn::types::sql_functions
