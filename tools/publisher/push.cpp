#include "tools/publisher/push.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/publisher/publish_error.h"

extern char** environ;

namespace publisher {
namespace {

// rclone's filters: the first that matches a path decides.
std::vector<std::string> Filters(std::initializer_list<const char*> rules) {
  std::vector<std::string> arguments = {"--filter", "- .*", "--filter", "- .*/**"};
  for (const char* rule : rules) {
    arguments.push_back("--filter");
    arguments.push_back(rule);
  }
  return arguments;
}

PushStep Step(std::string what, const char* verb, const Site& site, const std::string& dest,
              std::vector<std::string> extra) {
  PushStep step{std::move(what), {verb, site.root, dest}};
  step.arguments.insert(step.arguments.end(), extra.begin(), extra.end());
  return step;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (failed != 0) throw PublishError("cannot run " + program + ": " + std::strerror(failed) +
                                      " (./run setup installs rclone)");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw PublishError("lost " + program + ": " + std::strerror(errno));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::vector<PushStep> PushSteps(const Site& site, const std::string& dest) {
  std::vector<std::string> contents = Filters({"- /api/**", "- fileList*"});
  // A release's files are never replaced: a host that holds other bytes
  // under a published path stops the push before anything names them.
  contents.push_back("--immutable");
  return {
      Step("release contents", "copy", site, dest, contents),
      Step("file lists and answers", "copy", site, dest,
           Filters({"- /api/get-version-info*", "+ fileList*", "+ /api/**", "- **"})),
      Step("test version info", "copy", site, dest, Filters({"+ /api/get-version-info", "+ /api/get-version-info.*", "- **"})),
      Step("version info", "copy", site, dest, Filters({"+ /api/get-version-info-prod", "- **"})),
      Step("version info signature", "copy", site, dest, Filters({"+ /api/get-version-info-prod.*", "- **"})),
      Step("removal of what no release needs", "sync", site, dest, Filters({})),
  };
}

void PushSite(const Site& site, const std::string& dest, const std::string& rclone) {
  bool live = false;
  for (const PushStep& step : PushSteps(site, dest)) {
    std::printf("push: %s\n", step.what.c_str());
    std::fflush(stdout);
    const int status = RunProgram(rclone, step.arguments);
    if (status != 0)
      throw PublishError("rclone failed (exit status " + std::to_string(status) + ") uploading the " + step.what +
                         (live ? "; the new version info is live, push again to delete the rest"
                               : "; players still see the previous version info, push again"));
    if (step.what == "version info") live = true;
  }
}

}  // namespace publisher
