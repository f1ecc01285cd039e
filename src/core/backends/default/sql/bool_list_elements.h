#pragma once
// Elements of constant boolean lists, each in the form its consumer reads.
// (Stage 3's IR constants take the booleans as they are.)

#include <string>
#include <vector>

#include "types/codec_error.h"
#include "types/expected.h"
#include "types/stored_cell.h"

namespace zarn::sql {

enum class BoolElementForm {
  JsonArrayItem,  // json('true'): a JSON boolean inside json_array, not a string
  StoredValue,    // X'01' / X'00': compared with stored values
  BareText,       // true / false
};

// The element texts in list order.
std::vector<std::string> bool_list_elements_sql(const std::vector<bool>& items, BoolElementForm form);

// The stored cells of the elements (one-byte blobs), for bulk writes; the
// first codec refusal ends the list.
types::Expected<std::vector<types::StoredCell>, types::EncodeError> bool_list_stored_cells(
    const std::vector<bool>& items);

}  // namespace zarn::sql
