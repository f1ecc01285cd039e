# C++ readers and builders for the Arrow format schemas in
# src/types/arrow/format/, generated at build time by Debian's flatc so they
# always match the installed flatbuffers headers (scripts/deps.sh installs
# both). Sources include them as "types/arrow/format/<Name>_generated.h".
find_program(ZARN_FLATC flatc REQUIRED)
# The headers are found on the default path; fail early when they are missing.
find_path(ZARN_FLATBUFFERS_INCLUDE flatbuffers/flatbuffers.h REQUIRED)

set(ZARN_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(arrow_format_src ${PROJECT_SOURCE_DIR}/src/types/arrow/format)
set(arrow_format_out ${ZARN_GENERATED_DIR}/types/arrow/format)
set(arrow_format_schemas ${arrow_format_src}/Schema.fbs ${arrow_format_src}/Message.fbs ${arrow_format_src}/File.fbs)
set(arrow_format_headers ${arrow_format_out}/Schema_generated.h ${arrow_format_out}/Message_generated.h
                         ${arrow_format_out}/File_generated.h)
add_custom_command(
  OUTPUT ${arrow_format_headers}
  COMMAND ${ZARN_FLATC} --cpp --scoped-enums --no-warnings -o ${arrow_format_out} -I ${arrow_format_src}
          ${arrow_format_schemas}
  DEPENDS ${arrow_format_schemas}
  COMMENT "Generating the Arrow format headers"
  VERBATIM)
add_custom_target(zarn_arrow_format DEPENDS ${arrow_format_headers})

# zarn_use_arrow_format(TARGET): TARGET's sources may include the generated headers.
function(zarn_use_arrow_format target)
  add_dependencies(${target} zarn_arrow_format)
  target_include_directories(${target} SYSTEM PRIVATE ${ZARN_GENERATED_DIR})
endfunction()
