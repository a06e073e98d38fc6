#pragma once

#include <string>

// What one run of quarnel-cli gave.
struct cli_run_s {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs quarnel-cli with `arguments` (already quoted for the shell) from the folder that holds
// it, where its deep-scan file types lie, in UTC. `prefix` goes before the program (e.g. a
// command that runs it as another user).
cli_run_s run_quarnel_cli(const std::string& arguments, const std::string& prefix = "");

// How often `part` occurs in `text`.
size_t count_of(const std::string& text, const std::string& part);
