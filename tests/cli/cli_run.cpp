/*
 * Runs quarnel-cli through the shell from its own folder, capturing the exit status, standard
 * output and, through a file, standard error; also counts substrings in such output.
 */
#include "tests/cli/cli_run.h"

#include <atomic>
#include <filesystem>
#include <vector>

#include "tests/support/fixture.h"

cli_run_s run_quarnel_cli(const std::string& arguments, const std::string& prefix) {
    // Atomic, so every call in this process writes its standard error to a file of its own.
    static std::atomic<int> counter{0};
    const std::string err_file = scratch_dir("cli-run-err") + "/stderr" + std::to_string(counter++);
    const std::string cli = QUARNEL_CLI_PATH;
    cli_run_s result;
    result.status =
        run_command("cd " + shell_quote(std::filesystem::path(cli).parent_path().string()) +
                        " && TZ=UTC " + prefix + " " + shell_quote(cli) + " " + arguments + " 2>" +
                        shell_quote(err_file) + " </dev/null",
                    &result.out);
    const std::vector<uint8_t> err = read_file_bytes(err_file);
    result.err.assign(err.begin(), err.end());
    return result;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}
