#pragma once

#include <string>

// Why the disk, partition or image the user named cannot be scanned, as a sentence with the
// next step that fits: the errno text of what failed (a missing path, no permission), a
// folder named instead of what holds it, a file too small to hold any volume, a read that
// fails. "IMAGE@N" is judged by IMAGE. Empty when its first sector can be read.
std::string source_problem(const std::string& path);
