#pragma once
// Host transactions ("transactions"): a write and then a read run inside a
// transaction that commits answer and write as the two run on their own; a
// write undone by rolling back to a savepoint is invisible to the read after
// it; and a transaction rolled back leaves the graph as it was. The write is
// the query the probe is applied to.

#include <optional>

#include "probe.h"
#include "random_source.h"

namespace querycheck {

std::optional<Probe> transaction_probe(RandomSource& random);

}  // namespace querycheck
