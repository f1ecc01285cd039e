/*
 * Two SQLite virtual-table modules share the callbacks here and differ in name, error texts and
 * connect function. create_bound_table admits the rows to BindModules, writes the token it gets
 * back into the USING clause and runs the CREATE statement. SQLite then calls the connect
 * function, which parses the token and exchanges it for a shared reference to the rows. A scan
 * opens a cursor, rewinds it with the filter callback and steps a row index until it reaches the
 * row count. The BindModules object is the modules' client data, so it must stay at one address
 * while the connection can use them.
 */
#include "core/bind/bind_vtab.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "base/utf8.h"
#include "core/backends/default/sql/quote.h"
#include "core/bind/temp_objects.h"
#include "types/sql_function_entry.h"
#include "types/sqlite_cell.h"

namespace zarn::bind {
namespace {

struct BindModuleTexts {
  const char* name;
  const char* missing_address;
  const char* too_many_columns;
};

const BindModuleTexts& bind_module_text(BindModule module) {
  static const BindModuleTexts rows{"zarn_bind_rows", "zarn_bind_rows: missing ptr=<addr> in USING(...)",
                                   "zarn_bind_rows: more columns requested than backing provides"};
  static const BindModuleTexts arrow{"zarn_bind_arrow", "missing ptr=<addr> in USING(...)",
                                    "zarn_bind_arrow: more columns requested than backing provides"};
  return module == BindModule::Rows ? rows : arrow;
}

// Callbacks cast SQLite's sqlite3_vtab pointer straight back to this type, which holds only while
// base stays at offset zero.
struct BoundVtab {
  sqlite3_vtab base;  // first: SQLite sees only this
  engine::SharedBoundRows rows;
};

// The rows pointer is borrowed from the table. That is enough because SQLite closes a table's
// cursors before it disconnects the table.
struct BoundCursor {
  sqlite3_vtab_cursor base;  // first
  const engine::BoundRows* rows;
  std::uint64_t row;
};

std::string_view trim_module_arg(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view strip_module_arg_quotes(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// Reads decimal, or hexadecimal after a lowercase 0x, once blanks, closing parentheses and then
// commas are cut from the end: "0x1f)" gives 31. The number must fill the whole remaining text, so
// empty input, stray characters and values beyond 64 bits throw.
std::uint64_t parse_source_token(std::string_view text) {
  text = trim_module_arg(text);
  while (!text.empty() && text.back() == ')') text.remove_suffix(1);
  while (!text.empty() && text.back() == ',') text.remove_suffix(1);
  int base = 10;
  if (text.substr(0, 2) == "0x") {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
    throw message_error(fmt::format("invalid bound source address: {}", text));
  return value;
}

struct BindModuleArgs {
  std::size_t column_count = 0;
  std::optional<std::uint64_t> token;
};

// Only the number of column names is kept, not their text, and a later ptr= replaces an earlier
// one. The arguments "id", "name", ptr=0x2 give column_count 2 and token 2.
BindModuleArgs parse_bind_module_args(int argc, const char* const* argv) {
  BindModuleArgs args;
  // SQLite puts the module, schema and table names in argv[0] to argv[2], so the USING arguments
  // start at 3.
  for (int i = 3; i < argc; ++i) {
    std::string_view arg = argv[i] != nullptr ? std::string_view(argv[i]) : std::string_view();
    // An argument that is not UTF-8 is treated as empty and therefore not counted as a column.
    if (!is_utf8(arg)) arg = {};
    arg = trim_module_arg(arg);
    if (arg.substr(0, 4) == "ptr=") {
      args.token = parse_source_token(arg.substr(4));
      continue;
    }
    arg = strip_module_arg_quotes(strip_module_arg_quotes(arg, '"'), '\'');
    if (arg.empty() || arg == "(" || arg == ")" || arg == ",") continue;
    ++args.column_count;
  }
  return args;
}

// The table's declaration names the rows' own columns: SQLite hands the
// USING arguments over without their quotes' meaning, so they cannot be
// trusted to name a column like 'id' or a"b faithfully.
std::string bound_table_schema(const std::vector<std::string>& columns, std::size_t count) {
  std::string sql = "CREATE TABLE x(";
  // Declaring the first count columns in order makes SQLite's column index equal to the one cell
  // takes. BLOB affinity asks for no conversion, so values keep the type they were stored with.
  for (std::size_t i = 0; i < count; ++i) sql += (i ? ", " : "") + sql::quote_ident(columns[i]) + " BLOB";
  return sql + ")";
}

// Exceptions must not unwind through SQLite's C code, so a caught one becomes SQLITE_ERROR plus a
// message. SQLite frees that message itself, which is why it comes from sqlite3_mprintf.
int connect_bound_table(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err,
                  BindModule module) {
  const BindModuleTexts& text = bind_module_text(module);
  try {
    if (argc < 3 || std::string_view(argv[1]) != "temp")
      throw message_error(fmt::format("{}: bound sources live in the temp schema only", text.name));
    const BindModuleArgs args = parse_bind_module_args(argc, argv);
    if (!args.token) throw message_error(text.missing_address);
    // A null result covers both an unknown token and rows whose owners have all let go.
    engine::SharedBoundRows rows = static_cast<const BindModules*>(aux)->find(*args.token);
    if (!rows) throw message_error(fmt::format("{}: no bound source at ptr=0x{:x}", text.name, *args.token));
    if (args.column_count > rows->columns().size()) throw message_error(text.too_many_columns);
    if (args.column_count == 0) throw message_error(fmt::format("{}: no columns requested", text.name));
    // SQLite accepts this setting only during a create or connect call, so it cannot move to
    // registration.
    sqlite::check(db, sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY));
    sqlite::check(db, sqlite3_declare_vtab(db, bound_table_schema(rows->columns(), args.column_count).c_str()));
    // Allocated after the last check that can throw, so a refused table leaves nothing to free.
    auto* table = new BoundVtab{};
    table->rows = std::move(rows);
    *out = &table->base;
    return SQLITE_OK;
  } catch (const std::exception& e) {
    *err = sqlite3_mprintf("%s", e.what());
    return SQLITE_ERROR;
  }
}

int connect_bound_rows(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  return connect_bound_table(db, aux, argc, argv, out, err, BindModule::Rows);
}

int connect_bound_arrow(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  return connect_bound_table(db, aux, argc, argv, out, err, BindModule::Arrow);
}

// No constraint is claimed, so SQLite tests the WHERE terms itself on the rows it gets. An empty
// source reports 1 row at cost 1.0, ten rows report 10 at cost 11.0.
int bound_best_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  // Every plan is a full scan of the n rows: cost n + 1, at least one row.
  const std::uint64_t rows = reinterpret_cast<BoundVtab*>(vtab)->rows->row_count();
  const std::uint64_t estimate = std::max<std::uint64_t>(rows, 1);
  info->estimatedRows = static_cast<sqlite3_int64>(std::min<std::uint64_t>(estimate, INT64_MAX));
  info->estimatedCost = static_cast<double>(rows) + 1.0;
  return SQLITE_OK;
}

int bound_disconnect(sqlite3_vtab* vtab) {
  delete reinterpret_cast<BoundVtab*>(vtab);  // drops this instance's reference to the rows
  return SQLITE_OK;
}

int bound_open(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
  // The nothrow form lets a failed allocation be returned as SQLITE_NOMEM instead of being thrown
  // into C code.
  auto* cursor = new (std::nothrow) BoundCursor{};
  if (cursor == nullptr) return SQLITE_NOMEM;
  cursor->rows = reinterpret_cast<BoundVtab*>(vtab)->rows.get();
  // Starts beyond any row, so a cursor that has not been filtered yet counts as being at its end.
  cursor->row = UINT64_MAX;
  *out = &cursor->base;
  return SQLITE_OK;
}

int bound_close(sqlite3_vtab_cursor* cursor) {
  delete reinterpret_cast<BoundCursor*>(cursor);
  return SQLITE_OK;
}

// SQLite may call this many times on one cursor, for instance for the inner table of a join, so it
// must rewind fully. The plan arguments are ignored because bound_best_index offers a single plan.
int bound_filter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
  reinterpret_cast<BoundCursor*>(cursor)->row = 0;
  return SQLITE_OK;
}

int bound_next(sqlite3_vtab_cursor* cursor) {
  ++reinterpret_cast<BoundCursor*>(cursor)->row;
  return SQLITE_OK;
}

int bound_eof(sqlite3_vtab_cursor* c) {
  const auto* cursor = reinterpret_cast<BoundCursor*>(c);
  return cursor->row >= cursor->rows->row_count() ? 1 : 0;
}

int bound_column(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int column) {
  const auto* cursor = reinterpret_cast<BoundCursor*>(c);
  if (cursor->row >= cursor->rows->row_count() || column < 0) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  try {
    const types::StoredCell cell = cursor->rows->cell(cursor->row, static_cast<std::size_t>(column));
    types::result_stored_cell(ctx, types::stored_cell_as_ref(cell));
  } catch (...) {
    // A cell that cannot be converted is the query's fault, reported like a
    // failing function: with its own text, without the SQL that read it.
    types::report_current_exception(ctx);
  }
  return SQLITE_OK;
}

// Rowids are positions counted from 1, so row index 0 has rowid 1.
int bound_rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* out) {
  *out = static_cast<sqlite3_int64>(reinterpret_cast<BoundCursor*>(cursor)->row + 1);
  return SQLITE_OK;
}

// Callbacks not set here stay null; without xUpdate SQLite treats the tables as read-only.
sqlite3_module make_bind_module(BindModule module) {
  sqlite3_module m{};
  m.iVersion = 2;
  m.xCreate = module == BindModule::Rows ? connect_bound_rows : connect_bound_arrow;
  // With xCreate equal to xConnect, SQLite also lets a query use the module's name as a table
  // without any CREATE. Such a table belongs to the main schema, so the temp check in
  // connect_bound_table refuses it.
  m.xConnect = m.xCreate;
  m.xBestIndex = bound_best_index;
  m.xDisconnect = bound_disconnect;
  // The table has no storage of its own, so dropping it takes no more than disconnecting it.
  m.xDestroy = bound_disconnect;
  m.xOpen = bound_open;
  m.xClose = bound_close;
  m.xFilter = bound_filter;
  m.xNext = bound_next;
  m.xEof = bound_eof;
  m.xColumn = bound_column;
  m.xRowid = bound_rowid;
  return m;
}

}  // namespace

