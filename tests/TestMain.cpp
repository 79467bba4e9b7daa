// The test program's entry: every test starts from the process state of a fresh start, whatever
// the tests before it left in statics (see Platform::ProcessState).
#include <gtest/gtest.h>

#include "Platform/core/ProcessState.h"

namespace {

class ResetProcessState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& /*info*/) override { Platform::ProcessState::ResetAll(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetProcessState);
    return RUN_ALL_TESTS();
}
