/*
 * Gives the process a console for its standard streams, and passes the wide command line through
 * the same UTF-16 to UTF-8 conversion that other callers can use.
 */
#include "utils.h"

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>
#include <windows.h>

void attachDebugConsole()
{
    // Fails when the process already has a console; the streams then stay as they are.
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    // The engine shares the C runtime with the program, so these streams are its streams too.
    std::ios::sync_with_stdio();
}

std::vector<std::string> entryArguments()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i)
        result.push_back(toUtf8(arguments[i]));
    // The array and its strings are one block, so one call frees both, after the loop has copied
    // the texts.
    LocalFree(arguments);
    return result;
}

std::string toUtf8(const wchar_t *utf16)
{
    if (!utf16)
        return {};
    const int length = static_cast<int>(wcsnlen(utf16, UNICODE_STRING_MAX_CHARS));
    // Without a buffer this only measures. The explicit length leaves the terminator out: "é" is
    // one UTF-16 unit and gives size 2. Length 0 makes the call fail, which yields "".
    const int size = WideCharToMultiByte(
        CP_UTF8, WC_ERR_INVALID_CHARS, utf16, length, nullptr, 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(
            CP_UTF8, WC_ERR_INVALID_CHARS, utf16, length, utf8.data(), size, nullptr, nullptr)
        == 0)
        return {};
    return utf8;
}
