#pragma once
#include <string>
#include <string_view>

namespace testing_support {

// A fresh folder under $TMPDIR, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }  // with a trailing '/'

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);  // empty when missing
bool PathExists(const std::string& path);
void CopyTree(const std::string& from, const std::string& to);
// `text` as one word for the shell, in single quotes.
std::string ShellQuote(const std::string& text);

}  // namespace testing_support
