/*
 * Converts text between a process-wide ANSI code page, UTF-16 and UTF-8 with iconv. The code page
 * is kept as a name behind a mutex; each conversion copies that name once and opens its own
 * descriptor, so no iconv state is shared between calls and a later change of the code page does
 * not disturb a running conversion. Converter::Run does the conversions and puts a replacement
 * where iconv stops on bad input. SetAnsiCodePage first tests a name by converting ASCII texts in
 * both directions.
 */
#include "platform/os/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/os/codepage_probes.h"

namespace os {
namespace {

std::mutex& CodePageMutex() {
  static std::mutex m;
  return m;
}
std::string& CodePageName() {
  static std::string name = "UTF-8";
  return name;
}

// Owns one iconv descriptor.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd() const { return cd_; }

  // Converts all of `in`; an unconvertible or invalid unit of `unitSize`
  // bytes is skipped and `replacement` written in its place.
  // Bytes of the character that starts `text`: the shortest prefix that
  // converts whole. A byte that starts no character counts as one.
  size_t CharacterLength(std::string_view text) {
    // Tries prefixes of 1 to 4 bytes. EINVAL means the prefix is an incomplete character, so one
    // more byte is added; another error ends the search. A two-byte GBK character fails with
    // EINVAL at n = 1 and converts at n = 2. The result is at least 1, so a caller that steps by
    // it always moves on.
    constexpr size_t kLongestCharacter = 4;
    for (size_t n = 1; n <= std::min(kLongestCharacter, text.size()); ++n) {
      // Back to the initial state, so that a failed shorter attempt leaves nothing behind for this
      // one.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      char* src = const_cast<char*>(text.data());
      size_t srcLeft = n;
      char out[16];
      char* dst = out;
      size_t dstLeft = sizeof out;
      if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && srcLeft == 0) return n;
      if (errno != EINVAL) break;  // not the start of a character
    }
    return 1;
  }

  std::string Run(std::string_view in, size_t unitSize, std::string_view replacement) {
    std::string out;
    // Only a first guess, 28 bytes for 3 bytes of input; the E2BIG branch doubles it when it is
    // too small.
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
      const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        // The resize may move the buffer, so the write position is kept as an offset and `dst` is
        // rebuilt from it. iconv has already advanced `src` past what it converted, so the loop
        // resumes there.
        const size_t used = static_cast<size_t>(dst - out.data());
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dstLeft = out.size() - used;
        continue;
      }
      // EILSEQ or EINVAL: replace one source unit and go on.
      const size_t skip = std::min(unitSize, srcLeft);
      src += skip;
      srcLeft -= skip;
      if (dstLeft < replacement.size() + 8) {
        const size_t used = static_cast<size_t>(dst - out.data());
        out.resize(out.size() * 2 + replacement.size());
        dst = out.data() + used;
        dstLeft = out.size() - used;
      }
      for (char c : replacement) *dst++ = c, --dstLeft;
      // Clears the conversion state after the skipped unit, so the next call starts afresh at the
      // following one.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
  }

 private:
  iconv_t cd_;
};

std::string CurrentName() {
  std::lock_guard lock(CodePageMutex());
  return CodePageName();
}

}  // namespace

std::string CodePageProblem(const std::string& name) {
  Converter toUtf8("UTF-8", name);
  Converter fromUtf8(name, "UTF-8");
  if (!toUtf8.ok() || !fromUtf8.ok()) return kUnknownCodePage;
  // Built on the first call and reused by later ones.
  static const std::vector<std::string> probes = AsciiProbes();
  for (const std::string& probe : probes) {
    // Both descriptors serve all the probes, so each probe has to start from the initial state.
    iconv(toUtf8.cd(), nullptr, nullptr, nullptr, nullptr);
    iconv(fromUtf8.cd(), nullptr, nullptr, nullptr, nullptr);
    if (toUtf8.Run(probe, 1, "\xEF\xBF\xBD") != probe || fromUtf8.Run(probe, 1, "?") != probe) {
      return "not every byte below 0x80 stands for itself in it (a stateful or not ASCII-based code page)";
    }
  }
  return {};
}

