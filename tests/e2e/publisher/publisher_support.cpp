/*
 * Runs veq-publish and other commands through the shell, builds and reads game folders, and
 * installs a published site into a folder without a launcher. InstallFromSite reads the site's
 * version info and passes each list that is due to InstallList, which copies downloads, deletes
 * files and runs packages; RunRestore unpacks the restore form. The launcher's own parsers, path
 * checks, checksums and writers do the work, so a site they reject fails the test. Names in the
 * lists are ANSI while folders carry the file system's names, so Native and AnsiFolder convert
 * between the two. The helpers report through gtest, and a fatal failure ends just the helper it
 * occurs in, so callers that must stop have to ask HasFatalFailure.
 */
#include "tests/e2e/publisher/publisher_support.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "launcher/logic/manifests/file_checks.h"
#include "launcher/logic/manifests/file_list.h"
#include "launcher/logic/manifests/safe_path.h"
#include "launcher/logic/manifests/version_info.h"
#include "launcher/logic/install/restore_records.h"
#include "launcher/logic/install/safe_write.h"
#include "platform/os/codepage.h"
#include "platform/os/path.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"

namespace publisher_test {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::ShellQuote;
using testing_support::WriteBytes;

// A name of the lists (ANSI, '\\' or '/') as the file system names it.
std::string Native(const std::string& ansi) {
  const os::NativePath native = os::ToNative(os::AnsiPath(ansi));
  EXPECT_FALSE(native.empty()) << ansi;
  return native.str();
}

// The launcher folder `dir` (the file system's name) as the launcher names it.
os::AnsiPath AnsiFolder(const std::string& dir) {
  const std::optional<std::string> ansi = os::Utf8ToAnsi(dir);
  EXPECT_TRUE(ansi) << dir;
  return os::AnsiPath(ansi.value_or(std::string()));
}

std::string SiteFile(const std::string& site, const std::string& baseUrl, const std::string& url) {
  EXPECT_EQ(url.rfind(baseUrl + "/", 0), 0u) << url;
  return site + url.substr(baseUrl.size() + 1);
}

// Replays a restore command file: each command either makes a folder or copies a byte range of a
// part file to its target. The part files must already lie in `dir`, where InstallList has put
// them.
void RunRestore(const std::string& dir, const std::string& commandFile) {
  const std::string image = ReadBytes(dir + commandFile);
  const logic::RestoreParseResult parsed =
      logic::ParseRestoreFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
  ASSERT_TRUE(parsed.file) << parsed.reason;
  for (const logic::STRUCT_ZUHE_COMMAND& command : parsed.file->commands) {
    const std::string target = command.subFolder + command.name;
    // Checked before anything is created, so a command whose path leads out of the launcher folder
    // writes nothing.
    ASSERT_TRUE(logic::IsInsideLauncherFolder(os::NativePath(dir), target)) << target;
    if (command.kind == logic::kRestoreFolderKind) {
      fs::create_directories(dir + Native(target));
      continue;
    }
    // The launcher's own writer, which also decides the run bit.
    const os::AnsiPath part =
        AnsiFolder(dir) + logic::RestorePartFileName(parsed.file->head.partBaseName, command.partIndex);
    // The range must end within the part file: offset 100 with size 50 needs at least 150 bytes.
    ASSERT_LE(command.offset + command.size, static_cast<int64_t>(fs::file_size(os::ToNative(part).fs()))) << target;
    const logic::SafeWriteOutcome written = logic::CopyRangeToFile(
        part, static_cast<int32_t>(command.offset), static_cast<int32_t>(command.size), AnsiFolder(dir) + target);
    ASSERT_TRUE(written.ok()) << target << ": " << written.detail;
    // Reads the file back from disk and compares size and checksum. A mismatch is not fatal, so
    // the remaining commands still run and report.
    EXPECT_TRUE(logic::FileMatches(os::NativePath(dir + Native(target)), static_cast<int32_t>(command.size), command.checksum))
        << target;
  }
}

// Carries out one file list in its own order. An entry whose name starts with ':' is a command and
// its url field holds the argument, a path in the launcher folder; any other entry is a download
// with a URL, a size and a checksum.
void InstallList(const std::string& site, const std::string& baseUrl, const std::string& dir,
                 const std::string& listUrl, const std::string& listName) {
  fs::copy_file(SiteFile(site, baseUrl, listUrl), dir + listName, fs::copy_options::overwrite_existing);
  std::vector<logic::FileListFields> entries;
  int32_t count = 0;
  ASSERT_EQ(logic::ReadFileListFile(os::NativePath(dir + listName), entries, count), logic::FileListResult::Ok) << listUrl;
  for (const logic::FileListFields& entry : entries) {
    const std::string& word = entry.fileName;
    if (word.empty() || word[0] != ':') {
      ASSERT_TRUE(logic::IsInsideLauncherFolder(os::NativePath(dir), word)) << word;
      fs::copy_file(SiteFile(site, baseUrl, entry.url), dir + Native(word), fs::copy_options::overwrite_existing);
      // Checked right after the copy, so a damaged download stops the list before a later command
      // can use it.
      ASSERT_TRUE(logic::FileMatches(os::NativePath(dir + Native(word)), std::stoi(entry.size), entry.checksum)) << word;
    } else if (strcasecmp(word.c_str(), ":Delete") == 0) {
      ASSERT_TRUE(logic::IsInsideLauncherFolder(os::NativePath(dir), entry.url)) << entry.url;
      // Removing a file that does not exist is not an error for fs::remove, so a delete entry may
      // name one the player lacks.
      fs::remove(dir + Native(entry.url));
    } else if (strcasecmp(word.c_str(), ":Restore") == 0) {
      RunRestore(dir, entry.url);
      break;  // ends the walk
    } else if (strcasecmp(word.c_str(), ":Exec") == 0) {
      // A marker left from before would hide a package that did not start, so it goes first; its
      // presence afterwards proves that this run made it.
      fs::remove(dir + "0.txt");
      // The package unpacks into the current directory, hence the cd. The switches are 7-Zip's: -y
      // answers yes to prompts, without which the run could wait for input, and -aoa overwrites
      // existing files.
      const RunResult run = RunShell("cd " + ShellQuote(dir) + " && ./" + ShellQuote(Native(entry.url)) + " -y -aoa");
      ASSERT_EQ(run.status, 0) << run.output;
      ASSERT_TRUE(fs::exists(dir + "0.txt")) << "the package made no start marker";
      fs::remove(dir + "0.txt");
      break;
    }
  }
  fs::remove(dir + listName);
  // The downloads are deleted in a second pass because :Restore and :Exec read them during the
  // first. The break above leaves just the first loop, so this pass still sees the whole list.
  for (const logic::FileListFields& entry : entries) {
    if (!entry.fileName.empty() && entry.fileName[0] != ':') fs::remove(dir + Native(entry.fileName));
  }
}

}  // namespace

