// zarn_graph_bench: loads a seeded graph through Zarn and by hand-written
// SQL, checks that both answer the queries alike, then times them
// side by side on the same file, alternating call by call.
//
// The timed calls read every cell into its native type on both sides, as a
// host does, and build no strings.
//
//   zarn_graph_bench [--persons N] [--seed S] [--rounds R] [--scan-runs R]
//                    [--batch B] [--zarn-knows K] [--db PATH] [--check-only]
//                    [--query Qn|Wn] [--zarn-cache-kib K] [--writes C]
//
// The writes (W1-W3) run after the reads, C calls a side each (10,000 by
// default; 200 with --check-only, which checks their stored rows too).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph_generator.h"
#include "sql_runner.h"
#include "sql_writer.h"
#include "workload.h"
#include "write_workload.h"
#include "zarn_runner.h"

namespace zarn_bench {
namespace {

struct Options {
  std::uint32_t persons = 100000;
  std::uint64_t seed = 42;
  std::size_t rounds = 5;     // passes over the start persons (point queries)
  std::size_t scan_runs = 30; // runs of each scan query
  // Rows per UNWIND statement of the load.
  std::size_t batch = 10000;
  // Relationships created through Zarn (all by default); the rest are written
  // by hand-written INSERTs so that the queries see the whole graph.
  std::size_t zarn_knows = SIZE_MAX;
  std::string db = "graph_bench.db";
  bool check_only = false;
  std::string only;  // times this query alone (for profiling)
  std::size_t zarn_cache_kib = 0;  // a page cache for the Zarn load other than the default
  std::size_t writes = 10000;      // calls per side of each write
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--persons") options.persons = static_cast<std::uint32_t>(std::stoul(value()));
    else if (arg == "--seed") options.seed = std::stoull(value());
    else if (arg == "--rounds") options.rounds = std::stoul(value());
    else if (arg == "--scan-runs") options.scan_runs = std::stoul(value());
    else if (arg == "--batch") options.batch = std::max<std::size_t>(1, std::stoul(value()));
    else if (arg == "--zarn-knows") options.zarn_knows = std::stoul(value());
    else if (arg == "--db") options.db = value();
    else if (arg == "--check-only") options.check_only = true;
    else if (arg == "--query") options.only = value();
    else if (arg == "--zarn-cache-kib") options.zarn_cache_kib = std::stoul(value());
    else if (arg == "--writes") options.writes = std::stoul(value());
    else throw std::runtime_error("unknown option " + arg);
  }
  return options;
}

void remove_database(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
}

// The file of a database Zarn created, with nothing in it yet.
void create_empty_database(const std::string& path) {
  remove_database(path);
  ZarnRunner created(path);
}

Rows sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::string rows_text(const Rows& rows) {
  std::string text;
  for (std::size_t r = 0; r < rows.size() && r < 5; ++r) {
    text += "[";
    for (const auto& cell : rows[r]) text += cell + ",";
    text += "]";
  }
  if (rows.size() > 5) text += "... (" + std::to_string(rows.size()) + " rows)";
  return text;
}

// The start ids a query runs with: every start person for a point query,
// none for a scan.
std::vector<std::optional<std::int64_t>> query_ids(const Query& query, const Graph& graph) {
  std::vector<std::optional<std::int64_t>> ids;
  if (!query.point) return {std::nullopt};
  for (std::uint32_t position : graph.starts) ids.emplace_back(graph.persons[position].id);
  return ids;
}

// Compares both sides' answers for every query and start person; prints
// each difference. True when all agree.
bool check_answers(ZarnRunner& zarn, SqlRunner& sql, const Graph& graph) {
  bool agree = true;
  for (std::size_t q = 0; q < kQueries.size(); ++q) {
    const Query& query = kQueries[q];
    std::size_t rows = 0;
    for (const auto& id : query_ids(query, graph)) {
      Rows from_zarn = zarn.run(query.cypher, id);
      Rows from_sql = sql.run(q, id);
      if (!query.ordered) from_zarn = sorted(std::move(from_zarn)), from_sql = sorted(std::move(from_sql));
      rows += from_sql.size();
      if (from_zarn == from_sql) continue;
      agree = false;
      std::printf("MISMATCH %s id=%s\n  zarn: %s\n  sql:  %s\n", query.name,
                  id ? std::to_string(*id).c_str() : "-", rows_text(from_zarn).c_str(), rows_text(from_sql).c_str());
    }
    std::printf("answers %s: %s (%zu rows)\n", query.name, agree ? "agree" : "DIFFER", rows);
  }
  return agree;
}

// A point query must seek: no SQLite plan row of its SQL scans a table.
bool check_point_plans(ZarnRunner& zarn, const Graph& graph) {
  if (graph.starts.empty()) return true;
  bool seeks = true;
  const std::string id = std::to_string(graph.persons[graph.starts.front()].id);
  for (const Query& query : kQueries) {
    if (!query.point) continue;
    std::string cypher = query.cypher;
    cypher.replace(cypher.find("$id"), 3, id);
    std::vector<std::string> scans;
    for (const std::string& detail : zarn.plan_details(cypher))
      if (detail.rfind("SCAN ", 0) == 0 && detail != "SCAN CONSTANT ROW") scans.push_back(detail);
    std::printf("plan %s: %s\n", query.name, scans.empty() ? "index seeks only" : "SCANS");
    for (const std::string& scan : scans) std::printf("  %s\n", scan.c_str());
    seeks = seeks && scans.empty();
  }
  return seeks;
}

struct Latencies {
  std::vector<double> zarn_us;
  std::vector<double> sql_us;
  // A point query run again at once with the same $id: the pages it reads
  // are warm.
  std::vector<double> zarn_again_us;
};

template <typename Call>
double time_us(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The timed calls read every cell as a host does (see CellSink); answers
// were compared beforehand.
Latencies time_query(ZarnRunner& zarn, SqlRunner& sql, std::size_t q, const Graph& graph, const Options& options) {
  const Query& query = kQueries[q];
  const auto ids = query_ids(query, graph);
  const std::size_t passes = query.point ? options.rounds : options.scan_runs;
  Latencies out;
  CellSink zarn_sink;
  CellSink sql_sink;
  for (const auto& id : ids) zarn.read(query.cypher, id, zarn_sink), sql.read(q, id, sql_sink);  // warm-up
  for (std::size_t pass = 0; pass < passes; ++pass) {
    for (const auto& id : ids) {
      out.zarn_us.push_back(time_us([&] { zarn.read(query.cypher, id, zarn_sink); }));
      if (query.point) out.zarn_again_us.push_back(time_us([&] { zarn.read(query.cypher, id, zarn_sink); }));
      out.sql_us.push_back(time_us([&] { sql.read(q, id, sql_sink); }));
    }
  }
  if (zarn_sink.rows + zarn_sink.mix == 0 || sql_sink.rows + sql_sink.mix == 0) std::printf("(%s: no rows)\n", query.name);
  return out;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

// Rates of both sides; Zarn's may come from a sample of the rows.
void print_rate(const char* what, std::size_t zarn_rows, double zarn_s, std::size_t sql_rows, double sql_s) {
  const double zarn_rate = static_cast<double>(zarn_rows) / zarn_s;
  const double sql_rate = static_cast<double>(sql_rows) / sql_s;
  std::printf("%-26s %12.1f %12.1f %10.2f", what, zarn_rate, sql_rate, zarn_rate / sql_rate);
  if (zarn_rows != sql_rows) std::printf("   (zarn: %zu of %zu)", zarn_rows, sql_rows);
  std::printf("\n");
}

// Runs every write with `calls` calls a side and checks what both stored.
bool check_writes(ZarnRunner& zarn, const std::string& db, const Graph& graph, std::size_t calls) {
  SqlWriter sql(db);
  bool agree = true;
  for (std::size_t w = 0; w < kWrites.size(); ++w) {
    const bool stored = run_write(w, zarn, sql, graph, calls).agree;
    std::printf("stored %s: %s (%zu calls a side)\n", kWrites[w].name, stored ? "agree" : "DIFFER", calls);
    agree = agree && stored;
  }
  return agree;
}

// Times the writes after the reads (they change the graph the reads see);
// false when a side stored what it should not.
bool time_writes(ZarnRunner& zarn, const Graph& graph, const Options& options) {
  if (options.writes == 0) return true;
  SqlWriter sql(options.db);
  bool agree = true;
  for (std::size_t w = 0; w < kWrites.size(); ++w) {
    if (!options.only.empty() && options.only != kWrites[w].name) continue;
    const WriteRun run = run_write(w, zarn, sql, graph, options.writes);
    agree = agree && run.agree;
    const double zarn_median = percentile(run.zarn_us, 0.5);
    const double sql_median = percentile(run.sql_us, 0.5);
    std::printf("%-4s %12.1f %12.1f %12.1f %12.1f %8.2f%s\n", kWrites[w].name, zarn_median,
                percentile(run.zarn_us, 0.9), sql_median, percentile(run.sql_us, 0.9), zarn_median / sql_median,
                run.agree ? "" : "   (stored rows DIFFER)");
  }
  return agree;
}

int run(const Options& options) {
  const Graph graph = generate_graph(options.persons, options.seed);
  std::printf("graph: %zu persons, %zu KNOWS, %zu start persons (seed %llu)\n", graph.persons.size(),
              graph.knows.size(), graph.starts.size(), static_cast<unsigned long long>(options.seed));

  const std::string by_hand_db = options.db + ".by-hand";
  create_empty_database(by_hand_db);
  const LoadSeconds by_hand = load_by_hand(graph, by_hand_db);
  remove_database(by_hand_db);

  remove_database(options.db);
  const std::size_t zarn_knows = std::min(options.zarn_knows, graph.knows.size());
  LoadSeconds loaded;
  {
    ZarnRunner loader(options.db);
    if (options.zarn_cache_kib != 0)
      loader.run_text(("PRAGMA cache_size = -" + std::to_string(options.zarn_cache_kib)).c_str());
    loaded = loader.load(graph, zarn_knows, options.batch);
  }
  insert_knows_by_hand(graph, options.db, zarn_knows);
  std::printf("\n%-26s %12s %12s %10s\n", "load (per second)", "zarn", "hand SQL", "zarn/SQL");
  print_rate("persons (nodes)", graph.persons.size(), loaded.nodes, graph.persons.size(), by_hand.nodes);
  print_rate("KNOWS (relationships)", zarn_knows, loaded.relationships, graph.knows.size(), by_hand.relationships);
  std::printf("\n");
  std::fflush(stdout);

  ZarnRunner zarn(options.db);
  zarn.run_text("ANALYZE");
  SqlRunner sql(options.db);

  const bool agree = check_answers(zarn, sql, graph);
  const bool seeks = check_point_plans(zarn, graph);
  if (!agree) return 1;
  if (options.check_only) return seeks && check_writes(zarn, options.db, graph, std::min<std::size_t>(options.writes, 200)) ? 0 : 1;

  std::printf("\n%-4s %12s %12s %12s %12s %8s %14s\n", "", "zarn med us", "zarn p90 us", "sql med us",
              "sql p90 us", "ratio", "zarn again us");
  for (std::size_t q = 0; q < kQueries.size(); ++q) {
    if (!options.only.empty() && options.only != kQueries[q].name) continue;
    const Latencies l = time_query(zarn, sql, q, graph, options);
    const double zarn_median = percentile(l.zarn_us, 0.5);
    const double sql_median = percentile(l.sql_us, 0.5);
    std::printf("%-4s %12.1f %12.1f %12.1f %12.1f %8.2f", kQueries[q].name, zarn_median,
                percentile(l.zarn_us, 0.9), sql_median, percentile(l.sql_us, 0.9), zarn_median / sql_median);
    if (!l.zarn_again_us.empty()) std::printf(" %14.1f", percentile(l.zarn_again_us, 0.5));
    std::printf("\n");
  }
  return seeks && time_writes(zarn, graph, options) ? 0 : 1;
}

}  // namespace
}  // namespace zarn_bench

int main(int argc, char** argv) {
  try {
    return zarn_bench::run(zarn_bench::parse_options(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarn_graph_bench: %s\n", e.what());
    return 2;
  }
}
