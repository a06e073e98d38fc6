// quarnel-cli run as root through sudo or pkexec: everything it writes for the user (the
// recovered files, the folders made for them, a saved result) belongs to that user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t some_user = 4321;
constexpr gid_t some_group = 8765;

// Paths below `dir` (and `dir` itself) not owned by some_user:some_group.
std::vector<std::string> not_handed_over(const std::string& dir) {
    std::vector<std::string> wrong;
    auto check = [&wrong](const fs::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || info.st_uid != some_user ||
            info.st_gid != some_group) {
            wrong.push_back(path.string());
        }
    };
    check(dir);
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        check(entry.path());
    }
    return wrong;
}

size_t files_below(const std::string& dir) {
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

class cli_owner : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "runs quarnel-cli as root on behalf of another user";
        }
    }
    // quarnel-cli with `environment` before it; its exit status, output in `out`.
    int run(const std::string& environment, const std::string& arguments, std::string& out) {
        return run_command("env -u PKEXEC_UID -u SUDO_UID -u SUDO_GID " + environment + " " +
                               shell_quote(QUARNEL_CLI_PATH) + " " + arguments + " 2>&1",
                           &out);
    }
};

}  // namespace

TEST_F(cli_owner, scan_under_sudo_gives_the_tree_to_the_user) {
    const std::string image = fixture_path("fat/fat32.img");
    const std::string out = scratch_dir("owner-sudo") + "/recovered/here";
    std::string log;
    ASSERT_EQ(run("SUDO_UID=4321 SUDO_GID=8765",
                  "scan " + shell_quote(image) + " --recover " + shell_quote(out), log),
              0)
        << log;
    EXPECT_EQ(files_below(out), 8u);
    EXPECT_EQ(not_handed_over(fs::path(out).parent_path().string()), std::vector<std::string>{});
    // The folder the user gave, when it was there before, stays as it was.
    struct stat above {};
    ASSERT_EQ(::stat(fs::path(out).parent_path().parent_path().c_str(), &above), 0);
    EXPECT_EQ(above.st_uid, 0u);
}

TEST_F(cli_owner, deep_scan_its_saved_result_and_load_under_pkexec) {
    const std::string image = fixture_path("carve/carve.img");
    const std::string dir = scratch_dir("owner-pkexec");
    // pkexec names only the user; this one has no entry in the user database, so the files
    // keep their group and only the owner is checked.
    std::string log;
    ASSERT_EQ(run("PKEXEC_UID=4321",
                  "scan " + shell_quote(image) + " --deep --whole-disk --save " +
                      shell_quote(dir + "/r.sav") + " --recover " + shell_quote(dir + "/scan"),
                  log),
              0)
        << log;
    ASSERT_EQ(
        run("PKEXEC_UID=4321",
            "load " + shell_quote(dir + "/r.sav") + " --recover " + shell_quote(dir + "/load"),
            log),
        0)
        << log;
    for (const std::string& made : {dir + "/r.sav", dir + "/scan", dir + "/load"}) {
        struct stat info {};
        ASSERT_EQ(::lstat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_uid, some_user) << made;
    }
    EXPECT_GT(files_below(dir + "/scan"), 20u);
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/load")) {
        struct stat info {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, some_user) << entry.path();
    }
}
