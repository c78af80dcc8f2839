// The environment-file syntax and the search order over the candidate directories.
#include "utils/env_file.hpp"

#include "../support/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using qorda::testing::TempDir;
using qorda::testing::write_text;
namespace env_file = qorda::env_file;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "<unset>";
}

// Every test case runs in its own process; these keep the variables the tests use clean anyway.
class EnvFile : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* n : {"FLAVOR", "APP_FLAVOR", "QT_A", "QT_B", "QT_C", "QT_FROM"}) unsetenv(n);
    }
    void TearDown() override { SetUp(); }
};

}  // namespace

TEST(EnvFileSyntax, LinesParseToTheirEntries) {
    struct Case {
        std::string line;
        std::string key;  // empty: no entry
        std::string value;
    } cases[] = {
        {"A=1", "A", "1"},
        {"  A = spaced value  ", "A", "spaced value"},
        {"export A=1", "A", "1"},
        {"export\tA=1", "A", "1"},
        {"exported=1", "exported", "1"},
        {"A=", "A", ""},
        {"A=value # comment", "A", "value"},
        {"A=value#not-a-comment", "A", "value#not-a-comment"},
        {"A='single # kept $X \\n'", "A", "single # kept $X \\n"},
        {"A=\"double \\\"q\\\" \\n \\\\ \\$\" # comment", "A", "double \"q\" \n \\ $"},
        {"A=x=y", "A", "x=y"},
        {"A.B_c9=1", "A.B_c9", "1"},
        {"A=1\r", "A", "1"},
        {"", "", ""},
        {"   ", "", ""},
        {"# comment", "", ""},
        {"  # indented comment", "", ""},
    };
    for (const auto& c : cases) {
        auto parsed = env_file::parse_line(c.line, 1);
        ASSERT_TRUE(parsed.has_value()) << c.line << ": " << parsed.error();
        if (c.key.empty()) {
            EXPECT_FALSE(parsed->has_value()) << c.line;
        } else {
            ASSERT_TRUE(parsed->has_value()) << c.line;
            EXPECT_EQ((*parsed)->key, c.key) << c.line;
            EXPECT_EQ((*parsed)->value, c.value) << c.line;
        }
    }
}

TEST(EnvFileSyntax, MalformedLinesAreRefusedWithTheirLineNumber) {
    for (const std::string line :
         {"NOEQUALS", "=value", "BAD KEY=1", "A-B=1", "A=\"open", "A='open", "A=\"x\" tail"}) {
        auto parsed = env_file::parse_line(line, 7);
        ASSERT_FALSE(parsed.has_value()) << line;
        EXPECT_NE(parsed.error().find("line 7"), std::string::npos) << parsed.error();
    }
}

TEST_F(EnvFile, TheRealEnvironmentWinsAndEarlierLinesStayAppliedOnAFailure) {
    TempDir dir;
    setenv("QT_A", "from-env", 1);
    write_text(dir / ".env.t", "\xEF\xBB\xBFQT_B=from-file\nQT_A=from-file\nbroken line\nQT_C=after\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(env_file::load_env_file(dir.path(), "t"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(env("QT_A"), "from-env");
    EXPECT_EQ(env("QT_B"), "from-file");  // the byte-order mark did not become part of the name
    EXPECT_EQ(env("QT_C"), "<unset>");
    // What the file set, for the children that must not see it; QT_A was the environment's own.
    EXPECT_EQ(env_file::applied_keys(), std::vector<std::string>{"QT_B"});
    EXPECT_EQ(err, "[flavor_env] Unable to load " + (dir / ".env.t").string() + ": missing '=' in line 3\n");
}

TEST_F(EnvFile, AMissingFileIsFalseWithoutAnyLine) {
    TempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(env_file::load_env_file(dir.path(), "dev"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(EnvFile, FlavourComesFromFlavorThenAppFlavorThenDev) {
    EXPECT_EQ(env_file::determine_flavor(), "dev");
    setenv("APP_FLAVOR", "staging", 1);
    EXPECT_EQ(env_file::determine_flavor(), "staging");
    setenv("FLAVOR", "", 1);
    EXPECT_EQ(env_file::determine_flavor(), "");  // an empty value counts as set
    setenv("FLAVOR", "\xFF", 1);
    EXPECT_EQ(env_file::determine_flavor(), "staging");  // not valid UTF-8: skipped
}

// The two candidates stand for "beside the executable" and "the build-time directory".
TEST_F(EnvFile, TheFlavourFileIsSoughtInEveryCandidateBeforeDev) {
    struct Case {
        const char* name;
        std::optional<std::string> flavor;
        std::optional<std::string> app_flavor;
        std::vector<std::pair<int, std::string>> files;  // candidate index, file name
        std::string expected;                            // "<index>:<file>" or "<unset>"
    } cases[] = {
        {"prod, only dev beside the executable", "prod", {}, {{0, ".env.dev"}}, "0:.env.dev"},
        {"prod in the build-time dir beats dev beside the executable",
         "prod",
         {},
         {{0, ".env.dev"}, {1, ".env.prod"}},
         "1:.env.prod"},
        {"the first candidate wins", "prod", {}, {{0, ".env.prod"}, {1, ".env.prod"}}, "0:.env.prod"},
        {"empty flavour looks for '.env.' first", "", {}, {{1, ".env."}, {0, ".env.dev"}}, "1:.env."},
        {"empty flavour falls back to dev", "", {}, {{1, ".env.dev"}}, "1:.env.dev"},
        {"APP_FLAVOR when FLAVOR is unset",
         {},
         "staging",
         {{1, ".env.staging"}, {0, ".env.dev"}},
         "1:.env.staging"},
        {"APP_FLAVOR falls back to dev", {}, "staging", {{1, ".env.dev"}}, "1:.env.dev"},
        {"default flavour is dev", {}, {}, {{1, ".env.dev"}, {0, ".env.prod"}}, "1:.env.dev"},
        {"nothing to load", "prod", {}, {{0, ".env.other"}}, "<unset>"},
    };
    for (const auto& c : cases) {
        SetUp();
        TempDir a, b;
        const std::filesystem::path dirs[] = {a.path(), b.path()};
        for (const auto& [index, name] : c.files)
            write_text(dirs[index] / name, "QT_FROM=" + std::to_string(index) + ":" + name + "\n");
        if (c.flavor) setenv("FLAVOR", c.flavor->c_str(), 1);
        if (c.app_flavor) setenv("APP_FLAVOR", c.app_flavor->c_str(), 1);
        env_file::load_flavor_env({a.path(), b.path()});
        EXPECT_EQ(env("QT_FROM"), c.expected) << c.name;
    }
}

TEST_F(EnvFile, AMalformedFileIsReportedOnceAndTheNextCandidateIsTried) {
    TempDir a, b;
    write_text(a / ".env.prod", "QT_A=1\nnot valid\n");
    write_text(b / ".env.prod", "QT_FROM=b\n");
    setenv("FLAVOR", "prod", 1);
    testing::internal::CaptureStderr();
    env_file::load_flavor_env({a.path(), b.path()});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(env("QT_FROM"), "b");
    EXPECT_EQ(env("QT_A"), "1");
    EXPECT_EQ(qorda::testing::split_lines(err).size(), 1u) << err;
    EXPECT_TRUE(err.starts_with("[flavor_env] Unable to load " + (a / ".env.prod").string() + ": ")) << err;
}
