#pragma once
// The struct behind zarn_query_params: the handle's reference to its shared
// parameter map (replaced by a private copy before a change while shared).

#include <memory>

#include "core/query_params.h"
#include "zarn.h"

struct zarn_query_params {
  std::shared_ptr<zarn::QueryParams> rep = std::make_shared<zarn::QueryParams>();
};
