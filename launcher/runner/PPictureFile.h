#pragma once
// The files of the run's pictures (--svg, --view-svg, --view-png). A picture
// is written whole: its bytes go to a fresh temporary file in the target's
// folder (made exclusively, never through a link), which is flushed, closed
// and renamed over the target only when every step succeeded. A symbolic
// link as the target is followed to the file it names and stays a link;
// anything but a regular file at its end (a device, a FIFO, a folder) is
// refused and left as it is. A failure is said once on standard error as
// "game_runner: cannot write FILE: why" and leaves no cut file behind.
#include <string>

// Whether the picture could be written to path: the folder takes a new file
// and what stands at path may be replaced. Leaves nothing behind; says why
// on standard error when not.
bool PictureFileWritable(const std::string& path);

// Writes bytes to path as above; false (said on standard error) when it
// could not.
bool WritePictureFile(const std::string& path, const std::string& bytes);
