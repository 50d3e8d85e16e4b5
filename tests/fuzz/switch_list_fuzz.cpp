// The service's switch list. Invariants: no value longer than the 1023
// characters of its field, a switch that a line after any text sets is set
// (nothing a line leaves behind reaches the next one), and the error test of
// an answer examines at most 1023 bytes and sees "Error: " whatever follows.
#include <string>

#include "launcher/logic/core/text_fields.h"
#include "launcher/logic/remote/remote_switches.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::AsText(data, size));
  const logic::RemoteSwitches switches = logic::ParseSwitchList(text);
  if (switches.launcherWebUrl) FUZZ_CHECK(switches.launcherWebUrl->size() <= 1023);
  if (switches.maintenance) FUZZ_CHECK(text.find("maintain") != std::string::npos);
  FUZZ_CHECK(switches.overlongFields >= 0 && static_cast<size_t>(switches.overlongFields) <= 2 * (size / 1024 + 1));

  const logic::RemoteSwitches followed =
      logic::ParseSwitchList(text + "\r maintain = 1 \r\nluancher_web=https://x/y\r");
  FUZZ_CHECK(followed.maintenance);
  FUZZ_CHECK(followed.launcherWebUrl == UnicodeString(u"https://x/y"));

  const UnicodeString answer = logic::Widen(text);
  const std::string head = logic::ServiceAnswerHead(answer);
  FUZZ_CHECK(head.size() <= 1023);
  FUZZ_CHECK(logic::IsServiceErrorText(logic::ServiceAnswerHead(u"Error: " + answer)));
  return 0;
}
