// The self-extracting package: a POSIX sh stub followed by a tar archive.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <ctime>
#include <filesystem>
#include <memory>

#include "launcher/logic/signing/sha256.h"
#include "tools/publisher/byte_io.h"
#include "tools/publisher/game_tree.h"
#include "tools/publisher/packages.h"
#include "tools/publisher/publish.h"
#include "tools/publisher/publish_error.h"

namespace publisher {
namespace {

constexpr int kSizeWidth = 12;  // the package size field, padded with blanks

// The stub with its size field; its length does not depend on the value.
std::string StubText(const std::string& sizeField, size_t stubBytes) {
  // `$package_bytes` stays unquoted so that the shell drops the padding blanks. `$*` is unquoted
  // so that one word holding both switches splits in two, and `set -f` keeps the words from being
  // expanded as file patterns. `tail -c +N` counts from 1, hence `stubBytes + 1` for the first
  // byte of the archive. The closing `exit 0` keeps the shell from reading on into the archive as
  // if it were commands.
  return "#!/bin/sh\n"
         "# Self-extracting game package: extracts the archive appended to this\n"
         "# file into the current folder, overwriting what is there.\n"
         "# Usage: PACKAGE [-y] [-aoa]\n"
         "package_bytes=\"" + sizeField + "\"\n"
         "# The switches may come as one word (\" -y -aoa\") or as several.\n"
         "set -f\n"
         "for arg in $*; do\n"
         "  case \"$arg\" in\n"
         "    -y|-aoa) ;;\n"
         "    *) echo \"$0: unknown option $arg\" >&2; exit 2 ;;\n"
         "  esac\n"
         "done\n"
         "size=$(wc -c < \"$0\") || exit 1\n"
         "if [ \"$size\" -ne $package_bytes ]; then\n"
         "  echo \"$0: the package is damaged ($size bytes, expected\" $package_bytes\")\" >&2\n"
         "  exit 1\n"
         "fi\n"
         ": > 0.txt || exit 1\n"
         "tail -c +" + std::to_string(stubBytes + 1) + " -- \"$0\" | tar -xf - || exit 1\n"
         "exit 0\n";
}

// Right-aligns the number: 10800 becomes seven blanks and five digits. The value must have at most
// 12 characters, since the count of blanks is unsigned.
std::string SizeField(int64_t value) {
  std::string digits = std::to_string(value);
  return std::string(kSizeWidth - digits.size(), ' ') + digits;
}

// The stub's own length: the start line number is the same for any value of
// the same width, and the width settles after one more round.
size_t StubLength() {
  // The script contains its own length plus one in decimal, so the length depends on itself. If
  // the pass with the one-digit start came to 800 bytes, the next would print 801 and come to 802,
  // and the one after would print 803 and stay at 802.
  size_t length = StubText(SizeField(0), 0).size();
  for (int round = 0; round < 3; ++round) length = StubText(SizeField(0), length).size();
  return length;
}

// Switches the character type to UTF-8 for as long as it lives.
class LocaleUtf8 {
 public:
  // setlocale acts on the whole process, so other threads see the change while this object lives.
  LocaleUtf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied, because a later setlocale call may overwrite the text behind the pointer.
    saved_ = current ? current : "C";
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) throw PublishError("the C.UTF-8 locale is missing");
  }
  ~LocaleUtf8() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  LocaleUtf8(const LocaleUtf8&) = delete;
  LocaleUtf8& operator=(const LocaleUtf8&) = delete;

 private:
  std::string saved_;
};

// What WriteToSink gathers for WriteExecPackage. `sum` and `bytes` cover the archive alone,
// without the stub, and `error` holds the text of a failed write until Check turns it into an
// exception.
struct ArchiveSink {
  const Fd* fd;
  std::string path;
  logic::ByteSum sum;
  int64_t bytes = 0;
  std::string error;
};

