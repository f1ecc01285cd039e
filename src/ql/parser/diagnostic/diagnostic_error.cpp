/*
 * Moves the findings of one part behind those of another, or drops both when either has no
 * diagnosis.
 */
#include "ql/parser/diagnostic/diagnostic_error.h"

#include <iterator>

namespace zarn::ql::parser::diagnostic {

void merge_diagnosis(Diagnosis& a, Diagnosis b) {
  if (!a) return;
  if (!b) {
    a.reset();
    return;
  }
  a->insert(a->end(), std::make_move_iterator(b->begin()), std::make_move_iterator(b->end()));
}

}  // namespace zarn::ql::parser::diagnostic
