// Each run of a test program starts from an empty store of its own: the
// folder that TAVIX_ENVIRONMENT_DIR names for this program is emptied before
// the first test opens it. A source of the store tests' programs (a global
// test environment registers itself, so it cannot come from a library).
#include <gtest/gtest.h>

#include "test_support.h"

#include <windows.h>

#include <string>

namespace {

class FreshStore : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string dir = tcs_test::EnvironmentVariable("TAVIX_ENVIRONMENT_DIR");
        if (dir.empty())
            return;
        for (const std::string& name : tcs_test::FilesIn(dir))
            DeleteFileA(tcs_test::JoinPath(dir, name).c_str());
    }
};

::testing::Environment* const kFreshStore = ::testing::AddGlobalTestEnvironment(new FreshStore);

}  // namespace
