#pragma once
// Writes on every route: each route runs the statement on its own copy of
// the graph; their rows and the whole graph afterwards must agree
// ("writes.routes"), the graph-shape counts must equal a recount ("shape"),
// and after `SET x.k = e` the statement's RETURN and the next statement must
// see e ("writes.readback").

#include <functional>
#include <memory>

#include "probe.h"
#include "write_grammar.h"

namespace querycheck {

// The routes a write takes.
const std::vector<Route>& write_routes();

// Runs the write on every route (write_routes() order) and checks it;
// `answers` receives each route's answer.
std::optional<Finding> check_write(Fixture& fixture, const WriteStatement& statement, std::vector<Answer>& answers);

Probe write_probe(const WriteStatement& statement);

// Where one run of a write fails on a value and another answers: whether the
// statement, its conditions tested in another order, run on the failing
// route on a database `fresh` gives, yields the answered rows and leaves the
// answered graph (see only_condition_order_differs).
bool write_order_only_differs(const Query& statement, const Answer& failed, Route failed_route, const Answer& answered,
                              const Answer& answered_graph,
                              const std::function<std::unique_ptr<Database>()>& fresh);

// Whether every route refused the statement (nothing to check).
bool write_refused_everywhere(Fixture& fixture, const WriteStatement& statement, std::string& message);

}  // namespace querycheck
