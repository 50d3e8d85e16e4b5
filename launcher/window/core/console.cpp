// The hidden console memo: diagnostic lines for maintainers.
#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"

void TForm2::ConsoleAdd(const std::string& ansiLine) { Console.AddLine(logic::Widen(ansiLine)); }

void TForm2::ConsoleAdd(const UnicodeString& line) { Console.AddLine(line); }
