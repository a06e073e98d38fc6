#pragma once

#include <string>
#include <vector>

// The folder that holds the running program, or "" when the kernel does not say.
std::string program_folder();

// Folders that may hold the files the program ships ("language.ini", "Quarnel.conf"), in the
// order they are looked in: the program's own folder (a build tree), the data folder beside it
// in an installed tree (<program>/../share/quarnel, wherever the tree was installed, staged or
// moved to), and the data folder of the prefix the program was built for.
std::vector<std::string> data_folders();
