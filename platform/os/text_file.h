#pragma once
// stdio files that behave like the Windows C runtime's: paths written with
// '\' are opened with '/', and text mode translates line ends (CR LF -> LF
// when reading, LF -> CR LF when writing), so every file the launcher writes
// is byte for byte what the Windows launcher writes.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/path.h"

namespace os {

// Every helper here takes either kind of path (see path.h): an AnsiPath is
// converted once with ToNative, a NativePath is used as it is.

class File {
 public:
  File() = default;
  // Whether a symbolic link at the path itself is opened through.
  enum class Links { Follow, Refuse };
  // mode as for fopen: "r", "w", "a", "r+", "w+", with "b" for binary;
  // anything without "b" is text mode. The file is closed on exec, so no
  // started program inherits it. With Links::Refuse a path that is a
  // symbolic link is not opened (ELOOP).
  static File Open(const NativePath& path, std::string_view mode, Links links = Links::Follow);
  static File Open(const AnsiPath& path, std::string_view mode, Links links = Links::Follow);

  explicit operator bool() const { return file_ != nullptr; }
  FILE* get() const { return file_.get(); }

  // fgets with a buffer of `bufferSize` bytes: at most bufferSize - 1
  // characters, up to and including the first line feed. False at end of file
  // with nothing read.
  bool ReadLine(std::string& line, size_t bufferSize = 1024);
  // Writes `data`; in text mode every LF is written as CR LF.
  bool Write(std::string_view data);
  // Reads up to `size` raw bytes (text translation is not applied).
  size_t ReadBytes(void* buffer, size_t size);
  // Length of the open file in bytes, -1 when unknown.
  long long Length() const;
  // Flushes and closes; false when the data could not be written out.
  // Writes and flushes honour the test fault hook (os::SetFileFaults).
  bool Close();

 private:
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, Closer> file_;
  bool text_ = true;
};

// Replaces the whole file at `path` with `data` (fopen `mode`: "w" text,
// "wb" binary) through an AtomicFileWriter, so the file is either the old
// one or the new one, never half written. Where no side file can be made (a folder that only lets the
// existing file be written) the file is rewritten in place. False when
// nothing was written.
bool ReplaceFileContents(const NativePath& path, std::string_view data, std::string_view mode);
bool ReplaceFileContents(const AnsiPath& path, std::string_view data, std::string_view mode);

// Whole-file helpers.
bool RemoveFile(const NativePath& path);
bool RemoveFile(const AnsiPath& path);
bool FileExists(const NativePath& path);
bool FileExists(const AnsiPath& path);

}  // namespace os
