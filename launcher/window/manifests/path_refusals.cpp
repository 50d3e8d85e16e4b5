/*
 * Turns a refused path into a log line, an error box and an empty result, so a caller can skip the
 * file by testing the optional.
 */
#include "launcher/window/manifests/path_refusals.h"

#include "launcher/window/core/text_services.h"

void ReportPathRefusal(const logic::PathRefusal& refusal) {
  WriteErrorLog("Refused to " + refusal.action + " \"" + refusal.path + "\": " + refusal.reason);
  // A reserved name is refused for the name itself, so its box must not say that the path leaves
  // the folder.
  if (refusal.reason == logic::kReservedNameReason) {
    ShowErrorBox("The path \"" + refusal.path + "\" names " + refusal.reason + "; nothing was done for it");
    return;
  }
  ShowErrorBox("The path \"" + refusal.path + "\" leaves the launcher folder (" + refusal.reason +
               "); nothing was done for it");
}

std::optional<std::string> ResolveInsideOrRefuse(const os::AnsiPath& folder,
                                                 std::string_view relativePath,
                                                 std::string_view action) {
  if (const std::optional<logic::PathRefusal> refusal = logic::RefusePathOutside(folder, relativePath, action)) {
    ReportPathRefusal(*refusal);
    return std::nullopt;
  }
  // Joined without a separator, so `folder` must end with one: "/game/" and "a.txt" give
  // "/game/a.txt".
  return folder.text() + std::string(relativePath);
}
