#pragma once
// Whole-file reads and writes, folder copies and shell quoting for the
// tests. Their temporary folders are os::TempFolder.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);  // empty when missing
bool PathExists(const std::string& path);
void CopyTree(const std::string& from, const std::string& to);
// `text` as one word for the shell, in single quotes.
std::string ShellQuote(const std::string& text);
// setenv(3), or unsetenv(3) for nothing, on every system.
void SetEnvironment(const std::string& name, const std::optional<std::string>& value);
// timegm(3): the time of `utc`, read as UTC.
std::time_t UtcTime(std::tm utc);

}  // namespace testing_support