// libarchive calls this from C code, which no exception should cross, so a PublishError is kept as
// text and reported as -1. A piece is summed and counted only after all of it is written.
la_ssize_t WriteToSink(struct archive*, void* context, const void* data, size_t size) {
  auto* sink = static_cast<ArchiveSink*>(context);
  try {
    WriteAll(*sink->fd, data, size, sink->path);
  } catch (const PublishError& e) {
    sink->error = e.what();
    return -1;
  }
  sink->sum.Add(static_cast<const unsigned char*>(data), size);
  sink->bytes += static_cast<int64_t>(size);
  return static_cast<la_ssize_t>(size);
}

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Warnings count as success. The sink's own text is preferred, since it names the path and the
// system error.
void Check(struct archive* a, int result, const ArchiveSink& sink, const std::string& what) {
  if (result >= ARCHIVE_WARN) return;
  const std::string reason = !sink.error.empty() ? sink.error : archive_error_string(a) ? archive_error_string(a) : "";
  throw PublishError("cannot archive " + what + ": " + reason);
}

// `packedAt` is the time the folders get: extracted, a folder takes the time
// its entry carries, and one without would date from 1 January 1970.
void AddMember(struct archive* a, const PackMember& member, std::time_t packedAt, ArchiveSink& sink,
               CopyBuffer& buffer) {
  std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
  archive_entry_copy_pathname(entry.get(), member.path.c_str());
  if (member.folder) {
    archive_entry_set_filetype(entry.get(), AE_IFDIR);
    archive_entry_set_perm(entry.get(), 0755);
    archive_entry_set_mtime(entry.get(), packedAt, 0);
    Check(a, archive_write_header(a, entry.get()), sink, member.path);
    return;
  }
  // The file is asked for its mode and time only. The size comes from `member`, and the header has
  // to announce it before any data is written.
  struct stat st {};
  if (::stat(member.source.c_str(), &st) != 0) throw PublishError("cannot read " + member.source);
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  // One execute bit is enough for 0755: 0744 becomes 0755, while 0600 becomes 0644.
  archive_entry_set_perm(entry.get(), (st.st_mode & 0111) ? 0755 : 0644);
  archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
  archive_entry_set_size(entry.get(), member.size);
  Check(a, archive_write_header(a, entry.get()), sink, member.path);

  const Fd in = OpenForReading(member.source);
  int64_t left = member.size;
  while (left > 0) {
    const size_t want = left < static_cast<int64_t>(buffer.size()) ? static_cast<size_t>(left) : buffer.size();
    const ssize_t got = ::read(in.get(), buffer.data(), want);
    if (got <= 0) throw PublishError(member.source + " became shorter while it was being packed");
    const la_ssize_t put = archive_write_data(a, buffer.data(), static_cast<size_t>(got));
    // A short or negative count ends up here; passing ARCHIVE_FATAL makes Check throw in either
    // case.
    if (put != got) Check(a, ARCHIVE_FATAL, sink, member.path);
    left -= got;
  }
}

}  // namespace

// The size field holds the length of the whole file, stub included: with a stub of 800 bytes, an
// archive of 10000 gives 10800.
std::string SfxStub(int64_t archiveBytes) {
  const size_t length = StubLength();
  return StubText(SizeField(static_cast<int64_t>(length) + archiveBytes), length);
}

// Writes a stub with size 0 first, streams the archive behind it and then overwrites the stub with
// the real size, so the archive is written in one pass. Both stubs must have the same length, or
// the second would run into the archive or leave a gap before it.
Package WriteExecPackage(const std::vector<PackMember>& members, const std::string& folder,
                         const std::string& packageName) {
  // The archive keeps names in UTF-8, as they are on disk; the archive
  // library reads them through the character type of the locale.
  const LocaleUtf8 utf8;
  const std::string path = folder + packageName;
  Fd fd = CreateForWriting(path, 0755);
  const size_t stubLength = StubLength();
  // The stub's size field is filled in once the archive's length is known.
  const std::string placeholder = StubText(SizeField(0), stubLength);
  WriteAll(fd, placeholder.data(), placeholder.size(), path);

  // The archive keeps a pointer to the sink, so the sink is declared first and outlives it, also
  // when an exception unwinds the function.
  ArchiveSink sink{&fd, path, {}, 0, {}};
  std::unique_ptr<struct archive, ArchiveFree> a(archive_write_new());
  Check(a.get(), archive_write_set_format_pax_restricted(a.get()), sink, packageName);
  // No close callback is given, so the descriptor stays open for the pwrite and SyncAndClose
  // below.
  Check(a.get(), archive_write_open(a.get(), &sink, nullptr, WriteToSink, nullptr), sink, packageName);
  Package package;
  CopyBuffer buffer;
  const std::time_t packedAt = std::time(nullptr);
  for (const PackMember& member : members) {
    AddMember(a.get(), member, packedAt, sink, buffer);
    package.payloadBytes += member.size;
  }
  // Closing sends the end of the archive through the sink, so `sink.bytes` and `sink.sum` are
  // final only after this call.
  Check(a.get(), archive_write_close(a.get()), sink, packageName);

  const std::string stub = SfxStub(sink.bytes);
  const int64_t total = static_cast<int64_t>(stub.size()) + sink.bytes;
  if (total >= kLauncherSizeLimit)
    throw PublishError(packageName + " would be 2 GiB or more, which the launcher cannot download; use --as restore");
  if (::pwrite(fd.get(), stub.data(), stub.size(), 0) != static_cast<ssize_t>(stub.size()))
    throw PublishError("cannot write " + path);
  SyncAndClose(fd, path);

  logic::ByteSum sum = sink.sum;
  // The stub's bytes are added last although they stand first in the file, which gives the file's
  // sum only as long as ByteSum does not depend on order.
  sum.Add(reinterpret_cast<const unsigned char*>(stub.data()), stub.size());
  package.files.push_back({packageName, total, sum.Value()});
  package.command = ":Exec";
  package.argument = packageName;
  return package;
}

