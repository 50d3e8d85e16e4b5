// The site as a folder that may be uploaded as it is: a new site names only
// files it holds, and a publish writes nothing into it but finished files.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/temp_folder.h"
#include "platform/ui/controls.h"
#include "tests/support/file_helpers.h"
#include "tools/publisher/default_picture.h"
#include "tools/publisher/publish.h"
#include "tools/publisher/site_commands.h"
#include "tools/publisher/verify.h"

namespace {

namespace fs = std::filesystem;
using namespace publisher;
using os::TempFolder;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

TEST(PublisherInit, ShipsThePictureItsVersionInfoNames) {
  TempFolder work;
  const Site site = InitSite(work.path() + "site", "https://127.0.0.1:8443");
  const logic::VersionInfo info = ReadSiteVersionInfo(site);
  ASSERT_EQ(info.promoImageUrl, site.Url("promo/default.png"));
  // Decoded by the launcher's own picture loader, at the panel's size.
  ui::TBitmap picture;
  ASSERT_NO_THROW(picture.LoadFromMemory(ReadBytes(site.Path("promo/default.png"))));
  EXPECT_EQ(picture.width, kDefaultPictureWidth);
  EXPECT_EQ(picture.height, kDefaultPictureHeight);
  EXPECT_EQ(fs::status(site.Path("promo/default.png")).permissions(), fs::perms(0644));
}

// Every name that appears in the watched folders while a release is
// published, in the order the kernel reported them.
class SiteWatch {
 public:
  explicit SiteWatch(const std::vector<std::string>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& folder : folders) {
      fs::create_directories(folder);
      EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0) << folder;
    }
  }
  ~SiteWatch() { ::close(fd_); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0) names.emplace_back(event->name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  int fd_;
};

TEST(PublisherStaging, NothingButFinishedFilesAppearsInTheSite) {
  TempFolder work, v1, v2;
  WriteBytes(v1.path() + "a.txt", "one");
  WriteBytes(v2.path() + "a.txt", "two");
  const Site site = InitSite(work.path() + "site", "https://127.0.0.1:8443");
  SiteWatch watch({site.root, site.Path("api"), site.Path("api/kv"), site.Path("full"), site.Path("updates"),
                   site.Path("promo")});
  PublishFull(site, v1.path(), 10000, {});
  PublishOptions exec;
  exec.form = PackageForm::Exec;
  PublishUpdate(site, v1.path(), v2.path(), 10001, exec);
  SetMaintenance(site, true);
  const std::string picture = work.path() + "banner.png";
  WriteBytes(picture, DefaultPromoPicture());
  PublishPromo(site, picture, "https://news.example/");

  const std::vector<std::string> names = watch.Names();
  EXPECT_NE(std::find(names.begin(), names.end(), "10000"), names.end());  // the watch saw the publish
  for (const std::string& name : names) EXPECT_NE(name.front(), '.') << name;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(site.root))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  // The published folders are served by other users than the publisher.
  EXPECT_EQ(fs::status(site.Path("full/10000")).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(site.Path("updates/10001")).permissions(), fs::perms(0755));
  const VerifyReport report = VerifySite(site);
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();
}

}  // namespace
