#pragma once
#include <string_view>

// The design of the launcher window (controls, nesting, design values, timers).
std::string_view LauncherFormDesign();
