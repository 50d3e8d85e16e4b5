#pragma once
// ServerList.txt: one server a line, "id,name,address,param". The chosen
// server is handed to the game client through ip.txt.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/logic/manifests/records.h"
#include "platform/os/text_file.h"

namespace logic {

inline constexpr const char* kServerListFileName = "ServerList.txt";
inline constexpr const char* kIpFileName = "ip.txt";

// The record of one line as read (line end included), or nothing for a line
// that is skipped: 5 characters or fewer, or a comment starting with ';'.
// Names and addresses keep at most 255 characters. An id or number past the
// 32-bit range reads as its bound and sets `*numberOutOfRange`.
std::optional<STRUCT_SERVER_LIST_INFO> ParseServerLine(std::string_view line, bool* numberOutOfRange = nullptr);

// Every record of an open ServerList.txt, in file order; a line for the
// error log in `notes` for each record with a number out of range.
std::vector<STRUCT_SERVER_LIST_INFO> ReadServerList(os::File& file, std::vector<std::string>* notes = nullptr);

// The contents of ip.txt before text-mode translation: the address, a line
// end and the number, with nothing after it.
std::string IpFileText(const std::string& address, int32_t param);

}  // namespace logic