bool SetAnsiCodePage(const std::string& name) {
  if (!CodePageProblem(name).empty()) return false;
  return SetAnsiCodePageUnchecked(name);
}

// The name is stored as the caller spelled it, and only after iconv has accepted it; on failure
// the current code page stays.
bool SetAnsiCodePageUnchecked(const std::string& name) {
  Converter probe("UTF-16LE", name);
  if (!probe.ok()) return false;
  std::lock_guard lock(CodePageMutex());
  CodePageName() = name;
  return true;
}

std::string AnsiCodePage() { return CurrentName(); }

std::optional<UnicodeString> AnsiToUtf16(std::string_view ansi) {
  Converter conv("UTF-16LE", CurrentName());
  if (!conv.ok()) return std::nullopt;
  // Written in the target's byte order because Run copies the replacement into the output
  // unconverted. The loop below joins FD FF as 0xFD | 0xFF << 8 = 0xFFFD.
  static constexpr char kReplacement[] = {'\xFD', '\xFF'};  // U+FFFD, little-endian
  const std::string bytes = conv.Run(ansi, 1, std::string_view(kReplacement, 2));
  UnicodeString wide(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return wide;
}

// The units are laid out low byte first by hand, which matches "UTF-16LE" whatever the byte order
// of the machine. Bad input is skipped 2 bytes at a time, so the reading stays aligned to whole
// units.
std::optional<std::string> Utf16ToAnsi(std::u16string_view wide) {
  Converter conv(CurrentName(), "UTF-16LE");
  if (!conv.ok()) return std::nullopt;
  std::string bytes(wide.size() * 2, '\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    bytes[2 * i] = static_cast<char>(wide[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(wide[i] >> 8);
  }
  return conv.Run(bytes, 2, "?");
}

namespace {

bool IsUtf8(const std::string& name) {
  std::string upper;
  for (char c : name) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return upper == "UTF-8" || upper == "UTF8";
}

}  // namespace

std::optional<std::string> AnsiToUtf8(std::string_view ansi) {
  const std::string name = CurrentName();
  // With UTF-8 the bytes are copied without being validated, so an invalid sequence passes through
  // unreplaced.
  if (IsUtf8(name)) return std::string(ansi);
  Converter conv("UTF-8", name);
  if (!conv.ok()) return std::nullopt;
  return conv.Run(ansi, 1, "\xEF\xBF\xBD");
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
  const std::string name = CurrentName();
  if (IsUtf8(name)) return std::string(utf8);
  Converter conv(name, "UTF-8");
  if (!conv.ok()) return std::nullopt;
  return conv.Run(utf8, 1, "?");
}

std::string ReplaceAnsiCharacter(std::string_view ansi, char from, char to) {
  std::string out(ansi);
  if (out.find(from) == std::string::npos) return out;
  const std::string name = CurrentName();
  const bool plainBytes = IsUtf8(name) || std::all_of(out.begin(), out.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
  if (plainBytes) {
    // UTF-8 never uses a byte below 0x80 inside a character.
    std::replace(out.begin(), out.end(), from, to);
    return out;
  }
  Converter conv("UTF-16LE", name);
  if (!conv.ok()) return out;
  // Only bytes that begin a character are compared. In GBK, 81 5C 5C with '\\' turned into '/'
  // gives 81 5C 2F: the first 5C belongs to the character begun by 81 and is stepped over.
  for (size_t i = 0; i < out.size();) {
    if (static_cast<unsigned char>(out[i]) < 0x80) {
      if (out[i] == from) out[i] = to;
      ++i;
      continue;
    }
    i += conv.CharacterLength(std::string_view(out).substr(i));
  }
  return out;
}

}  // namespace os
