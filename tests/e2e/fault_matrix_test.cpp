// The fault matrix. The fast rows: every fault the emulator can inject on both flash pages and
// both images of the receiver group, every data write of the main firmware image, the open
// failures, the version query's, a second utility and an emulator killed mid-transfer. Built
// with QX_E2E_SLOW_ROWS, the slow ones: the real 30 s and 300 s time-outs, each met once.
#include "tests/e2e/matrix_fixture.h"

namespace e2e_test {
namespace {

TEST_P(FaultMatrixTest, FailsWithoutProgrammingAndRetriesFromThePage) {
    RunRow();
}

#ifdef QX_E2E_SLOW_ROWS
INSTANTIATE_TEST_SUITE_P(Slow, FaultMatrixTest, ::testing::ValuesIn(SlowRows()),
#else
INSTANTIATE_TEST_SUITE_P(Fast, FaultMatrixTest, ::testing::ValuesIn(FastRows()),
#endif
                         [](const ::testing::TestParamInfo<FaultRow>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace e2e_test
