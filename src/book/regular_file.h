// Opening the engine's own files without ever blocking. Only regular files are read or written:
// a FIFO, a device or a directory under one of the engine's file names is treated as absent for
// reading and is never written into. The type is checked with fstat on the descriptor that was
// opened (with O_NONBLOCK, so that opening a FIFO returns at once), never on the name beforehand.
#pragma once

#include <cstdio>

// Opens the regular file at path for reading with the stdio mode given ("r" or "rb"). Returns
// nullptr with errno set when it cannot be opened; anything that is not a regular file gives
// nullptr with errno ENOENT, as a missing file does.
FILE* open_regular_file_for_reading(const char* path, const char* mode);

// Opens path for writing, creating a regular file when the name is free: emptied first, or with
// every write appended when append is set. A name held by anything but a regular file gives
// nullptr (errno EINVAL), as does a FIFO without a reader (ENXIO).
FILE* open_regular_file_for_writing(const char* path, bool append);
