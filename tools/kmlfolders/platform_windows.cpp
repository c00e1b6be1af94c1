/*
 * Supplies the tool's Windows input and output: UTF-8 arguments, file reading and raw bytes to
 * standard output. Text stays UTF-8 in std::string and becomes a wide path only when a file is
 * opened. prepareProcess must run before writeStandardOutput, or the C runtime would turn each LF
 * into CR LF. writeStandardOutput throws on failure, while writeRaw bypasses the C runtime and
 * gives up silently.
 */
#include "platform.hpp"

#include <quill/dom/error.hpp>
#include <quill/dom/markup.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <string>
#include <system_error>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

namespace kmlfolders {

namespace {

std::string toUtf8(const wchar_t* text, int length) {
    if (length == 0)
        return {};
    // With no output buffer this call only measures: "é" gives 2. The explicit length keeps a
    // terminator out of the count.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace

void prepareProcess() noexcept {
    // The listing stream writes CR LF itself; the descriptor must pass bytes through unchanged.
    ::_setmode(1, _O_BINARY);
}

// The narrow argv can lose characters outside the ANSI code page, so the wide command line is
// split again.
std::vector<std::string> arguments(int, char**) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    if (!wide)
        return out;
    for (int i = 1; i < count; ++i)
        out.push_back(toUtf8(wide[i], static_cast<int>(std::wcslen(wide[i]))));
    ::LocalFree(wide);
    return out;
}

quill::dom::OwnedBytes readFile(const std::string& path, std::size_t largest) {
    // A std::string makes a path in the ANSI code page; the argument is UTF-8.
    const std::u8string_view utf8(reinterpret_cast<const char8_t*>(path.data()), path.size());
    return readWithin(std::filesystem::path(utf8), path, largest);
}

void writeStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        // _write returns an int, so the cap keeps counts representable; 3 GiB takes at least three
        // rounds.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int n = ::_write(1, bytes.data(), chunk);
        if (n < 0)
            throw quill::dom::FileError(" (" + std::string(std::strerror(errno)) + ")");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void writeRaw(std::string_view bytes) noexcept {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty() && out != INVALID_HANDLE_VALUE && out != nullptr) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        // Stopping on zero bytes written prevents an endless loop.
        if (!::WriteFile(out, bytes.data(), chunk, &written, nullptr) || written == 0)
            return;
        bytes.remove_prefix(written);
    }
}

} // namespace kmlfolders
