// A stop asked right after start() — before the scan thread got going — must end that run:
// the user pressed Stop, or Ctrl-C came early. And the stop a finished run left must not end
// the next one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "discovery/volume_item.h"
#include "engines/fat_recovery.h"
#include "engines/ntfs_recovery.h"
#include "engines/raw_recovery.h"
#include "libs/sigscan/sigscan.h"
#include "tests/support/fixture.h"

namespace {

struct engine_case_s {
    const char* name;
    const char* fixture;
    std::function<std::unique_ptr<recovery_base_c>()> make;
    std::function<size_t(recovery_base_c&)> found;
};

void PrintTo(const engine_case_s& c, std::ostream* out) {
    *out << c.name;
}

const engine_case_s engine_cases[] = {
    {"fat", "fat/fat12.img", [] { return std::make_unique<fat_recovery_c>(); },
     [](recovery_base_c& e) { return static_cast<fat_recovery_c&>(e).records().size(); }},
    {"ntfs", "ntfs/mixed.img", [] { return std::make_unique<ntfs_recovery_c>(); },
     [](recovery_base_c& e) { return static_cast<ntfs_recovery_c&>(e).records().size(); }},
    {"deep", "carve/carve.img", [] { return std::make_unique<raw_recovery_c>(); },
     [](recovery_base_c& e) { return static_cast<raw_recovery_c&>(e).records().size(); }},
};

class engine_flags : public ::testing::TestWithParam<engine_case_s> {};

}  // namespace

TEST_P(engine_flags, a_stop_right_after_start_is_kept_and_the_next_start_clears_it) {
    const engine_case_s& c = GetParam();
    sc_load_config("/nonexistent/Quarnel.conf");
    volume_item_s volume;
    volume.volume_path = QString::fromStdString(fixture_path(c.fixture));
    std::unique_ptr<recovery_base_c> engine = c.make();
    engine->set_volume(volume);

    engine->start();
    ASSERT_TRUE(engine->wait(60000));
    ASSERT_EQ(engine->is_stopped(), stop_run);
    const size_t whole = c.found(*engine);
    ASSERT_GT(whole, 1u) << engine->volume_refusal();

    // Asked before the thread may even have begun: the run still sees it.
    engine->start();
    engine->set_stop(stop_user);
    ASSERT_TRUE(engine->wait(60000));
    EXPECT_EQ(engine->is_stopped(), stop_user);

    // The stop left by that run is not a request for the next one.
    engine->start();
    ASSERT_TRUE(engine->wait(60000));
    EXPECT_EQ(engine->is_stopped(), stop_run);
    EXPECT_EQ(c.found(*engine), whole);
}

INSTANTIATE_TEST_SUITE_P(engines, engine_flags, ::testing::ValuesIn(engine_cases));
