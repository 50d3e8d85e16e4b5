/*
 * Wraps a stdio stream whose line-end translation is done here rather than by the C library. Open
 * turns the fopen mode into descriptor flags, opens through beneath::Open and hands the descriptor
 * to a stream; ReadLine and Write then translate according to the text flag set there. Whole-file
 * replacement prefers an atomic writer and falls back to a File. Call Close to learn whether the
 * last buffered bytes got out, since destruction drops that result.
 */
#include "platform/os/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/os/atomic_file.h"
#include "platform/os/beneath.h"
#include "platform/os/codepage.h"
#include "platform/os/file_io.h"

namespace os {

namespace {

// open(2)'s flags for an fopen mode without 't' and 'b'.
int OpenFlags(const std::string& mode) {
  const bool update = mode.find('+') != std::string::npos;
  int flags = 0;
  switch (mode.empty() ? '\0' : mode.front()) {
    case 'r':
      flags = update ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  return flags;
}

}  // namespace

File File::Open(const AnsiPath& path, std::string_view mode, Links links) {
  return Open(ToNative(path), mode, links);
}

File File::Open(const NativePath& path, std::string_view mode, Links links) {
  File f;
  std::string m;
  for (char c : mode) {
    // Dropping both letters lets "rb+" and "r+b" reach OpenFlags and fdopen as the same "r+".
    if (c != 't' && c != 'b') m.push_back(c);
  }
  f.text_ = mode.find('b') == std::string_view::npos;
  const std::string& mapped = path.str();
  if (mapped.empty()) return f;
  const int flags = OpenFlags(m);
  if (flags < 0) {
    errno = EINVAL;
    return f;
  }
  // Close-on-exec, so no started program inherits the file.
  const int fd = beneath::Open(path, flags | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0), 0666);
  if (fd < 0) return f;
  // The stream itself never translates ("b"; POSIX ignores it): the text
  // mode above is the layer's own, the same on every system.
  f.file_.reset(::fdopen(fd, (m + "b").c_str()));
  // A failed fdopen does not take over the descriptor, so it is still ours to close.
  if (!f.file_) CloseDescriptor(fd);
  return f;
}

bool File::ReadLine(std::string& line, size_t bufferSize) {
  line.clear();
  // One byte is kept for the terminator fgets would write, so a size below 2 leaves no room for a
  // character.
  if (!file_ || bufferSize < 2) return false;
  FILE* fp = file_.get();
  while (line.size() + 1 < bufferSize) {
    int c = std::fgetc(fp);
    if (c == EOF) break;
    if (text_ && c == '\r') {
      // A CR is dropped only before an LF; otherwise the byte read ahead is put back and the CR
      // stays. The pair counts as one character: "ab\r\n" fits a bufferSize of 4 as "ab\n".
      const int next = std::fgetc(fp);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, fp);
      }
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

namespace {

// What a text-mode write puts on disk: every LF as CR LF.
std::string TextModeBytes(std::string_view data) {
  std::string translated;
  translated.reserve(data.size() + data.size() / 16);
  for (char c : data) {
    // The preceding byte is not looked at, so data that already holds CR LF comes out as CR CR LF.
    if (c == '\n') translated.push_back('\r');
    translated.push_back(c);
  }
  return translated;
}

}  // namespace

bool File::Write(std::string_view data) {
  if (!file_ || InjectedWriteFault()) return false;
  if (!text_) return std::fwrite(data.data(), 1, data.size(), file_.get()) == data.size();
  const std::string translated = TextModeBytes(data);
  // The count is compared with the translated length, which exceeds data.size() by one for each
  // LF.
  return std::fwrite(translated.data(), 1, translated.size(), file_.get()) == translated.size();
}

size_t File::ReadBytes(void* buffer, size_t size) {
  if (!file_) return 0;
  return std::fread(buffer, 1, size, file_.get());
}

long long File::Length() const {
  if (!file_) return -1;
  return os::Length(fileno(file_.get()));
}

bool File::Close() {
  if (!file_) return false;
  // Ownership is given up first, because fclose ends the stream even when it fails and the deleter
  // must not close it again.
  FILE* fp = file_.release();
  const bool flushed = !InjectedFlushFault() && std::fflush(fp) == 0;
  // fclose stands first so that a failed flush cannot skip it and leak the stream.
  return (std::fclose(fp) == 0) && flushed;
}

bool ReplaceFileContents(const AnsiPath& path, std::string_view data, std::string_view mode) {
  return ReplaceFileContents(ToNative(path), data, mode);
}

bool ReplaceFileContents(const NativePath& path, std::string_view data, std::string_view mode) {
  if (std::optional<AtomicFileWriter> writer = AtomicFileWriter::Create(path)) {
    const bool text = mode.find('b') == std::string_view::npos;
    // Commit is reached only after a full write, so a failed one does not replace the old file.
    return writer->Write(text ? TextModeBytes(data) : std::string(data)) && writer->Commit();
  }
  File f = File::Open(path, mode);
  if (!f) return false;
  const bool written = f.Write(data);
  // Close comes first so that it runs, and its own failure counts, even when the write failed.
  return f.Close() && written;
}

bool RemoveFile(const AnsiPath& path) { return RemoveFile(ToNative(path)); }

bool RemoveFile(const NativePath& path) { return !path.empty() && beneath::Unlink(path); }

bool FileExists(const AnsiPath& path) { return FileExists(ToNative(path)); }

bool FileExists(const NativePath& path) { return !path.empty() && beneath::Exists(path); }

}  // namespace os
