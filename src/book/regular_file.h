// Opening the engine's own files without ever blocking, and never through a link that another
// user has planted. Only regular files are read or written: a FIFO, a device or a directory under
// one of the engine's file names is treated as absent for reading and is never written into. The
// type is checked with fstat on the descriptor that was opened (with O_NONBLOCK, so that opening
// a FIFO returns at once), never on the name beforehand.
//
// A symbolic link under one of the engine's names is followed only when it belongs to the
// engine's own user or to the owner of the directory that holds it (the rule the kernel applies
// in world-writable sticky directories), and in the second case only to a file of that owner's
// (or a free name in a directory of that owner's), so that an engine run by root in a user's
// directory writes nowhere the user could not; a link of anybody else makes the name count as
// absent for reading and refused for writing. Every link on the way is checked in the directory it sits
// in, and the file is then opened relative to the directory it was found in, without following
// a link in its last part, so that a link put there after the check is refused too.
#pragma once

#include <limits.h>

#include <cstdio>

// A name of the engine's, with its links followed by the rule above.
struct CheckedName {
  int dir_fd = -1;          // the directory that holds `name` (O_PATH), -1 when not resolved
  char name[NAME_MAX + 1];  // the last part: no slash, and no link there at the check
  char path[PATH_MAX];      // the directory's path as the links gave it, then the name
};

enum CheckedNameResult {
  NAME_CHECKED = 1,       // dir_fd and name are set; the name may not exist yet
  NAME_FOREIGN_LINK = 0,  // a link on the way belongs to another user: not followed
  NAME_UNRESOLVED = -1,   // errno set: a directory on the way cannot be opened, a loop, too long
};

// Follows the links of path by the rule above into *checked (released with release_name).
int check_name(const char* path, CheckedName* checked);
void release_name(CheckedName* checked);

// Opens the regular file at path for reading with the stdio mode given ("r" or "rb"). Returns
// nullptr with errno set when it cannot be opened; anything that is not a regular file, and a
// link of another user, give nullptr with errno ENOENT, as a missing file does (*foreign_link,
// when given, tells the link apart).
FILE* open_regular_file_for_reading(const char* path, const char* mode,
                                    bool* foreign_link = nullptr);

// The same, for a name already checked.
FILE* open_checked_file_for_reading(const CheckedName& checked, const char* mode);

// Opens path for writing, creating a regular file when the name is free: emptied first, or with
// every write appended when append is set. A name held by anything but a regular file gives
// nullptr (errno EINVAL), as does a FIFO without a reader (ENXIO); a link of another user gives
// nullptr with errno EPERM and *foreign_link set (when given), and a link put under the checked
// name after the check gives ELOOP.
FILE* open_regular_file_for_writing(const char* path, bool append, bool* foreign_link = nullptr);