void BindModules::ensure_registered(sqlite3* db, BindModule module) {
  // SQLite keeps the pointer to the module structure and does not copy it, hence the static
  // lifetime.
  static const sqlite3_module rows_module = make_bind_module(BindModule::Rows);
  static const sqlite3_module arrow_module = make_bind_module(BindModule::Arrow);
  bool& registered = module == BindModule::Rows ? rows_registered_ : arrow_registered_;
  if (registered) return;
  const sqlite3_module* m = module == BindModule::Rows ? &rows_module : &arrow_module;
  sqlite::check(db, sqlite3_create_module_v2(db, bind_module_text(module).name, m, this, nullptr));
  registered = true;
}

// Expired entries go first, so the list holds only rows that still had an owner. Admitting A, B
// and A again gives 1, 2 and 1; once A is gone, new rows get 3, even at A's old address.
std::uint64_t BindModules::admit(const engine::SharedBoundRows& rows) {
  std::erase_if(admitted_, [](const Admitted& a) { return a.rows.expired(); });
  if (const std::uint64_t token = token_of(rows.get()); token != 0) return token;
  const std::uint64_t token = next_token_++;
  // Appending rising tokens keeps the list sorted, which the binary search in find depends on.
  admitted_.push_back(Admitted{token, rows.get(), rows});
  return token;
}

