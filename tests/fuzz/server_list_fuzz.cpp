// ServerList.txt as the service hands it over. Invariants: at most one
// record a line, names and addresses of at most 255 characters without a
// line end, a note only for a record that exists, and ip.txt holding the
// address and the number of the chosen record and nothing else.
#include <algorithm>
#include <string>

#include "launcher/logic/manifests/server_list.h"
#include "platform/os/text_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::string path = fuzz::WriteScratchFile("ServerList.txt", text);
  os::File file = os::File::Open(os::NativePath(path), "r");
  FUZZ_CHECK(static_cast<bool>(file));
  std::vector<std::string> notes;
  const std::vector<logic::STRUCT_SERVER_LIST_INFO> servers = logic::ReadServerList(file, &notes);

  // Every read of 1023 characters is one line at most.
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1 + size / 1023;
  FUZZ_CHECK(servers.size() <= lines);
  FUZZ_CHECK(notes.size() <= servers.size());
  for (const logic::STRUCT_SERVER_LIST_INFO& server : servers) {
    FUZZ_CHECK(server.name.size() <= 255 && server.address.size() <= 255);
    FUZZ_CHECK(server.name.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(server.address.find_first_of("\r\n") == std::string::npos);
    const std::string ip = logic::IpFileText(server.address, server.param);
    FUZZ_CHECK(ip == server.address + "\n" + std::to_string(server.param));
  }
  return 0;
}
