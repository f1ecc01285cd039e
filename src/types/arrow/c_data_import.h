#pragma once
// Arrays handed over through the Arrow C data interface. A schema is only
// read and stays the host's; an array is moved in (the host's structure is
// marked released, as a move requires) and released once, by the library,
// when the last reader lets go or at once when the import fails.

#include <memory>
#include <string>
#include <vector>

#include "types/arrow/arrow_array.h"
#include "types/arrow/c_data_interface.h"

namespace zarn::types::arrow {

// A schema's field: its type, its name and its children.
struct ArrowField {
  ArrowDataType type;
  std::string name;
  std::vector<std::unique_ptr<ArrowField>> children;
};

// Reads the field a schema describes. Throws EngineError (Message) for a
// released or malformed schema (nesting is bounded).
ArrowField import_arrow_field(const ArrowSchema& schema);

// The array's contents, taken over from the host: its release is set to null
// first, whatever follows. Throws EngineError (Message) "Arrow array is
// already released" (nothing taken) or for an array that does not match the
// field or fails validation (released before the throw).
SharedArrowArray import_arrow_array(const ArrowField& field, ArrowArray& array);

}  // namespace zarn::types::arrow