// Damage is described in `problem`, while a failed open or a missing locale throws. `members`
// keeps what was read before a problem was met, so a caller has to look at `problem` before
// relying on the list.
SfxContents ReadSfxPackage(const std::string& path) {
  SfxContents contents;
  std::error_code error;
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path, error));
  const size_t stubLength = StubLength();
  if (error || size < static_cast<int64_t>(stubLength)) {
    contents.problem = "the package is shorter than its start script";
    return contents;
  }
  std::string stub(stubLength, '\0');
  Fd fd = OpenForReading(path);
  // Rebuilds the stub that this file length calls for and compares every byte, so a package that
  // was cut off fails here, as its size field no longer agrees.
  if (::pread(fd.get(), stub.data(), stubLength, 0) != static_cast<ssize_t>(stubLength) ||
      stub != SfxStub(size - static_cast<int64_t>(stubLength))) {
    contents.problem = "the start script does not match the package's length (" + std::to_string(size) +
                       " bytes): damaged or not written by veq-publish";
    return contents;
  }
  // pread left the file offset at 0, and libarchive reads from the current offset, which has to be
  // the archive's first byte.
  if (::lseek(fd.get(), static_cast<off_t>(stubLength), SEEK_SET) < 0) {
    contents.problem = "cannot read the archive";
    return contents;
  }
  const LocaleUtf8 utf8;
  struct ReadFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
  };
  std::unique_ptr<struct archive, ReadFree> a(archive_read_new());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_fd(a.get(), fd.get(), 1 << 16) != ARCHIVE_OK) {
    contents.problem = std::string("the archive cannot be read: ") + archive_error_string(a.get());
    return contents;
  }
  archive_entry* entry = nullptr;
  int result = ARCHIVE_OK;
  while ((result = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(entry);
    const std::string member = name ? name : "";
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) {
      contents.problem = "the archive member " + member + " is neither a file nor a folder";
      return contents;
    }
    // A folder stored as `data/` is listed as `data`; a lone `/` stays as it is.
    contents.members.push_back(member.size() > 1 && member.back() == '/' ? member.substr(0, member.size() - 1)
                                                                         : member);
    if (type == AE_IFREG && member == kLauncherUpdatePath) {
      // A signed update names the launcher's bytes for the loader's check.
      logic::Sha256 sha;
      int64_t size = 0;
      std::vector<unsigned char> block(1 << 16);
      la_ssize_t got = 0;
      while ((got = archive_read_data(a.get(), block.data(), block.size())) > 0) {
        sha.Add(block.data(), static_cast<size_t>(got));
        size += got;
      }
      // Leaves `result` at ARCHIVE_OK, which the check after the loop takes for a failure, as it
      // does after a failed skip below.
      if (got < 0) break;
      contents.launcherSha256 = logic::Sha256Hex(sha.Finish());
      contents.launcherSize = size;
      continue;
    }
    if (archive_read_data_skip(a.get()) != ARCHIVE_OK) break;
  }
  if (result != ARCHIVE_EOF) {
    const char* reason = archive_error_string(a.get());
    contents.problem = std::string("the archive does not read to its end: ") + (reason ? reason : "damaged");
  }
  return contents;
}

}  // namespace publisher
