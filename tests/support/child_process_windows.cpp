// Child processes on Windows, which has no fork: run_in_child starts this test
// program again on the current test alone, and the child runs one body.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they rely on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace torvane::testing {
namespace {

// Set for a child: which call of run_in_child in its test runs the body, and
// the temporary folder it is to use, which the parent removes afterwards.
constexpr const wchar_t* call_variable = L"TORVANE_CHILD_CALL";
constexpr const wchar_t* temp_variable = L"TORVANE_CHILD_TEMP";
// A child that ends without reaching its body.
constexpr int not_reached = 125;

struct ChildState {
    int call = 0;     // 0 in the parent
    int output = -1;  // the pipe to the parent, kept aside for the body
    bool body_started = false;
};

void exit_if_not_reached();

// Everything before the body, the test framework's report included, goes to
// NUL: the parent sees only what the body writes.
ChildState start_child() {
    ChildState state;
    const wchar_t* call = _wgetenv(call_variable);
    const wchar_t* temp = _wgetenv(temp_variable);
    if (call == nullptr || temp == nullptr) {
        return state;
    }
    state.call = static_cast<int>(std::wcstol(call, nullptr, 10));
    const std::wstring folder = temp;
    _wputenv_s(L"TMP", folder.c_str());
    _wputenv_s(L"TEMP", folder.c_str());
    state.output = _dup(1);
    const int nul = _open("NUL", _O_WRONLY);
    _dup2(nul, 1);
    _close(nul);
    std::atexit(exit_if_not_reached);
    return state;
}

ChildState child = start_child();

void exit_if_not_reached() {
    if (!child.body_started) {
        std::_Exit(not_reached);
    }
}

// One argument as the C runtime of the program started splits it again.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// An inheritable handle on a file made afresh for a child's standard stream;
// without a path, `fallback`.
HANDLE stream_file(const std::string& path, HANDLE fallback) {
    if (path.empty()) {
        return fallback;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(fs_path(path).wstring().c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the command line in `dir` (null: this folder) with its standard output
// on a pipe, or in the setup's files, and collects it. Status 127 when the
// program does not start.
ChildResult spawn(std::wstring command_line, const wchar_t* dir, const ProgramSetup& setup = {}) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, &inheritable, 0) == 0) {
        return {127, {}};
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const HANDLE output = stream_file(setup.output, write_end);
    const HANDLE errors = stream_file(setup.errors, GetStdHandle(STD_ERROR_HANDLE));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = errors;
    PROCESS_INFORMATION process{};
    std::fflush(nullptr);
    const BOOL started = output != INVALID_HANDLE_VALUE && errors != INVALID_HANDLE_VALUE &&
                         CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, dir, &startup, &process) != 0;
    for (const HANDLE own : {output, errors}) {
        if (own != write_end && own != GetStdHandle(STD_ERROR_HANDLE) &&
            own != INVALID_HANDLE_VALUE) {
            CloseHandle(own);
        }
    }
    CloseHandle(write_end);
    ChildResult result{127, {}};
    if (started) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
            result.output.append(chunk, got);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    return result;
}

std::string current_test() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test == nullptr ? std::string()
                           : std::string(test->test_suite_name()) + "." + test->name();
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body) {
    static std::string counted_test;
    static int calls = 0;
    const std::string test = current_test();
    if (test != counted_test) {
        counted_test = test;
        calls = 0;
    }
    ++calls;
    if (child.call != 0) {
        if (calls != child.call) {
            return {-1, {}};
        }
        std::fflush(stdout);
        _dup2(child.output, 1);
        child.body_started = true;
        body();
        std::fflush(stdout);
        std::_Exit(0);
    }

    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const TempDir temp(false);
    SetEnvironmentVariableW(call_variable, std::to_wstring(calls).c_str());
    SetEnvironmentVariableW(temp_variable, fs_path(temp.path()).wstring().c_str());
    ChildResult result = spawn(quoted(std::wstring(self, length)) + L" " +
                                   quoted(fs_path("--gtest_filter=" + test).wstring()),
                               nullptr);
    SetEnvironmentVariableW(call_variable, nullptr);
    SetEnvironmentVariableW(temp_variable, nullptr);
    return result;
}

// A process starts with nothing run before the program: `before_exec` needs a
// fork, so a setup with one starts nothing (status 127).
ChildResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::string& dir, const ProgramSetup& setup) {
    if (setup.before_exec) {
        return {127, {}};
    }
    std::wstring command_line = quoted(fs_path(program).wstring());
    for (const std::string& arg : args) {
        command_line += L" " + quoted(fs_path(arg).wstring());
    }
    return spawn(command_line, fs_path(dir).wstring().c_str(), setup);
}

std::string console_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

}  // namespace torvane::testing
