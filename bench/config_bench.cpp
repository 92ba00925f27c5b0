// Figures for NetbarCfg.ini: what GetLogServerPort and SetLastActiveTime
// cost per call beside the bare profile call on the same file in the same
// run, with the ratio; what the first read after a write costs, when the
// memory copy is read anew; and what a whole-or-nothing write adds to the
// bare writer (the writers' lock, the copy, the flushes, the rename). It prints
// figures and nothing else: it never fails on speed.
//
// Run it from its own folder, which is the library's host directory, e.g.
//   build/wine-run.sh build/bench_config/bench_config.exe

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TavixConfigSet.h"
#include "bench_support.h"

namespace {

// Time per call in microseconds, the median over rounds. The library call
// and its bare counterpart alternate round by round, and the ratio is the
// median of the ratios of neighbouring rounds: a machine shared with other
// work slows both sides of a pair alike.
struct Pair {
    double library;
    double bare;
    double ratio;
    double libraryBest;  // the least disturbed rounds
    double bareBest;
};

template <typename L, typename B>
Pair PerCallUs(L library, B bare, int calls, int rounds = 31) {
    const bench::Rounds t = bench::Alternate(library, calls, bare, calls, rounds);
    const std::vector<double>& l = t.first;
    const std::vector<double>& b = t.second;
    std::vector<double> ratio;
    for (size_t r = 0; r < l.size(); ++r)
        ratio.push_back(l[r] / b[r]);
    return {bench::Median(l), bench::Median(b), bench::Median(ratio), *std::min_element(l.begin(), l.end()),
            *std::min_element(b.begin(), b.end())};
}

// One call alone, over as many rounds.
template <typename F>
double PerCallUs(F f, int calls) {
    return bench::MedianUs(f, calls, 31);
}

using tavix::UniqueHandle;

}  // namespace

