// The fault matrix. The fast rows: every fault the emulator can inject on both flash pages and
// both images of the receiver group, every data write of the main firmware image, the open
// failures, the version query's, a second utility and an emulator killed mid-transfer. Built
// with QX_E2E_SLOW_ROWS, the slow ones: the real 30 s and 300 s time-outs, each met once.
#include <string>
#include <vector>

#include "tests/e2e/matrix_fixture.h"

namespace qx::test::e2e {
namespace {

TEST_P(FaultMatrixTest, FailsWithoutProgrammingAndRetriesFromThePage) {
    RunRow();
}

std::vector<FaultRow> Rows() {
#ifdef QX_E2E_SLOW_ROWS
    return SlowRows();
#else
    return FastRows();
#endif
}

std::string RowName(const ::testing::TestParamInfo<FaultRow>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultMatrixTest, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
}  // namespace qx::test::e2e