engine::SharedBoundRows BindModules::find(std::uint64_t token) const {
  const auto it = std::lower_bound(admitted_.begin(), admitted_.end(), token,
                                   [](const Admitted& a, std::uint64_t t) { return a.token < t; });
  return it != admitted_.end() && it->token == token ? it->rows.lock() : nullptr;
}

// The expiry test matters because a freed address can be reused by other rows. Tokens start at 1,
// which leaves 0 free to mean not admitted.
std::uint64_t BindModules::token_of(const engine::BoundRows* rows) const noexcept {
  for (const auto& a : admitted_)
    if (a.address == rows && !a.rows.expired()) return a.token;
  return 0;
}

void create_bound_table(sqlite3* db, BindModules& modules, BindModule module, std::string_view name,
                        const std::vector<std::string>& columns, const engine::SharedBoundRows& rows) {
  modules.ensure_registered(db, module);
  std::string quoted_columns;
  for (const auto& column : columns) quoted_columns += (quoted_columns.empty() ? "" : ", ") + sql::quote_ident(column);
  // Comes after registration, so a module that cannot be registered leaves the existing table in
  // place.
  drop_temp_object(db, name);
  // Must precede the CREATE statement, whose connect call looks the token up. BindModules holds
  // only a weak reference, so the caller's rows keep the source alive until the table has its own.
  const std::uint64_t token = modules.admit(rows);
  const std::string sql = fmt::format("CREATE VIRTUAL TABLE temp.{}\n           USING {}({}, ptr=0x{:x});",
                                      sql::quote_ident(name), bind_module_text(module).name, quoted_columns, token);
  sqlite::exec_batch(db, sql.c_str());
}

// Recognises the table by the end of its stored SQL. For token 1 the suffix is "ptr=0x1)", and a
// table over token 0x11 ends in "ptr=0x11)", so the two cannot be confused.
bool bound_table_reads(sqlite3* db, const BindModules& modules, std::string_view name,
                       const engine::BoundRows* rows) {
  const std::uint64_t token = modules.token_of(rows);
  if (token == 0) return false;
  const sqlite::StmtHandle stmt = sqlite::prepare(
      db, "SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?1 AND substr(sql, -length(?2)) = ?2");
  // SQLite keeps the statement's text up to its closing parenthesis.
  const std::string suffix = fmt::format("ptr=0x{:x})", token);
  sqlite::check(db, sqlite3_bind_text64(stmt.get(), 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  sqlite::check(db, sqlite3_bind_text64(stmt.get(), 2, suffix.data(), suffix.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  const int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw sqlite::error(db, rc);
  return rc == SQLITE_ROW;
}

}  // namespace zarn::bind
