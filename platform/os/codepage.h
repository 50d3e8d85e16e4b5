#pragma once
// The "ANSI" code page of the design. On Linux it is UTF-8 unless a setting
// names another iconv code page (for example GBK); conversions go through iconv.
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtl/strings.h"

namespace os {

// Why `name` cannot be the ANSI code page, or an empty text when it can.
// The launcher's paths, separators and checks are made of bytes below 0x80,
// so only a code page in which each of them stands for itself, alone and
// next to any other, in both directions, will do: no stateful one (UTF-7,
// ISO-2022-*, HZ), none of wider units (UTF-16, UTF-32), no EBCDIC.
inline constexpr const char* kUnknownCodePage = "unknown code page";
std::string CodePageProblem(const std::string& name);

// Names the ANSI code page for the whole process ("UTF-8" by default).
// Returns false, and keeps the current one, when CodePageProblem finds one.
bool SetAnsiCodePage(const std::string& name);
// The same without the check, for tests that show what the launcher's
// checks do under a code page that SetAnsiCodePage refuses. False only when
// iconv does not know the name.
bool SetAnsiCodePageUnchecked(const std::string& name);
std::string AnsiCodePage();

// Whole-text conversions. Characters the target lacks become '?' (narrow) or
// U+FFFD (wide) the way the system's default character replaces them; an
// invalid byte sequence in the source is replaced likewise. nullopt only when
// the conversion itself cannot be set up.
std::optional<UnicodeString> AnsiToUtf16(std::string_view ansi);
std::optional<std::string> Utf16ToAnsi(std::u16string_view wide);

// The Linux file system names files in UTF-8; the launcher's paths are ANSI.
// With the UTF-8 code page both are the bytes as they are. Replacements as
// above; nullopt only when the conversion cannot be set up.
std::optional<std::string> AnsiToUtf8(std::string_view ansi);
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// `ansi` with every character `from` (a single-byte character such as '\\')
// turned into `to`. The text is walked character by character of the ANSI
// code page, so the second byte of a two-byte character that happens to have
// the same value (GBK and BIG5 have many with 0x5C) is left alone.
std::string ReplaceAnsiCharacter(std::string_view ansi, char from, char to);

}  // namespace os
