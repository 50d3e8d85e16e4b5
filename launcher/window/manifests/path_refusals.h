#pragma once
// Refused paths as the window reports them.
#ifdef VEQ_LOGIC_LIBRARY
#error "A window file's header: the launcher's logic reports through return values."
#endif
#include <optional>
#include <string>
#include <string_view>

#include "launcher/logic/manifests/safe_path.h"

// One line in ComboError.log and an error box naming the action and the path.
// Main thread only, because of the box.
void ReportPathRefusal(const logic::PathRefusal& refusal);

// ResolveInside that reports a refusal with ReportPathRefusal.
std::optional<std::string> ResolveInsideOrRefuse(const os::AnsiPath& folder,
                                                 std::string_view relativePath,
                                                 std::string_view action);
