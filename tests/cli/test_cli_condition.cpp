// What `quarnel-cli scan` tells of deleted files whose clusters live files took afterwards:
// the condition of each file in the JSON and the listing, damaged files left out of a
// recovery unless asked for, and the exit status when they were written.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/condition_report.h"
#include "engines/file_condition.h"
#include "tests/support/fixture.h"

namespace {

// Exit status, standard output and standard error of one run of the program.
struct cli_result_s {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `quarnel-cli scan` in UTC from the current folder, with arguments already quoted for the
// shell. Standard error goes to a numbered scratch file because run_command captures only standard
// output here, and stdin is /dev/null so nothing waits for input.
cli_result_s run_scan(const std::string& arguments) {
    static int counter = 0;
    std::string err_file = scratch_dir("condition-err") + "/stderr" + std::to_string(counter++);
    cli_result_s result;
    result.status = run_command("TZ=UTC " + shell_quote(QUARNEL_CLI_PATH) + " scan " + arguments +
                                    " 2>" + shell_quote(err_file) + " </dev/null",
                                &result.out);
    std::vector<uint8_t> err = read_file_bytes(err_file);
    result.err.assign(err.begin(), err.end());
    return result;
}

// One deleted file of a fixture as tools/make_condition_fixtures.sh recorded it.
struct expected_s {
    std::string condition;
    std::string sha256;
    std::string path;
};

// Reads lines of four tab-separated fields: condition, size, SHA-256 and path; the size is read
// and dropped. A missing manifest gives an empty list, which the size assertion in the test then
// catches.
std::vector<expected_s> read_manifest(const std::string& name) {
    std::string dir = std::string(QUARNEL_SOURCE_DIR) + "/tests/fixtures/";
    std::ifstream in(dir + name);
    std::vector<expected_s> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        expected_s e;
        std::string size;
        std::getline(fields, e.condition, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, e.sha256, '\t');
        // The path is the last field, so it runs to the end of the line.
        std::getline(fields, e.path, '\t');
        out.push_back(e);
    }
    return out;
}

// Maps each object of the JSON's "entries" array by its path. Output that does not parse gives an
// empty map, so the lookup in the test fails and names the missing path.
std::map<std::string, QJsonObject> entries_by_path(const std::string& json) {
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    std::map<std::string, QJsonObject> out;
    for (const QJsonValue& value : doc["entries"].toArray()) {
        out[value["path"].toString().toStdString()] = value.toObject();
    }
    return out;
}

// Both "partly overwritten" and "overwritten" count as damaged.
bool damaged(const expected_s& e) {
    return e.condition != "intact";
}

}  // namespace

TEST(FileCondition, JudgedFromTheClustersInUse) {
    // Each case gives the cluster count, how many of them live files now use, and whether the
    // first cluster is among them. A used first cluster makes the file overwritten at once. An
    // in_use above the count is still judged overwritten, with the returned in_use kept at most
    // clusters, as the EXPECT_LE below checks.
    struct case_s {
        uint64_t clusters, in_use;
        bool first_in_use;
        file_condition state;
    } cases[] = {
        {0, 0, false, file_condition::intact},  // no data: nothing to lose (resident, empty)
        {4, 0, false, file_condition::intact},
        {4, 1, false, file_condition::partly_overwritten},
        {4, 3, false, file_condition::partly_overwritten},
        {4, 4, false, file_condition::overwritten},  // all of it (NTFS)
        {4, 1, true, file_condition::overwritten},   // its first cluster (FAT)
        {4, 9, false, file_condition::overwritten},  // never more in use than it has
    };
    for (const case_s& c : cases) {
        file_condition_s judged = judge_file_condition(c.clusters, c.in_use, c.first_in_use);
        EXPECT_EQ(judged.state, c.state) << c.clusters << " " << c.in_use;
        EXPECT_LE(judged.in_use, judged.clusters);
    }
    // condition_column rounds the used share: 2 of 3 clusters is 66.7%, shown as "partly 67%",
    // while 1 of 1000 (0.1%) is shown as 1%. A folder shows "-" whatever its condition.
    found_item_s item;
    item.condition = judge_file_condition(3, 2, false);
    EXPECT_EQ(condition_column(item), "partly 67%");
    item.condition = judge_file_condition(1000, 1, false);
    EXPECT_EQ(condition_column(item), "partly 1%");  // never 0% for a damaged file
    item.folder = true;
    EXPECT_EQ(condition_column(item), "-");
}

