#pragma once
// A folder for one run: made with a name no other run has (mkdtemp) and
// removed with everything in it when the object goes, whether the run
// succeeded or not. The publisher stages its output in one; the tests and
// benchmarks work in them.
#include <string>

namespace os {

class TempFolder {
 public:
  // In the temporary folder ($TMPDIR, else /tmp).
  TempFolder();
  // `prefix` is the path up to the unique part ("/srv/site/.staging-").
  // Both throw std::system_error when the folder cannot be made.
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }  // with a trailing '/'

 private:
  std::string path_;
};

}  // namespace os
