// Several programs share NetbarCfg.ini: writers of keys of their own and
// readers of a key that nobody changes and of the writers' keys, all at once
// on one file, in separate processes and in threads of one process. One
// reader process uses the bare profile functions, as programs outside the
// library do: a write replaces the file whole, so they see no gap either.
#include <gtest/gtest.h>

#include "shared_file.h"
#include "test_support.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace tcs_test;
using namespace tcs_config;

namespace {

// The same in threads of this process, through the library linked here.
Outcome RunThreads() {
    WriteStartingFile();
    Outcome outcome;
    const size_t n = sizeof kWriters / sizeof kWriters[0];
    outcome.writers.resize(n);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            outcome.writers[i] = RunWriter(kWriters[i], kWrites, false);
            ++done;
        });
    outcome.readers.push_back(RunReader(false, [&] { return done == static_cast<int>(n); }));
    for (std::thread& t : threads)
        t.join();
    outcome.file = ReadFileText(ConfigPath());
    return outcome;
}

void ExpectNothingLostOrTorn(const Outcome& o) {
    SCOPED_TRACE(o.log + "file:\n" + o.file);
    for (size_t i = 0; i < o.writers.size(); ++i) {
        const WriterKey k = kWriters[i];
        SCOPED_TRACE(Info(k).name);
        EXPECT_EQ(o.writers[i].last, kWrites);
        EXPECT_EQ(o.writers[i].failed, 0);
        EXPECT_EQ(o.writers[i].lost, 0) << "a write read back as something else";
        EXPECT_EQ(ValueInFile(o.file, Info(k).key), ValueText(k, kWrites)) << "the last write is missing";
    }
    for (const ReaderResult& r : o.readers) {
        EXPECT_GT(r.reads, 0);
        EXPECT_EQ(r.defaults, 0) << "reads of an unchanged key found it absent";
        EXPECT_EQ(r.wrong, 0);
        EXPECT_EQ(r.torn, 0) << "a written key vanished or went back";
    }
    EXPECT_EQ(ValueInFile(o.file, "LogServerPort"), "514");
    EXPECT_NE(o.file.find(kOtherSection), std::string::npos) << "a section nobody writes was lost";
}

TEST(SharedFile, ProcessesWritingTheirOwnKeysLoseNothingAndAReaderSeesNoGap) {
    const Outcome o = RunProcesses(false);
    ExpectNothingLostOrTorn(o);
    DeleteFileA(ConfigPath().c_str());
}

TEST(SharedFile, ThreadsWritingTheirOwnKeysLoseNothingAndAReaderSeesNoGap) {
    const Outcome o = RunThreads();
    ExpectNothingLostOrTorn(o);
    DeleteFileA(ConfigPath().c_str());
}

}  // namespace
