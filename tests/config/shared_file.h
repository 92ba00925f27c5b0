// Writers of keys of their own and readers, as processes of their own
// (config_child.exe beside this program), all at once on the one
// NetbarCfg.ini beside this program: what the concurrency test checks and
// what the benchmark of the bare profile functions reports.
#pragma once

#include "config_workers.h"
#include "test_support.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tcs_config {

constexpr int kWrites = 150;  // per writer
constexpr WriterKey kWriters[] = {WriterKey::ActiveTime, WriterKey::FailedTime, WriterKey::ProberPort,
                                  WriterKey::LogAddr};
// A key in a section that the library never writes.
constexpr char kOtherSection[] = "[Other]\r\nKeep=yes\r\n";

inline std::string ConfigPath() { return tcs_test::JoinPath(tcs_test::ThisProgramDirectory(), "NetbarCfg.ini"); }

inline void WriteStartingFile() {
    DeleteFileA(ConfigPath().c_str());
    tcs_test::WriteFileText(ConfigPath(), std::string("[Network]\r\nLogServerPort=514\r\n") + kOtherSection);
}

struct Outcome {
    std::vector<WriterResult> writers;
    std::vector<ReaderResult> readers;
    std::string file;
    std::string log;  // what the children printed, for failure messages
};

inline bool Parse(const std::string& output, const char* format, int* a, int* b, int* c) {
    return std::sscanf(output.c_str(), format, a, b, c) == 3;
}

inline bool ParseReader(const std::string& output, ReaderResult* r) {
    return std::sscanf(output.c_str(), "reads=%d defaults=%d wrong=%d torn=%d", &r->reads, &r->defaults, &r->wrong,
                       &r->torn) == 4;
}

// All writers and the readers as processes of their own, started together;
// with raw, every one of them on the bare profile functions.
// Each child reports into a file: children started at once through pipes
// would inherit each other's pipe ends and keep them open.
inline Outcome RunProcesses(bool raw) {
    WriteStartingFile();
    const std::string tag = "tcs-config-" + std::to_string(GetCurrentProcessId());
    tavix::UniqueHandle ready(CreateSemaphoreA(nullptr, 0, 64, ("Local\\" + tag + "-ready").c_str()));
    tavix::UniqueHandle go(CreateEventA(nullptr, TRUE, FALSE, ("Local\\" + tag + "-go").c_str()));
    tavix::UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, ("Local\\" + tag + "-stop").c_str()));
    const std::string dir = tcs_test::ThisProgramDirectory();
    const std::string child = tcs_test::JoinPath(dir, "config_child.exe");
    const size_t n = sizeof kWriters / sizeof kWriters[0];
    auto report = [&](size_t i) { return tcs_test::JoinPath(dir, "report-" + std::to_string(i) + ".txt"); };

    // The writers, then a reader through the library and one through the
    // bare profile functions.
    const size_t readers = 2;
    std::vector<std::unique_ptr<tcs_test::ChildProcess>> children;
    for (size_t i = 0; i < n + readers; ++i) {
        DeleteFileA(report(i).c_str());
        std::vector<std::string> args = {"--report", report(i)};
        if (i < n)
            args.insert(args.end(), {"writer", Info(kWriters[i]).name, std::to_string(kWrites), tag});
        else
            args.insert(args.end(), {"reader", tag});
        if (raw || i == n + 1)
            args.push_back("raw");
        children.push_back(std::make_unique<tcs_test::ChildProcess>(child, args));
    }
    Outcome outcome;
    for (size_t i = 0; i < children.size(); ++i)
        if (!children[i]->started() || WaitForSingleObject(ready.get(), 60000) != WAIT_OBJECT_0)
            outcome.log += "child " + std::to_string(i) + " did not report ready\n";
    SetEvent(go.get());
    for (size_t i = 0; i < n; ++i)
        children[i]->Wait();
    SetEvent(stop.get());
    for (size_t i = n; i < children.size(); ++i)
        children[i]->Wait();

    for (size_t i = 0; i < children.size(); ++i) {
        const std::string text = tcs_test::ReadFileText(report(i));
        DeleteFileA(report(i).c_str());
        outcome.log += (i < n ? Info(kWriters[i]).name : i == n ? "reader" : "bare reader") + std::string(": ") + text;
        if (i < n) {
            WriterResult w;
            if (!Parse(text, "last=%d failed=%d lost=%d", &w.last, &w.failed, &w.lost))
                w.last = -1;
            outcome.writers.push_back(w);
        } else {
            ReaderResult r;
            if (!ParseReader(text, &r))
                r.reads = -1;
            outcome.readers.push_back(r);
        }
    }
    outcome.file = tcs_test::ReadFileText(ConfigPath());
    return outcome;
}

// The value of key in the file's text, as "key=value" lines show it.
inline std::string ValueInFile(const std::string& file, const char* key) {
    const std::string prefix = std::string(key) + "=";
    std::istringstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    }
    return "<absent>";
}

}  // namespace tcs_config
