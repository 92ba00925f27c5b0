#include "captured.h"

#include "unique_resource.h"

#include <windows.h>

#include <exception>

namespace tavixcfgw {
namespace {

// Drains one pipe while the command runs, so a long output never fills it.
struct Drain {
    HANDLE pipe;
    std::string bytes;
};

DWORD WINAPI DrainPipe(void* param) {
    auto* drain = static_cast<Drain*>(param);
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(drain->pipe, chunk, sizeof chunk, &n, nullptr) && n > 0)
        drain->bytes.append(chunk, n);
    return 0;
}

// Standard output or error pointed at a pipe for as long as it lives.
class Redirect {
public:
    Redirect(DWORD which, HANDLE to) : which_(which), old_(GetStdHandle(which)) { SetStdHandle(which, to); }
    ~Redirect() { SetStdHandle(which_, old_); }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    DWORD which_;
    HANDLE old_;  // not ours to close
};

}  // namespace

Captured RunCaptured(Command command, const std::vector<std::string>& args) {
    Captured result;
    tavix::UniqueHandle outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(outRead.put(), outWrite.put(), nullptr, 0) ||
        !CreatePipe(errRead.put(), errWrite.put(), nullptr, 0))
        return result;
    Drain out{outRead.get(), {}}, err{errRead.get(), {}};
    tavix::UniqueHandle outThread(CreateThread(nullptr, 0, DrainPipe, &out, 0, nullptr));
    tavix::UniqueHandle errThread(CreateThread(nullptr, 0, DrainPipe, &err, 0, nullptr));
    if (outThread && errThread) {
        const Redirect toOut(STD_OUTPUT_HANDLE, outWrite.get());
        const Redirect toErr(STD_ERROR_HANDLE, errWrite.get());
        try {
            result.status = command(args);
        } catch (const std::exception& e) {
            result.err += e.what();
        }
    }
    // The drains end when the writing ends close.
    outWrite.reset();
    errWrite.reset();
    for (const tavix::UniqueHandle* thread : {&outThread, &errThread})
        if (*thread)
            WaitForSingleObject(thread->get(), INFINITE);
    result.out += out.bytes;
    result.err = err.bytes + result.err;
    return result;
}

}  // namespace tavixcfgw
