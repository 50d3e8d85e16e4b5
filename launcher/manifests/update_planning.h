#pragma once
// Update planning: full installation, the next update, or nothing to do.
#include <cstdint>
#include <functional>
#include <string>

// "%.2f %s" of a byte count in B, KB, MB, GB or TB (steps of 1024; counts of
// 1024 TB and more stay in TB). Negative counts stay in B: -1 reads "-1.00 B".
std::string FormatSizeText(int64_t bytes);

// The free-space and process questions that planning asks, replaceable by
// tests. They default to os::GetFreeDiskBytes and os::IsProcessRunning; an
// empty function restores the default.
using FreeDiskQuery = std::function<int64_t(const std::string& folder)>;
using ProcessQuery = std::function<bool(const std::string& exeName)>;
void SetFreeDiskQuery(FreeDiskQuery query);
void SetProcessQuery(ProcessQuery query);
int64_t QueryFreeDiskBytes(const std::string& folder);
bool QueryProcessRunning(const std::string& exeName);