int main() {
    const std::string dir = bench::OwnFolder();
    const std::string file = dir + "\\NetbarCfg.ini";
    const char* path = file.c_str();
    DeleteFileA(path);
    WritePrivateProfileStringA("Network", "LogServerPort", "514", path);
    WritePrivateProfileStringA("HANDSHAKE", "LastActiveTime", "0", path);
    printf("NetbarCfg.ini benchmark (file %s)\n", path);
    if (tavixconfig::GetLogServerPort() != 514 || tavixconfig::SetLastActiveTime(1) != 0) {
        printf("the library does not use this file: is TavixConfigSet.dll beside the program?\n");
        return 1;
    }

    volatile int sink = 0;
    const Pair read = PerCallUs([&](int) { sink = tavixconfig::GetLogServerPort(); },
                                [&](int) { sink = GetPrivateProfileIntA("Network", "LogServerPort", 0, path); }, 200);
    char text[32];
    const Pair write = PerCallUs([&](int i) { sink = tavixconfig::SetLastActiveTime(i); },
                                 [&](int i) {
                                     snprintf(text, sizeof text, "%d", i);
                                     sink = WritePrivateProfileStringA("HANDSHAKE", "LastActiveTime", text, path);
                                 },
                                 40);

    // The first read after another program changed the file: the memory
    // copy is read anew. Each sample: a bare write, then one timed read.
    std::vector<double> firstLibrary, firstBare;
    for (int i = 0; i < 60; ++i) {
        snprintf(text, sizeof text, "%d", i);
        WritePrivateProfileStringA("HANDSHAKE", "LastActiveTime", text, path);
        double t0 = bench::Now();
        sink = tavixconfig::GetLogServerPort();
        firstLibrary.push_back((bench::Now() - t0) * 1e6);
        WritePrivateProfileStringA("HANDSHAKE", "LastActiveTime", text, path);
        t0 = bench::Now();
        sink = GetPrivateProfileIntA("Network", "LogServerPort", 0, path);
        firstBare.push_back((bench::Now() - t0) * 1e6);
    }
    // The same after a write through the library in this process.
    std::vector<double> afterOwn;
    for (int i = 0; i < 30; ++i) {
        tavixconfig::SetLastActiveTime(i);
        const double t0 = bench::Now();
        sink = tavixconfig::GetLogServerPort();
        afterOwn.push_back((bench::Now() - t0) * 1e6);
    }
    Sleep(200);  // the file old enough again for the copy to be trusted

    // The floor of a getter answered from memory: the look at the file's
    // size and times that every call makes.
    const double attributes = PerCallUs(
        [&](int) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            sink = GetFileAttributesExA(path, GetFileExInfoStandard, &data);
        },
        500);

    // What a write adds to the bare writer, step by step on the same folder.
    const std::string lockPath = dir + "\\NetbarCfg.lck";
    const std::string copyPath = dir + "\\NetbarCf0.tmp";
    const double lock = PerCallUs(
        [&](int) {
            const UniqueHandle f(CreateFileA(lockPath.c_str(), FILE_WRITE_DATA | READ_CONTROL | SYNCHRONIZE, 7, nullptr,
                                             OPEN_ALWAYS, 0, nullptr));
            OVERLAPPED at = {};
            if (LockFileEx(f.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
                UnlockFileEx(f.get(), 0, 1, 0, &at);
        },
        200);
    // The library copies by hand: CopyFileA under Wine also asks the volume
    // for its serial number.
    auto copyByHand = [&] {
        char bytes[4096];
        DWORD got = 0, put = 0;
        const UniqueHandle from(CreateFileA(path, GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr));
        const UniqueHandle to(CreateFileA(copyPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ReadFile(from.get(), bytes, sizeof bytes, &got, nullptr);
        WriteFile(to.get(), bytes, got, &put, nullptr);
    };
    const double copy = PerCallUs([&](int) { copyByHand(); }, 100);
    const double copyFile = PerCallUs([&](int) { CopyFileA(path, copyPath.c_str(), FALSE); }, 100);
    const double flush = PerCallUs(
        [&](int) {
            const UniqueHandle f(CreateFileA(copyPath.c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr));
            FlushFileBuffers(f.get());
        },
        40);
    const double copyAndRename = PerCallUs(
        [&](int) {
            copyByHand();
            MoveFileExA(copyPath.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        },
        100);
    const double folderFlush = PerCallUs(
        [&](int) {
            const UniqueHandle f(CreateFileA(dir.c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            FlushFileBuffers(f.get());
        },
        40);
    DeleteFileA(copyPath.c_str());

    printf("  GetLogServerPort                                %10.2f us/call\n", read.library);
    printf("  GetPrivateProfileIntA, same file and key        %10.2f us/call\n", read.bare);
    printf("  ratio (median of paired rounds)                 %10.2f x\n", read.ratio);
    printf("  best rounds: %.2f us beside %.2f us, ratio %.2f x\n", read.libraryBest, read.bareBest,
           read.libraryBest / read.bareBest);
    printf("    of which GetFileAttributesExA on the file     %10.2f us/call\n", attributes);
    printf("  first GetLogServerPort after another's write    %10.2f us/call\n", bench::Median(firstLibrary));
    printf("  first GetPrivateProfileIntA after it            %10.2f us/call\n", bench::Median(firstBare));
    printf("  first GetLogServerPort after its own write      %10.2f us/call\n", bench::Median(afterOwn));
    printf("  SetLastActiveTime (whole file, durable)         %10.2f us/call\n", write.library);
    printf("  WritePrivateProfileStringA, same file and key   %10.2f us/call\n", write.bare);
    printf("  ratio (median of paired rounds)                 %10.2f x\n", write.ratio);
    printf("  best rounds: %.2f us beside %.2f us, ratio %.2f x\n", write.libraryBest, write.bareBest,
           write.libraryBest / write.bareBest);
    printf("  what a write adds to the bare writer:\n");
    printf("         writers' lock: open, lock, unlock, close %10.2f us\n", lock);
    printf("         copy of the file, by hand                %10.2f us\n", copy);
    printf("           (CopyFileA instead                     %10.2f us)\n", copyFile);
    printf("         copy to the disk (FlushFileBuffers)      %10.2f us\n", flush);
    printf("         copy, then rename into place             %10.2f us\n", copyAndRename);
    printf("         folder to the disk (FlushFileBuffers)    %10.2f us\n", folderFlush);
    printf("  goal: getter ratio <= 0.05: %s\n", read.ratio <= 0.05 ? "met" : "NOT met");
    DeleteFileA(path);
    return 0;
}
