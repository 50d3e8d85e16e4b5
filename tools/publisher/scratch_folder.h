#pragma once
// A folder made for one run (mkdtemp) and removed with everything in it
// when the run ends, whether it succeeded or not.
#include <string>

namespace publisher {

class ScratchFolder {
 public:
  // `prefix` is the path up to the random part ("/srv/site/.staging-").
  explicit ScratchFolder(const std::string& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }  // with a trailing '/'

 private:
  std::string path_;
};

}  // namespace publisher
