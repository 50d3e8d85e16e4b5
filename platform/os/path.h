#pragma once
// The two kinds of path the launcher handles. Lists, restore records, the
// settings and the launcher's own texts name files in the ANSI code page,
// with '\' or '/' between folders (AnsiPath); the file system names them in
// UTF-8 with '/' (NativePath). Each is made only on purpose, and ToNative is
// the one way from the first to the second, so a path is never converted
// twice and never reaches the file system unconverted: the compiler refuses
// a path of the wrong kind, and a plain string is neither.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

class AnsiPath {
 public:
  AnsiPath() = default;
  explicit AnsiPath(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }

  // `tail`, ANSI as well, appended as it is.
  friend AnsiPath operator+(const AnsiPath& path, std::string_view tail) {
    return AnsiPath(path.text_ + std::string(tail));
  }
  friend bool operator==(const AnsiPath&, const AnsiPath&) = default;

 private:
  std::string text_;
};

class NativePath {
 public:
  NativePath() = default;
  // A name the file system gave or that is already in its form (the
  // program's own folder, realpath, a folder listing, a temporary file).
  explicit NativePath(std::string name) : name_(std::move(name)) {}

  const std::string& str() const { return name_; }
  const char* c_str() const { return name_.c_str(); }
  bool empty() const { return name_.empty(); }
  std::filesystem::path fs() const { return std::filesystem::path(name_); }

  // `tail`, in the file system's form as well, appended as it is.
  friend NativePath operator+(const NativePath& path, std::string_view tail) {
    return NativePath(path.name_ + std::string(tail));
  }
  friend auto operator<=>(const NativePath&, const NativePath&) = default;

 private:
  std::string name_;
};

// '\' -> '/' character by character of the ANSI code page (the second byte
// of a two-byte character is left alone); the result is still ANSI.
std::string MapPath(std::string_view path);

// The name the file system receives for `path`: MapPath, then ANSI -> UTF-8.
// Empty when the code page's converter cannot be set up.
NativePath ToNative(const AnsiPath& path);

// The names between the '/' of a path in the file system's form, without
// the empty ones and ".": "a//./b/" gives "a", "b".
std::vector<std::string_view> PathComponents(std::string_view path);

}  // namespace os
