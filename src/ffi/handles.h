#pragma once
// The structs behind the opaque C handles: each wraps the core object.

#include <memory>

#include "core/database.h"
#include "zarn.h"

struct zarn_db {
  zarn::Database rep;
};
