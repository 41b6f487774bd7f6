// Reads what Windows sees of the program, for the tests under Wine:
//   df_windows_probe version <program>   the version resource's strings, one "Name=value" a line
//   df_windows_probe manifest <program>  the embedded application manifest
//   df_windows_probe window              the program's window found by class and title
// Exit code 0 when it could read what was asked, 1 otherwise.

#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Reads the version resource into a block of its own; the pointers VerQueryValueW hands out point
// into that block, so it must outlive their use. A size of 0 means there is no version information
// to read.
int printVersion(const wchar_t *program)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
    if (size == 0)
        return 1;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(program, 0, size, block.data()))
        return 1;

    // The layout of one entry in the translation list. Only the first entry is used, and the
    // length check makes sure that it is there.
    struct Translation
    {
        WORD language;
        WORD codePage;
    };
    Translation *translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(),
                        L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void **>(&translations),
                        &length)
        || length < sizeof(Translation))
        return 1;
    std::printf("Translation=%04x%04x\n", translations->language, translations->codePage);

    const wchar_t *names[]
        = { L"CompanyName",      L"FileDescription", L"FileVersion",   L"InternalName",
            L"OriginalFilename", L"ProductName",     L"ProductVersion" };
    for (const wchar_t *name : names) {
        wchar_t path[128];
        // Strings are filed under language and code page as eight hexadecimal digits: 0x0409 and
        // 0x04B0 lead to "\StringFileInfo\040904b0\FileVersion".
        swprintf(path,
                 128,
                 L"\\StringFileInfo\\%04x%04x\\%ls",
                 translations->language,
                 translations->codePage,
                 name);
        wchar_t *value = nullptr;
        UINT chars = 0;
        // A missing string is reported in the output and does not change the exit code.
        if (VerQueryValueW(block.data(), path, reinterpret_cast<void **>(&value), &chars) && value)
            std::printf("%ls=%ls\n", name, value);
        else
            std::printf("%ls is missing\n", name);
    }
    return 0;
}

int printManifest(const wchar_t *program)
{
    // Mapped as data only: none of the program's code runs and its imports are not loaded.
    const HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return 1;
    int status = 1;
    // A program's own manifest has the resource id 1.
    if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
        const DWORD size = SizeofResource(module, found);
        if (const HGLOBAL loaded = LoadResource(module, found)) {
            // The resource has no terminating zero, so its size decides how much is written. The
            // bytes lie in the mapped module and must be written before FreeLibrary.
            std::fwrite(LockResource(loaded), 1, size, stdout);
            std::printf("\n");
            status = 0;
        }
    }
    FreeLibrary(module);
    return status;
}

int printWindow()
{
    // The title must equal kTitle in main.cpp, as both class and title have to match.
    const HWND window = FindWindowW(L"RUNNER_WIN32_WINDOW", L"Dovel Fennet");
    if (!window) {
        std::printf("window none\n");
        return 1;
    }
    RECT client {};
    GetClientRect(window, &client);
    std::printf("window visible=%d client=%ldx%ld\n",
                IsWindowVisible(window) ? 1 : 0,
                client.right,
                client.bottom);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    // Stays 2 when the mode is unknown or its program argument is missing, which sets wrong usage
    // apart from the 1 of a failed read.
    int status = 2;
    if (mode == L"version" && argc > 2)
        status = printVersion(argv[2]);
    else if (mode == L"manifest" && argc > 2)
        status = printManifest(argv[2]);
    else if (mode == L"window")
        status = printWindow();
    else
        std::fprintf(stderr, "usage: df_windows_probe version|manifest <program> | window\n");
    std::fflush(stdout);
    return status;
}
