/*
 * Stateless helpers over std::filesystem, file streams and the C runtime, with which tests prepare
 * and inspect files. Paths go through FsPath before they reach the file system. Writing reports a
 * file that cannot be opened by throwing, while reading turns it into an empty string.
 */
#include "tests/support/file_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

// The tests' paths are UTF-8, as the layer's are; Windows would read a plain
// string in its ANSI code page.
std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(std::u8string(path.begin(), path.end())); }

}  // namespace

void WriteBytes(const std::string& path, std::string_view bytes) {
  // An ofstream creates the file but not its folders, so missing parents are made first.
  std::filesystem::create_directories(FsPath(path).parent_path());
  std::ofstream f(FsPath(path), std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream f(FsPath(path), std::ios::binary);
  if (!f) return std::string();
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool PathExists(const std::string& path) { return std::filesystem::exists(FsPath(path)); }

void CopyTree(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(FsPath(to));
  std::filesystem::copy(FsPath(from), FsPath(to),
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quoted part closes, an escaped quote
    // follows and a new part opens: it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

// On Windows an empty value removes the variable, so an empty string and nothing act alike there;
// elsewhere an empty string stays set.
void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

std::time_t UtcTime(std::tm utc) {
#ifdef _WIN32
  return ::_mkgmtime(&utc);
#else
  return ::timegm(&utc);
#endif
}

}  // namespace testing_support