namespace {

// libcurl's write callback: the data has no terminating zero, and returning anything but the
// number of bytes received makes libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

Answer Fetch(const std::string& url, const std::string& authority, bool head, const char* range) {
  Answer answer;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, authority.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
  if (range) curl_easy_setopt(curl, CURLOPT_RANGE, range);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  // An HTTP error such as 404 still counts as a completed transfer and sets its status. A failed
  // connection or certificate check leaves the status at 0.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_cleanup(curl);
  return answer;
}

RunResult RunShell(const std::string& command) {
  RunResult result;
  // The redirection belongs to the last command of the line: in "cd dir && ./package" it is the
  // package whose error output is captured.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A shell ended by a signal has no exit status, so it gives -1, the same value as when popen
  // fails.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

RunResult Publish(const std::vector<std::string>& args) {
  std::string command = ShellQuote(VEQ_PUBLISH_EXE);
  for (const std::string& arg : args) command.append(" ").append(ShellQuote(arg));
  return RunShell(command);
}

std::string Bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // The generator below would stay at zero forever if it started there. The added 1 gives seed 0 a
  // usable start, and equal seeds yield equal bytes in each run.
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// Creates the folders a path needs and overwrites files of the same name. Other files already
// below `root` stay.
void WriteTree(const std::string& root, const std::map<std::string, std::string>& files) {
  for (const auto& [path, bytes] : files) {
    fs::create_directories(fs::path(root + path).parent_path());
    WriteBytes(root + path, bytes);
  }
}

// Folders do not appear in the result, so an empty one goes unnoticed. Keys use '/' and have no
// leading slash, the form WriteTree takes.
std::map<std::string, std::string> ReadTree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = ReadBytes(entry.path());
  }
  return files;
}

