#pragma once
// A text of several statements ("statements.text"): a write and then a read
// sent as one text give the read's rows and leave the graph that the two
// sent one after the other give and leave. The text's statements are
// checked first and each is planned when its turn comes, so the read sees
// what the write did. A text that fails its check runs nothing; otherwise a
// failing read keeps the write, as the two sent apart do.

#include <optional>

#include "probe.h"
#include "random_source.h"
#include "write_grammar.h"

namespace querycheck {

std::optional<Probe> text_sequence_probe(RandomSource& random, const WriteStatement& write);

}  // namespace querycheck
