/*
 * Converts text between a process-wide ANSI code page, UTF-16 and UTF-8 with the Windows
 * conversion functions. NumberOf turns a code page name into a system number, and name and number
 * are stored together behind a mutex. Each conversion takes one copy of that pair through Now and
 * works without the lock. ToWide and FromWide do the converting, with UTF-16 as the middle step
 * between ANSI and UTF-8. SetAnsiCodePage accepts a name only after the ASCII probes have come
 * back unchanged in both directions.
 */
#include "platform/os/codepage.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

#include "platform/os/codepage_probes.h"
#include "platform/os/wide_win.h"

// The ANSI code page of the launcher's files, by the names the Linux build
// takes (iconv's: GBK, BIG5, ...) or the system's own (CP936, windows-1252,
// a bare number); conversions are the system's MultiByteToWideChar and
// WideCharToMultiByte with that code page's number.

namespace os {
namespace {

std::mutex& CodePageMutex() {
  static std::mutex m;
  return m;
}

// Name and number describe the same code page and have to be replaced together, under the mutex.
struct Current {
  std::string name = "UTF-8";
  UINT number = CP_UTF8;
};

Current& CurrentPage() {
  static Current current;
  return current;
}

// Returns a copy, so a caller keeps a matching name and number even if another thread sets a new
// code page meanwhile.
Current Now() {
  std::lock_guard lock(CodePageMutex());
  return CurrentPage();
}

std::string Upper(std::string_view text) {
  std::string upper;
  // The cast matters: std::toupper is undefined for a negative char other than EOF, and bytes from
  // 0x80 up are negative where char is signed.
  for (char c : text) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return upper;
}

std::optional<UINT> Digits(std::string_view text) {
  // At most five digits, so the value is 99999 at the most and neither std::stoul nor the cast to
  // UINT can overflow.
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return static_cast<UINT>(std::stoul(std::string(text)));
}

// 0 for a name the system has no code page for.
UINT NumberOf(const std::string& name) {
  static const std::map<std::string, UINT> kNames = {
      {"UTF-8", CP_UTF8},    {"UTF8", CP_UTF8},        {"GBK", 936},        {"GB2312", 936},
      {"EUC-CN", 936},       {"GB18030", 54936},       {"BIG5", 950},       {"BIG-5", 950},
      {"BIG5-HKSCS", 950},   {"SHIFT_JIS", 932},       {"SHIFT-JIS", 932},  {"SJIS", 932},
      {"EUC-JP", 20932},     {"EUC-KR", 949},          {"UHC", 949},        {"KOI8-R", 20866},
      {"KOI8-U", 21866},     {"ASCII", 20127},         {"US-ASCII", 20127}, {"UTF-7", 65000},
      {"UTF7", 65000},       {"ISO-2022-JP", 50220},   {"ISO-2022-KR", 50225},
      {"ISO-2022-CN", 50227}, {"HZ", 52936},           {"HZ-GB-2312", 52936},
      {"UTF-16", 1200},      {"UTF-16LE", 1200},       {"UTF-16BE", 1201},  {"UTF-32", 12000},
  };
  const std::string upper = Upper(name);
  // The table goes first; names it lacks are read as a prefix with a number, such as "cp936" for
  // 936 or "windows-1252" for 1252, then as an ISO-8859 part, and last as a bare number.
  if (const auto it = kNames.find(upper); it != kNames.end()) return it->second;
  std::optional<UINT> number;
  for (std::string_view prefix : {"CP", "WINDOWS-", "IBM"}) {
    if (upper.rfind(prefix, 0) == 0) number = Digits(std::string_view(upper).substr(prefix.size()));
  }
  if (upper.rfind("ISO-8859-", 0) == 0 || upper.rfind("ISO8859-", 0) == 0) {
    // The first '9' is the one that ends "8859", and two places on, past the hyphen, the part
    // number begins. "ISO-8859-15" has it at index 7, so the digits start at 9 and the page is
    // 28590 + 15 = 28605. The same search serves the spelling without the first hyphen.
    const std::optional<UINT> part = Digits(std::string_view(upper).substr(upper.find('9') + 2));
    if (part && *part >= 1 && *part <= 16) number = 28590 + *part;
  }
  if (!number) number = Digits(upper);
  return number ? *number : 0;
}

// MB_ERR_INVALID_CHARS is refused by the stateful code pages and
// the symbol one; they convert without it.
DWORD StrictFlags(UINT page) {
  return page == 65000 || page == 42 || (page >= 50220 && page <= 50229) || page == 52936 ? 0 : MB_ERR_INVALID_CHARS;
}

// Converts the text as a whole or not at all: nullopt when the system refuses it, with the reason
// left in GetLastError for ToWide. The first call only measures, the second fills the buffer.
// Empty text also gives nullopt, since the system function rejects a length of 0, so callers deal
// with it beforehand.
std::optional<std::wstring> Strict(UINT page, std::string_view text) {
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(page, StrictFlags(page), text.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(page, StrictFlags(page), text.data(), size, wide.data(), n);
  return wide;
}

// Bytes of the character that starts `text` in a code page of one or two
// bytes a character (four in GB18030).
size_t CharacterLength(UINT page, std::string_view text) {
  // Reads the first byte unchecked, so `text` must not be empty.
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80 || text.size() < 2) return 1;
  if (page == 54936) {
    const auto next = static_cast<unsigned char>(text[1]);
    // In GB18030 a second byte from 0x30 to 0x39 marks a four-byte character. The length is cut to
    // what is left, so a character broken off at the end stays within the text.
    return next >= 0x30 && next <= 0x39 ? std::min<size_t>(4, text.size()) : 2;
  }
  return ::IsDBCSLeadByteEx(page, byte) ? 2 : 1;
}

// An invalid byte sequence becomes U+FFFD, one for each byte that starts no
// character, as the Linux build's conversions do.
std::optional<UnicodeString> ToWide(UINT page, std::string_view text) {
  if (text.empty()) return UnicodeString();
  if (std::optional<std::wstring> whole = Strict(page, text)) return UnicodeString(whole->begin(), whole->end());
  // Only invalid input is worth the slower walk below. Another error, such as a refused parameter,
  // would come back for each piece, so the conversion is given up.
  if (::GetLastError() != ERROR_NO_UNICODE_TRANSLATION) return std::nullopt;
  UnicodeString wide;
  for (size_t i = 0; i < text.size();) {
    const size_t length = CharacterLength(page, text.substr(i));
    if (std::optional<std::wstring> one = Strict(page, text.substr(i, length))) {
      wide.append(one->begin(), one->end());
      i += length;
    } else {
      wide.push_back(u'\uFFFD');
      // Moves on by one byte even when the failed piece was longer, so the byte after a bad lead
      // byte gets its own chance to start a character.
      ++i;
    }
  }
  return wide;
}

std::optional<std::string> FromWide(UINT page, std::u16string_view text) {
  // The system function fails on a length of 0, which would turn empty text into nullopt.
  if (text.empty()) return std::string();
  const std::wstring wide(text.begin(), text.end());
  const int size = static_cast<int>(wide.size());
  // The UTF code pages take no default character; others write '?' for what they lack.
  const bool utf = page == CP_UTF8 || page == 65000;
  const char* question = utf ? nullptr : "?";
  const int n = ::WideCharToMultiByte(page, 0, wide.data(), size, nullptr, 0, question, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(page, 0, wide.data(), size, out.data(), n, question, nullptr);
  return out;
}

bool StandsForItself(UINT page, const std::string& probe) {
  const std::optional<UnicodeString> wide = ToWide(page, probe);
  // The sizes are compared first because the loop indexes both texts. The probe of pairs has 2 *
  // 128 * 128 = 32768 bytes and must give exactly as many UTF-16 units.
  if (!wide || wide->size() != probe.size()) return false;
  for (size_t i = 0; i < probe.size(); ++i) {
    if ((*wide)[i] != static_cast<char16_t>(probe[i])) return false;
  }
  const std::optional<std::string> back = FromWide(page, *wide);
  return back && *back == probe;
}

// 0 has to be ruled out separately: to Windows it is CP_ACP, the system's default code page, while
// NumberOf uses it for an unknown name.
bool Known(UINT page) { return page != 0 && ::IsValidCodePage(page); }

}  // namespace

std::string CodePageProblem(const std::string& name) {
  const UINT page = NumberOf(name);
  // The UTF-16 and UTF-32 numbers are not available to the system's conversion functions.
  // Answering here gives these names the fitting reason and not kUnknownCodePage.
  if (page == 1200 || page == 1201 || page == 12000) {
    return "not every byte below 0x80 stands for itself in it (a stateful or not ASCII-based code page)";
  }
  if (!Known(page)) return kUnknownCodePage;
  static const std::vector<std::string> probes = AsciiProbes();
  for (const std::string& probe : probes) {
    if (!StandsForItself(page, probe)) {
      return "not every byte below 0x80 stands for itself in it (a stateful or not ASCII-based code page)";
    }
  }
  return {};
}

bool SetAnsiCodePage(const std::string& name) {
  if (!CodePageProblem(name).empty()) return false;
  return SetAnsiCodePageUnchecked(name);
}

// Keeps the caller's spelling for AnsiCodePage, while the conversions use the number. An unknown
// name leaves the current code page as it was.
bool SetAnsiCodePageUnchecked(const std::string& name) {
  const UINT page = NumberOf(name);
  if (!Known(page)) return false;
  std::lock_guard lock(CodePageMutex());
  CurrentPage() = Current{name, page};
  return true;
}

std::string AnsiCodePage() { return Now().name; }

std::optional<UnicodeString> AnsiToUtf16(std::string_view ansi) { return ToWide(Now().number, ansi); }

std::optional<std::string> Utf16ToAnsi(std::u16string_view wide) { return FromWide(Now().number, wide); }

std::optional<std::string> AnsiToUtf8(std::string_view ansi) {
  // One copy serves both the test and the conversion, so they cannot see different code pages.
  const Current now = Now();
  if (now.number == CP_UTF8) return std::string(ansi);
  const std::optional<UnicodeString> wide = ToWide(now.number, ansi);
  if (!wide) return std::nullopt;
  return FromWide(CP_UTF8, *wide);
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
  const Current now = Now();
  if (now.number == CP_UTF8) return std::string(utf8);
  const std::optional<UnicodeString> wide = ToWide(CP_UTF8, utf8);
  if (!wide) return std::nullopt;
  return FromWide(now.number, *wide);
}

std::string ReplaceAnsiCharacter(std::string_view ansi, char from, char to) {
  std::string out(ansi);
  if (out.find(from) == std::string::npos) return out;
  const Current now = Now();
  const bool plainBytes = now.number == CP_UTF8 || std::all_of(out.begin(), out.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
  if (plainBytes) {
    // UTF-8 never uses a byte below 0x80 inside a character.
    std::replace(out.begin(), out.end(), from, to);
    return out;
  }
  // Only bytes that begin a character are compared. In GBK, 81 5C 5C with '\\' turned into '/'
  // becomes 81 5C 2F, because 81 is a lead byte and takes the first 5C with it.
  for (size_t i = 0; i < out.size();) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x80) {
      if (out[i] == from) out[i] = to;
      ++i;
      continue;
    }
    size_t length = 1;
    // The length test comes before the read of out[i + 1]; a lead byte that ends the text has no
    // second byte to look at.
    if (now.number == 54936 && byte >= 0x81 && byte <= 0xFE && i + 1 < out.size()) {
      // GB18030: four bytes when a digit follows the first, else two.
      const auto next = static_cast<unsigned char>(out[i + 1]);
      length = next >= 0x30 && next <= 0x39 ? 4 : 2;
    } else if (::IsDBCSLeadByteEx(now.number, byte)) {
      length = 2;
    }
    // Cut to the rest of the text, so a character broken off at the end finishes the loop exactly
    // at out.size().
    i += std::min(length, out.size() - i);
  }
  return out;
}

}  // namespace os
