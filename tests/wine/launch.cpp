// Starts a Windows program with a command line taken byte for byte from a file,
// as a Windows host would start it, and ends with the program's exit code. Wine
// itself would rebuild the line from argv and quote what holds a blank or a tab.
//   launch [--detached] [--no-handles] LINE-FILE
// --detached starts it with no console (DETACHED_PROCESS); --no-handles gives it
// null standard handles (STARTF_USESTDHANDLES), as a service or a GUI host may.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    DWORD flags = 0;
    bool no_handles = false;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--detached") == 0) flags |= DETACHED_PROCESS;
        if (std::strcmp(argv[i], "--no-handles") == 0) no_handles = true;
    }
    if (i + 1 != argc) {
        std::fprintf(stderr, "usage: launch [--detached] [--no-handles] LINE-FILE\n");
        return 125;
    }
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<char> line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in.good()) {
        std::fprintf(stderr, "launch: cannot read %s\n", argv[i]);
        return 125;
    }
    line.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (no_handles) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nullptr;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, !no_handles, flags, nullptr,
                        nullptr, &startup, &process)) {
        std::fprintf(stderr, "launch: CreateProcessA failed with error %lu\n", GetLastError());
        return 125;
    }
    DWORD code = 125;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code)) {
        std::fprintf(stderr, "launch: lost the program, error %lu\n", GetLastError());
        code = 125;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
