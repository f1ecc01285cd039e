#pragma once
// Operands that a generated form names more than once. Many forms test an
// operand before using it (NULL checks, type tests, the arms of a CASE), so
// pasting the operand's SQL at every use would multiply the text with each
// level of nesting. The scalar writer hands a form placeholders for its
// complex operands instead; an operand the finished form names once is put
// in place, one it names more often is evaluated once in a one-row derived
// table and read from its column. The text stays linear in the expression.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::sql {

// Stands for operand `index` of the form that frame `frame` writes (one
// frame per scalar expression being written) until bind_operands replaces
// it. It holds a byte that UTF-8 never contains, so no text taken from a
// query can look like it.
std::string operand_placeholder(std::size_t frame, std::size_t index);

// Whether the SQL may be written at each use as it is: a short literal, a
// parameter or a column name.
bool operand_is_repeatable(std::string_view sql);

// The form with the placeholders of `frame` replaced.
// When some operand is named more than once, the result is "(SELECT form
// FROM (SELECT op AS v0, ...) AS alias)" with those operands read as
// alias.v0, ...; the derived table sees the same outer columns as the form,
// so the operands mean what they meant.
std::string bind_operands(std::string_view form, const std::vector<std::string>& operands, std::size_t frame,
                          std::string_view alias);

}  // namespace zarn::sql
