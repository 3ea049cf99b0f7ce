// main() of the test programs that read the shared test data. A program whose
// data is missing exits with kSkipExitCode, which CTest reports as skipped;
// any failure still fails the program, whatever else skipped.
#include <gtest/gtest.h>

#include "tests/support/testdata.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && zudarodi::test::testdataWasMissing()) return zudarodi::test::kSkipExitCode;
  return status;
}