std::set<std::string> Differences(const std::map<std::string, std::string>& a,
                                  const std::map<std::string, std::string>& b) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : a) {
    const auto other = b.find(name);
    if (other == b.end() || other->second != bytes) names.insert(name);
  }
  for (const auto& [name, bytes] : b) {
    // The first loop finds changed files and those missing from `b`; this one adds the files that
    // `a` lacks.
    if (!a.contains(name)) names.insert(name);
  }
  return names;
}

std::map<std::string, std::string> InstalledGameFiles(const std::string& dir,
                                                      const std::map<std::string, std::string>& launcherFiles,
                                                      const std::map<std::string, std::string>& replaced) {
  std::map<std::string, std::string> files = ReadTree(dir);
  for (const auto& [name, bytes] : launcherFiles) {
    const auto newer = replaced.find(name);
    // files[name] adds an empty entry for a missing file, so its absence shows as a difference
    // unless empty contents were expected. EXPECT_TRUE reports the name without printing the
    // bytes.
    EXPECT_TRUE(files[name] == (newer == replaced.end() ? bytes : newer->second)) << name << " differs";
    files.erase(name);
  }
  // What the launcher writes for itself as it runs.
  for (const char* own :
       {"Version.txt", "VEQ_VersionInfo.txt", "ServerList.txt", "ip.txt", "VEQ_Launcher.CFG", "ComboError.log"}) {
    files.erase(own);
  }
  return files;
}

PublishedSiteTest::PublishedSiteTest() {
  // nginx reads the site at each request, so its port can name the site's
  // addresses before anything is published.
  // The site is a folder of its own: veq-publish keeps its operator folder
  // beside it.
  fs::create_directories(Site());
  // The service starts before init because its origin, with the port, is the base URL written into
  // the site.
  service_ = std::make_unique<testing_support::NginxService>(Site());
  Run({"init", Site(), "--base-url", service_->Origin()});
}

std::string PublishedSiteTest::Release(size_t index, const std::map<std::string, std::string>& files) {
  const std::string dir = releases_.path() + std::to_string(index) + "/";
  WriteTree(dir, files);
  return dir;
}

void PublishedSiteTest::Run(const std::vector<std::string>& args) {
  const RunResult r = Publish(args);
  // Ends this function alone on failure; the calling test goes on with its next line, marked as
  // failed.
  ASSERT_EQ(r.status, 0) << r.output;
}

void PublishedSiteTest::InstallLauncher(const std::string& dir) const {
  testing_support::InstallLauncherInto(dir);
  // The order of the three lines matters: version info, server list, then the key-value address,
  // which ends in "k=" so that a key can be appended.
  WriteBytes(dir + "api_url.txt", service_->Url("/api/get-version-info-prod") + "\r\n" +
                                      service_->Url("/api/get-server-list-prod") + "\r\n" +
                                      service_->Url("/api/get-kv?k=") + "\r\n");
}

std::vector<int32_t> InstallFromSite(const std::string& site, const std::string& baseUrl,
                                     const std::string& launcherDir) {
  std::vector<int32_t> installed;
  const std::optional<logic::VersionInfo> info =
      logic::ReadVersionInfoFile(os::NativePath(site + "api/get-version-info-prod"));
  EXPECT_TRUE(info);
  if (!info) return installed;
  int32_t version = logic::ReadVersionFile(AnsiFolder(launcherDir) + "Version.txt");
  if (version <= 0) {
    InstallList(site, baseUrl, launcherDir, info->fullFileListUrl, "fileList_full.txt");
    version = info->fullVersion;
    logic::WriteVersionFile(AnsiFolder(launcherDir) + "Version.txt", version);
    installed.push_back(version);
  }
  for (const logic::STRUCT_VERSION_DATA& record : info->versionList) {
    // InstallList's assertions return just from InstallList, so the loop has to look for a failure
    // itself before it applies the next update on top of a broken one.
    if (::testing::Test::HasFatalFailure()) break;
    // `version` moves forward with each installation. A player at 10001 skips the 10001 record and
    // takes 10100 and 10101; a record listed after a higher one would be skipped.
    if (record.version <= version) continue;
    InstallList(site, baseUrl, launcherDir, record.fileListUrl, "fileList.txt");
    version = record.version;
    logic::WriteVersionFile(AnsiFolder(launcherDir) + "Version.txt", version);
    installed.push_back(version);
  }
  return installed;
}

}  // namespace publisher_test
