#pragma once

// run_program for Windows: CreateProcessW with the child's standard output and error on pipes.

// Lean, so that windows.h brings no winsock.h in before the test server's winsock2.h.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace testsite {
namespace windows {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

inline std::wstring wide(const std::string &text) {
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        throw std::runtime_error("not UTF-8: " + text);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        result.data(), size);
    return result;
}

// One argument as the C runtime's command-line parser splits it back: backslashes are literal
// except before a quote, where each is doubled and the quote escaped.
inline std::wstring quoted_argument(const std::wstring &argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            result.append(backslashes * 2 + 1, L'\\');
        else
            result.append(backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, L'\\');
    result += L'"';
    return result;
}

inline bool names_setting(const wchar_t *entry, const wchar_t *prefix) {
    return _wcsnicmp(entry, prefix, std::wcslen(prefix)) == 0;
}

// The parent's environment without KELMORA_SITE, SSL_CERT_FILE and KELMORA_PROFILE, then
// `settings`, as the double-NUL-terminated block that CreateProcessW takes.
inline std::wstring environment_block(const std::vector<std::string> &settings) {
    const std::unique_ptr<wchar_t, BOOL(WINAPI *)(LPWCH)> parent(GetEnvironmentStringsW(),
                                                                 FreeEnvironmentStringsW);
    if (!parent)
        throw std::runtime_error("cannot read the environment");
    std::wstring block;
    for (const wchar_t *entry = parent.get(); *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (!names_setting(entry, L"KELMORA_SITE=") && !names_setting(entry, L"SSL_CERT_FILE=") &&
            !names_setting(entry, L"KELMORA_PROFILE="))
            block.append(entry).push_back(L'\0');
    }
    for (const std::string &setting : settings)
        block.append(wide(setting)).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// Everything written to `pipe` until every writer has closed it.
inline void read_all(HANDLE pipe, std::string &into) {
    char buffer[16 * 1024];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        into.append(buffer, got);
}

struct Pipe {
    Handle read;
    Handle write; // inherited by the child
};

inline Pipe make_pipe() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0))
        throw std::runtime_error("cannot make a pipe");
    Pipe pipe{Handle(read), Handle(write)};
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

} // namespace windows

// Runs `program` with `args`, the settings ("NAME=value") replacing the test's own KELMORA_SITE,
// SSL_CERT_FILE and KELMORA_PROFILE, and waits for it to end; past `limit`, if one is given, it
// is killed.
inline Outcome run_program(const std::string &program, const std::vector<std::string> &args,
                           const std::vector<std::string> &settings,
                           std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    using namespace windows;
    const std::wstring application = wide(program);
    std::wstring command_line = quoted_argument(application);
    for (const std::string &arg : args)
        command_line.append(L" ").append(quoted_argument(wide(arg)));
    std::wstring environment = environment_block(settings);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr));
    if (input.get() == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open NUL");
    Pipe out = make_pipe();
    Pipe err = make_pipe();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = out.write.get();
    startup.hStdError = err.write.get();
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr,
                        &startup, &started))
        throw std::runtime_error("cannot start " + program + " (error " +
                                 std::to_string(GetLastError()) + ")");
    const Handle process(started.hProcess);
    CloseHandle(started.hThread);
    // The child holds its own copies; ours would keep the readers from seeing the end.
    out.write.reset();
    err.write.reset();

    Outcome outcome;
    // Both pipes are drained at once, so that a child filling one is not stuck on it.
    std::thread out_reader([&] { read_all(out.read.get(), outcome.out); });
    std::thread err_reader([&] { read_all(err.read.get(), outcome.err); });
    const DWORD wait = limit ? static_cast<DWORD>(limit->count()) : INFINITE;
    if (WaitForSingleObject(process.get(), wait) == WAIT_TIMEOUT) {
        TerminateProcess(process.get(), 1);
        outcome.killed = true;
        WaitForSingleObject(process.get(), INFINITE);
    }
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    if (!outcome.killed && GetExitCodeProcess(process.get(), &code))
        outcome.status = static_cast<int>(code);
    return outcome;
}

} // namespace testsite
