# Lean build (ZARN_LEAN_BUILD=ON, used by scripts/check): the tree is built once
# and thrown away, so it trades incremental speed for total CPU. Sources are
# compiled in unity batches, which parse the heavy syntax-tree headers and
# instantiate their templates once per batch instead of once per file, and
# debug information is cut to line tables (enough for sanitizer stack traces).
set(CMAKE_UNITY_BUILD ON)
if(NOT CMAKE_UNITY_BUILD_BATCH_SIZE)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()
add_compile_options(-g1)

# Sources defining a file-local name that a source before them in the same
# target also defines; they compile on their own. A unity build that fails
# with a redefinition or an ambiguous call needs the later file added here
# (or its file-local name renamed).
set(ZARN_UNITY_SKIP
  src/core/backends/default/catalog/label_groups.cpp
  src/core/backends/default/schema_sql.cpp
  src/core/backends/default/sql/hashed_alias.cpp
  src/core/engine/ir/function_entries.cpp
  src/core/engine/ir/lower_function_call.cpp
  src/core/engine/segment.cpp
  src/core/query_params.cpp
  src/core/transaction.cpp
  src/ffi/transactions.cpp
  src/ql/analyzer/infix_analysis.cpp
  src/ql/analyzer/pattern_analysis.cpp
  src/ql/analyzer/projection.cpp
  src/ql/analyzer/reading_clause.cpp
  src/ql/lexer/unicode_classes.cpp
  src/ql/parser/compliant/filter_rules.cpp
  src/types/temporal/temporal_arithmetic.cpp
  src/types/temporal/temporal_components.cpp
  src/types/temporal/temporal_parse.cpp
  src/types/value_text.cpp
  src/types/vector_codec.cpp
  tests/host/query_params_test.cpp
  tests/host/transactions_test.cpp
  tests/ql/analyzer/query_analysis_test.cpp
  tests/ql/parser/grammar/expression_grammar_test.cpp
  tests/ql/parser/query/statement_grammar_test.cpp
  tests/types/property_codec_test.cpp
  tests/types/temporal/temporal_truncate_test.cpp
  tests/types/value_text_test.cpp)
list(TRANSFORM ZARN_UNITY_SKIP PREPEND ${PROJECT_SOURCE_DIR}/)

# zarn_unity_skip(): marks the listed sources in every directory that defines
# targets; source properties are per directory, so call it once all are added.
function(zarn_unity_skip)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${children})
    list(APPEND pending ${children})
  endwhile()
  set_source_files_properties(${ZARN_UNITY_SKIP} DIRECTORY ${dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
