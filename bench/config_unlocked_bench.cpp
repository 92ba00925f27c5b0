// What goes wrong when programs share NetbarCfg.ini through the bare profile
// functions alone, without the library's writers' lock and whole-file
// writes: writers of keys of their own and readers of a key that nobody
// changes, all as processes of their own on one file (config_child.exe
// beside this program, as in the configuration tests). It prints what was
// lost and checks nothing.
//
// Run it from its own folder, which is the library's host directory, e.g.
//   build/wine-run.sh build/bench/config_unlocked/bench_config_unlocked.exe
#include "shared_file.h"

#include <windows.h>

#include <cstdio>

using namespace tcs_config;

int main() {
    std::printf("NetbarCfg.ini shared through the bare profile functions (file %s)\n", ConfigPath().c_str());
    const Outcome o = RunProcesses(true);
    for (size_t i = 0; i < o.writers.size(); ++i)
        std::printf("%-10s lost %d of %d, last in file %s\n", Info(kWriters[i]).name, o.writers[i].lost, kWrites,
                    ValueInFile(o.file, Info(kWriters[i]).key).c_str());
    for (const ReaderResult& r : o.readers)
        std::printf("reader: %d of %d reads found the key absent, %d torn\n", r.defaults, r.reads, r.torn);
    std::printf("section [Other] %s\n", o.file.find(kOtherSection) != std::string::npos ? "kept" : "lost");
    DeleteFileA(ConfigPath().c_str());
    return 0;
}
