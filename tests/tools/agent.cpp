/*
 * Builds one test's agent folder and runs its programs there: the constructor empties and refills
 * the folder, and Run starts a program from it with the store folder passed in the environment.
 */
#include "agent.h"

#include "test_support.h"

namespace tcs_tools_test {

Agent::Agent(const std::string& name) {
    dir_ = tcs_test::JoinPath(tcs_test::ThisProgramDirectory(), "agents\\" + name);
    storeDir_ = dir_ + "\\store";
    // Removing first leaves nothing from an earlier run; the store folder is not made here.
    tcs_test::RemoveTree(dir_);
    tcs_test::CopyBesideMe({"tavixcfg.exe", "TavixConfigSet.dll", "environment.dll", "tcs_probe.exe"}, dir_);
}

template <typename Args>
ToolRun Agent::Run(const std::string& program, const Args& args) const {
    tcs_test::ProcessOptions options;
    options.workingDirectory = dir_;
    options.separateErrors = true;
    // Read at each run, so SetStoreDir affects only later runs.
    options.environment = {{"TAVIX_ENVIRONMENT_DIR", storeDir_}};
    const tcs_test::ProcessResult result = tcs_test::RunProcess(dir_ + "\\" + program, args, options);
    ToolRun run;
    // A run that did not finish keeps 0xFFFFFFFF.
    if (result.finished)
        run.exitCode = result.exitCode;
    run.out = result.output;
    run.err = result.errors;
    return run;
}

ToolRun Agent::Tool(const std::vector<std::string>& args) const { return Run("tavixcfg.exe", args); }

ToolRun Agent::ToolWide(const std::vector<std::wstring>& args) const { return Run("tavixcfg.exe", args); }

ToolRun Agent::Probe(const std::vector<std::string>& commands) const { return Run("tcs_probe.exe", commands); }

}  // namespace tcs_tools_test
