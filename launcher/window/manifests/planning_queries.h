#pragma once
// The questions the window asks before it plans an update, replaceable by
// component tests. They default to os::GetFreeDiskBytes and
// os::IsProcessRunning; an empty function restores the default.
#ifdef VEQ_LOGIC_LIBRARY
#error "A window file's header: the launcher's logic reports through return values."
#endif
#include <cstdint>
#include <functional>
#include <string>

using FreeDiskQuery = std::function<int64_t(const std::string& folder)>;
using ProcessQuery = std::function<bool(const std::string& exeName)>;
void SetFreeDiskQuery(FreeDiskQuery query);
void SetProcessQuery(ProcessQuery query);
int64_t QueryFreeDiskBytes(const std::string& folder);
bool QueryProcessRunning(const std::string& exeName);