TEST(CliCondition, OverwrittenFilesAreNamedAndLeftOutUnlessAsked) {
    for (const char* name : {"fat", "ntfs"}) {
        SCOPED_TRACE(name);
        std::string image = fixture_path(std::string("condition/") + name + ".img");
        std::vector<expected_s> files =
            read_manifest(std::string("condition/") + name + ".manifest");
        // The fat fixture holds three deleted files and the ntfs one four; each has one partly
        // overwritten and one overwritten file, as the counts checked further down show.
        ASSERT_EQ(files.size(), size_t(name == std::string("fat") ? 3 : 4));

        // The condition of each file, in the JSON and in the listing's column.
        cli_result_s listed = run_scan(shell_quote(image) + " --json");
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::map<std::string, QJsonObject> entries = entries_by_path(listed.out);
        cli_result_s text = run_scan(shell_quote(image));
        ASSERT_EQ(text.status, 0) << text.err;
        for (const expected_s& e : files) {
            ASSERT_EQ(entries.count(e.path), 1u) << e.path;
            const QJsonObject& entry = entries[e.path];
            EXPECT_EQ(entry["condition"].toString().toStdString(), e.condition) << e.path;
            double share = entry["overwritten_share"].toDouble();
            // A partly overwritten file must report a share strictly between 0 and 1, never either
            // end.
            if (e.condition == "partly overwritten") {
                EXPECT_GT(share, 0.0) << e.path;
                EXPECT_LT(share, 1.0) << e.path;
            }
            // In the listing a partly overwritten file shows "partly NN%", so only the prefix is
            // matched; other conditions appear as written.
            std::string column = e.condition == "partly overwritten" ? "partly " : e.condition;
            size_t line = text.out.find(e.path + "\n");
            ASSERT_NE(line, std::string::npos) << e.path;
            // The row is the text from just after the previous newline, or from the start of the
            // output, up to where the path begins; the column must stand in it after two spaces.
            size_t start = text.out.rfind('\n', line);
            start = start == std::string::npos ? 0 : start + 1;
            std::string row = text.out.substr(start, line - start);
            EXPECT_NE(row.find("  " + column), std::string::npos) << row;
        }

        // By default only the intact files are written, byte for byte; the others are counted.
        std::string out = scratch_dir(std::string("condition-") + name) + "/out";
        cli_result_s plain = run_scan(shell_quote(image) + " --json --recover " + shell_quote(out));
        EXPECT_EQ(plain.status, 0) << plain.err;
        QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(plain.out));
        // Both damaged files of each fixture are left out, so none of the recovered ones is
        // overwritten.
        EXPECT_EQ(doc["damaged_left_out"].toInteger(), 2);
        EXPECT_EQ(doc["recovered_conditions"]["overwritten"].toInteger(), 0);
        EXPECT_NE(plain.err.find("2 file(s) were left out"), std::string::npos) << plain.err;
        EXPECT_NE(plain.err.find("--include-damaged"), std::string::npos) << plain.err;
        for (const expected_s& e : files) {
            std::string written = out + "/" + e.path;
            // Exactly the intact files are written, and each matches the recorded hash.
            EXPECT_EQ(std::filesystem::exists(written), !damaged(e)) << e.path;
            if (!damaged(e)) {
                EXPECT_EQ(file_sha256(written), e.sha256) << e.path;
            }
        }

        // Asked for, the damaged files go into the same tree under their names; what they
        // hold is not their own, and the exit status says so.
        std::string all = scratch_dir(std::string("condition-all-") + name) + "/out";
        cli_result_s with =
            run_scan(shell_quote(image) + " --include-damaged --recover " + shell_quote(all));
        // With damaged files written the scan ends with exit_damaged_written, and standard error
        // counts them by condition.
        EXPECT_EQ(with.status, exit_damaged_written) << with.err;
        EXPECT_NE(with.err.find("1 partly overwritten, 1 overwritten"), std::string::npos)
            << with.err;
        for (const expected_s& e : files) {
            std::string written = all + "/" + e.path;
            ASSERT_TRUE(std::filesystem::exists(written)) << e.path;
            // Damaged files exist but their content differs from the recorded hash; intact ones
            // still match it.
            EXPECT_EQ(file_sha256(written) == e.sha256, !damaged(e)) << e.path;
        }
    }
}

TEST(CliCondition, IncludeDamagedOnlyGoesWithRecover) {
    std::string image = fixture_path("condition/fat.img");
    cli_result_s result = run_scan(shell_quote(image) + " --include-damaged");
    // --include-damaged without --recover is refused with status 2 and a message naming the
    // option.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--include-damaged"), std::string::npos) << result.err;
}
