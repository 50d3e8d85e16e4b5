#pragma once
// The permission bits of a restored file. Restore records carry none, so a
// restored file keeps the bits of the file it replaces (0644 for a new one)
// without set-id or sticky bits, which a download must never grant, and a
// program gets the run bit wherever it may be read: otherwise an update
// restored from part files could not start its own programs.
#include <optional>
#include <string_view>

namespace logic {

// At least this many first bytes tell whether a file is a program.
inline constexpr size_t kProgramMagicSize = 4;

// A program starts with an ELF header ("\x7f" "ELF") or with "#!".
bool LooksLikeAProgram(std::string_view firstBytes);

// The bits of a file the launcher installs over `replacedMode` (0644 for a
// new file): the replaced file's, without set-id, sticky or others' write
// bits, which an update must never grant to whatever it brings.
unsigned InstalledFileMode(std::optional<unsigned> replacedMode);
// InstalledFileMode, and for a program the run bit wherever read is allowed.
unsigned RestoredFileMode(std::optional<unsigned> replacedMode, bool program);

}  // namespace logic
