// The C guard: every exception becomes a status and a message; nothing
// escapes into the host.

#include "ffi/guard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <variant>

namespace zarn::ffi {
namespace {

struct Outcome {
  int32_t status;
  std::string message;
};

template <class Body>
Outcome run_guarded(Body&& body) {
  char* err = nullptr;
  const int32_t status = guarded(&err, body);
  Outcome out{status, err != nullptr ? err : "<none>"};
  // guarded hands over a C string that the caller releases with std::free, after the copy above.
  std::free(err);
  return out;
}

TEST(Guard, EngineErrorsRenderedArgumentsKeepTheirStatus) {
  EXPECT_EQ(run_guarded([] { throw invalid_query("bad"); }).message, "Invalid query: bad");
  EXPECT_EQ(run_guarded([] { throw invalid_query("bad"); }).status, ZARN_EERR);
  EXPECT_EQ(run_guarded([] { throw message_error("tx already open"); }).message, "Usage error: tx already open");
  const Outcome arg = run_guarded([] { throw argument_error(ZARN_EUTF, "path not utf-8"); });
  EXPECT_EQ(arg.status, ZARN_EUTF);
  EXPECT_EQ(arg.message, "Usage error: path not utf-8");
  // A body that returns normally leaves err null.
  EXPECT_EQ(run_guarded([] { return int32_t{ZARN_OK}; }).message, "<none>");
}

TEST(Guard, ForeignExceptionsAreInternalErrors) {
  struct Case {
    Outcome outcome;
    std::string message;
  };
  // bad_alloc gets a fixed text instead of its what(), while the wording of bad_variant_access
  // depends on the standard library and so is asked for. The thrown int has no what() at all.
  const Case cases[] = {
      {run_guarded([] { throw std::bad_alloc(); }), "Internal error: out of memory"},
      {run_guarded([] { throw std::out_of_range("index 7"); }), "Internal error: index 7"},
      {run_guarded([] { throw std::bad_variant_access(); }),
       "Internal error: " + std::string(std::bad_variant_access().what())},
      {run_guarded([] { throw 42; }), "Internal error: unexpected exception"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.outcome.status, ZARN_EERR);
    EXPECT_EQ(c.outcome.message, c.message);
  }
}

TEST(Guard, MessageHoldingNulArrivesAsError) {
  // The length is given because a plain C string would end at the first NUL, after "RETURN 1". A
  // char* message cannot carry that NUL either, so the whole text is replaced.
  const Outcome out = run_guarded([] { throw parse_error(std::string("RETURN 1\0 + 'x", 15)); });
  EXPECT_EQ(out.status, ZARN_EERR);
  EXPECT_EQ(out.message, "error");
}

}  // namespace
}  // namespace zarn::ffi
