/*
 * Builds a fixed list of rclone runs over one site folder and executes them in turn, stopping at
 * the first failure. The runs share source and destination and differ in their filters, so each
 * uploads its own slice of the site. Only the last run deletes, once the files it leaves are in
 * place.
 */
#include "tools/publisher/push.h"

#include <cstdio>

#include "tools/publisher/publish_error.h"
#include "tools/publisher/run_program.h"

namespace publisher {
namespace {

// rclone's filters: the first that matches a path decides.
std::vector<std::string> Filters(std::initializer_list<const char*> rules) {
  // The dot-name rules come first so that no later include can win over them.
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

}  // namespace

std::vector<PushStep> PushSteps(const Site& site, const std::string& dest) {
  // There is no closing "- **" here: rclone takes a path that no rule matches, so new kinds of
  // content upload without being listed.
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
    // Compares with the step name given in PushSteps, so rename both together or failures after
    // this step will report the wrong state.
    if (step.what == "version info") live = true;
  }
}

}  // namespace publisher
