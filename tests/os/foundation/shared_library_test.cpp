#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "os/foundation/SharedLibrary.h"
#include "tests/support/TestSupport.h"

// A library loaded by name binds its functions, typed as declared, and they work.
TEST(SharedLibrary, BindsTheFunctionsOfALibraryFoundByItsFileName) {
  os::SharedLibrary library("libm.so.6");
  decltype(&::hypot) hypot = nullptr;
  library.bind(hypot, "hypot");
  ASSERT_TRUE(library.ok()) << library.error();
  ASSERT_NE(hypot, nullptr);
  EXPECT_EQ(hypot(3, 4), 5);
}

// Each way of failing says which file and why, in one line, and leaves the functions null: a library
// that is not there, one that is no library (an empty file the loader finds first), a name it lacks
// (the first one missing is named, later ones do not replace it).
TEST(SharedLibrary, AMissingOrBrokenLibraryOrFunctionIsNamed) {
  struct Case {
    std::string file;
    std::string function;
    std::string error;
  };
  auto dir = testsupport::freshDir("shared-library");
  const auto empty = dir / "libempty.so.1";
  testsupport::writeFile(empty, "");
  const Case cases[] = {
      {"libnot-a-library-here.so.9", "f", "libnot-a-library-here.so.9: cannot open shared object file: No such file or directory"},
      {empty.string(), "f", empty.string() + ": file too short"},
      {"libm.so.6", "no_such_function", "libm.so.6 lacks the function no_such_function"},
  };
  for (const auto& c : cases) {
    os::SharedLibrary library(c.file);
    void (*function)() = reinterpret_cast<void (*)()>(1);
    library.bind(function, c.function.c_str());
    EXPECT_EQ(function, nullptr) << c.file;
    EXPECT_FALSE(library.ok()) << c.file;
    EXPECT_EQ(library.error(), c.error) << c.file;
    decltype(&::cos) cosine = nullptr;
    library.bind(cosine, "also_missing");
    EXPECT_EQ(library.error(), c.error) << "the first problem stays";
  }
}
