// A child for the Windows process tests: writes the arguments after the
// first, as the C run time parsed them, to the file the first names (UTF-8,
// one a line), and ends with status 7.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  FILE* out = ::_wfopen(argv[1], L"wb");
  if (out == nullptr) return 3;
  for (int i = 2; i < argc; ++i) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), n, nullptr, nullptr);
    std::fprintf(out, "%s\n", utf8.c_str());
  }
  std::fclose(out);
  return 7;
}
