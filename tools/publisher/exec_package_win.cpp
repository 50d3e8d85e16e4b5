// Self-extracting packages in the Windows build: Debian builds no libarchive
// for mingw-w64, so this tool neither writes nor reads them; the Linux
// veq-publish does both.
#include "tools/publisher/packages.h"
#include "tools/publisher/publish_error.h"

namespace publisher {
namespace {

constexpr const char* kNoArchives =
    "self-extracting packages (--as exec) need libarchive, which this Windows build of veq-publish does not "
    "have: use --as restore, or the Linux veq-publish";

}  // namespace

Package WriteExecPackage(const std::vector<PackMember>&, const std::string&, const std::string&) {
  throw PublishError(kNoArchives);
}

SfxContents ReadSfxPackage(const std::string&) {
  SfxContents contents;
  contents.problem = std::string("cannot be read here: ") + kNoArchives;
  return contents;
}

}  // namespace publisher
