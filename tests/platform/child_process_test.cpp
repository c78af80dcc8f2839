// Child processes with real children (sh, sleep, cat): streams, exit codes and signals, the
// environment filter, process groups, deadlines and caps, and that nothing is left running.
#include "platform/child_process.hpp"

#include "utils/private_files.hpp"

#include "../support/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace qorda::platform;
using namespace std::chrono_literals;

namespace {

// The script goes to sh as one argument, so quoting, pipes and $$ in it are the shell's to
// interpret, not the spawning code's.
SpawnOptions sh(std::string script) {
    SpawnOptions o;
    o.argv = {"sh", "-c", std::move(script)};
    return o;
}

// A failed run is recorded without ending the test, and the caller gets a default RunResult, so
// cleanup after the call still runs. The error is read only when the check fails, which is when
// there is no value.
RunResult run_ok(const SpawnOptions& spawn, RunOptions run = {}) {
    auto result = run_child(spawn, run);
    EXPECT_TRUE(result.has_value()) << result.error();
    return result ? std::move(*result) : RunResult{};
}

// Trailing newlines and spaces are cut before parsing, so "1234\n" gives 1234. Text that does not
// start with a number leaves -1, so check for a positive result before passing it to kill(), where
// -1 addresses every process we may signal.
pid_t parse_pid(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    pid_t pid = -1;
    std::from_chars(text.data(), text.data() + text.size(), pid);
    return pid;
}

using qorda::testing::ends_within;

}  // namespace

TEST(ChildProcess, ExitCodesSignalsAndTheShellConvention) {
    // A child ends either by code or by signal, so each row fills exactly one of the two.
    // shell_code folds both into one number, 128 plus the signal: SIGTERM is 15, giving 143, and
    // SIGKILL is 9, giving 137.
    struct Case {
        const char* script;
        std::optional<int> code;
        std::optional<int> signal;
        int shell_code;
        const char* text;
    };
    const Case cases[] = {
        {"exit 0", 0, std::nullopt, 0, "exit status: 0"},
        {"exit 3", 3, std::nullopt, 3, "exit status: 3"},
        {"kill -TERM $$", std::nullopt, SIGTERM, 143, "signal: 15 (SIGTERM)"},
        {"kill -KILL $$", std::nullopt, SIGKILL, 137, "signal: 9 (SIGKILL)"},
    };
    for (const auto& c : cases) {
        const auto r = run_ok(sh(c.script));
        EXPECT_EQ(r.status.code, c.code) << c.script;
        EXPECT_EQ(r.status.signal, c.signal) << c.script;
        EXPECT_EQ(r.status.shell_code(), c.shell_code) << c.script;
        EXPECT_EQ(r.status.text(), c.text) << c.script;
    }
}

TEST(ChildProcess, BothOutputsAreReadConcurrentlyAndStandardInputIsFed) {
    // Each stream well past a pipe's buffer: a reader that drained one stream first would hang.
    auto both =
        run_ok(sh("head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; "
                  "head -c 300000 /dev/zero | tr '\\0' o"));
    EXPECT_EQ(both.status.code, 0);
    // Standard output is written before and after the standard error block, 300000 bytes each
    // time, so the two parts must join to 600000 with no error bytes between them.
    EXPECT_EQ(both.stdout_data, std::string(600000, 'o'));
    EXPECT_EQ(both.stderr_data, std::string(300000, 'e'));

    // Input larger than a pipe holds while the child echoes it back.
    std::string input;
    // Counting up makes every line different, so a lost, repeated or reordered chunk shows in the
    // comparison, which a run of one character would hide.
    for (int i = 0; input.size() < 500000; ++i) input += std::to_string(i) + "\n";
    SpawnOptions cat;
    cat.argv = {"cat"};
    cat.stdin_mode = ChildStdio::Pipe;
    RunOptions run;
    run.stdin_data = input;
    const auto echoed = run_ok(cat, run);
    EXPECT_EQ(echoed.stdout_data, input);

    // A child that reads nothing of its input still ends cleanly: no SIGPIPE reaches us.
    SpawnOptions ignoring = sh("exit 0");
    ignoring.stdin_mode = ChildStdio::Pipe;
    // One MiB is more than a pipe holds by default, so the write cannot simply be parked in the
    // buffer and must meet the closed read end.
    run.stdin_data = std::string(1 << 20, 'x');
    EXPECT_EQ(run_ok(ignoring, run).status.code, 0);

    // Null standard input reads as empty.
    EXPECT_EQ(run_ok(sh("wc -c")).stdout_data, "0\n");
}

TEST(ChildProcess, DeadlineKillsTheWholeProcessGroup) {
    RunOptions run;
    run.deadline = 300ms;
    // The shell prints the id of its background sleep and then blocks in wait, so only the
    // deadline can end the run early. The id has to survive in the output collected before the
    // kill.
    const auto r = run_ok(sh("sleep 60 & echo $!; wait"), run);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.output_limit_exceeded);
    EXPECT_EQ(r.status.signal, SIGKILL);
    const pid_t grandchild = parse_pid(r.stdout_data);
    ASSERT_GT(grandchild, 0) << r.stdout_data;
    EXPECT_TRUE(ends_within(grandchild, 5s)) << "the background sleep shares the group and dies with it";
}

TEST(ChildProcess, OutputCapStopsTheChild) {
    RunOptions run;
    // Each echo writes 11 bytes, so 1000 falls inside a line: 90 full lines make 990, plus 10
    // bytes of the next. The exact size checked below shows that the cut is made by bytes and not
    // at line ends.
    run.max_output_bytes = 1000;
    const auto r = run_ok(sh("while :; do echo 0123456789; done"), run);
    EXPECT_TRUE(r.output_limit_exceeded);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.stdout_data.size(), 1000u);
    EXPECT_EQ(r.status.signal, SIGKILL);
}

TEST(ChildProcess, DiscardedOverflowKeepsTheCapAndTheChildsOwnEnd) {
    // Both streams pass the cap; the child is not killed, so its own exit code comes back.
    RunOptions run;
    run.max_output_bytes = 1000;
    run.overflow = OutputOverflow::Discard;
    // With no deadline, a reader that stopped draining at the cap would leave the child blocked on
    // a full pipe, and this test would hang.
    run.deadline = std::nullopt;
    const auto r =
        run_ok(sh("head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; echo small; exit 5"), run);
    // Under Discard this flag reports that output was dropped, not that the child was stopped.
    EXPECT_TRUE(r.output_limit_exceeded);
    EXPECT_TRUE(r.stdout_truncated);
    EXPECT_TRUE(r.stderr_truncated);
    // The first 1000 bytes are kept, not the last: the zeros come first, and "small" at the end is
    // gone.
    EXPECT_EQ(r.stdout_data, std::string(1000, '\0'));
    EXPECT_EQ(r.stderr_data.size(), 1000u);
    EXPECT_EQ(r.status, (ExitStatus{5, std::nullopt}));

    const auto small = run_ok(sh("echo hi"), run);
    EXPECT_FALSE(small.stdout_truncated);
    EXPECT_FALSE(small.output_limit_exceeded);
    EXPECT_EQ(small.stdout_data, "hi\n");
}

TEST(ChildProcess, ForeignChildrenLoseOurSecrets) {
    ASSERT_EQ(::setenv("QORDA_API_KEY_SECRET", "s1", 1), 0);
    ASSERT_EQ(::setenv("QORDA_GOOGLE_CLIENT_SECRET", "s2", 1), 0);
    ASSERT_EQ(::setenv("QORDA_PLAIN_SETTING", "kept", 1), 0);
    ASSERT_EQ(::setenv("QORDA_TEST_UNSET_ME", "x", 1), 0);
    ASSERT_EQ(::setenv("QORDA_TEST_OWN_USE", "ours", 1), 0);
    // This name does not contain SECRET, so only the explicit withholding can keep it from a
    // foreign child.
    withhold_from_foreign_children("QORDA_TEST_OWN_USE");
    auto env_of = [](ChildEnvironment which) {
        SpawnOptions o;
        o.argv = {"env"};
        o.environment = which;
        // One entry overrides a variable the parent has, the other adds a new one; both must work
        // alongside the filter.
        o.set_env = {{"QORDA_PLAIN_SETTING", "replaced"}, {"CORE_TRANSCRIPTION_PORT", "0"}};
        o.unset_env = {"QORDA_TEST_UNSET_ME"};
        return run_ok(o).stdout_data;
    };
    const std::string foreign = env_of(ChildEnvironment::Foreign);
    EXPECT_EQ(foreign.find("SECRET"), std::string::npos) << foreign;
    // The newline pins the whole value, so a longer value that starts the same way would not
    // match.
    EXPECT_NE(foreign.find("QORDA_PLAIN_SETTING=replaced\n"), std::string::npos);
    EXPECT_EQ(foreign.find("QORDA_PLAIN_SETTING=kept"), std::string::npos);
    EXPECT_NE(foreign.find("CORE_TRANSCRIPTION_PORT=0\n"), std::string::npos);
    EXPECT_EQ(foreign.find("QORDA_TEST_UNSET_ME"), std::string::npos);
    EXPECT_EQ(foreign.find("QORDA_TEST_OWN_USE"), std::string::npos);
    // PATH must still be there: the filter takes variables out of the inherited environment and
    // does not start from an empty one.
    EXPECT_NE(foreign.find("PATH="), std::string::npos);

    // Our own program gets the secrets and the withheld variable alike; both restrictions apply to
    // foreign children only.
    const std::string own = env_of(ChildEnvironment::OwnProgram);
    EXPECT_NE(own.find("QORDA_API_KEY_SECRET=s1\n"), std::string::npos);
    EXPECT_NE(own.find("QORDA_GOOGLE_CLIENT_SECRET=s2\n"), std::string::npos);
    EXPECT_NE(own.find("QORDA_TEST_OWN_USE=ours\n"), std::string::npos);
    const std::vector<std::string> as_started = environment_as_started();
    EXPECT_EQ(std::ranges::count(as_started, std::string("QORDA_TEST_OWN_USE=ours")), 0);
    // The parent's own value is expected here, since set_env changed it only for the children.
    EXPECT_EQ(std::ranges::count(as_started, std::string("QORDA_PLAIN_SETTING=kept")), 1);
    for (const char* name : {"QORDA_API_KEY_SECRET", "QORDA_GOOGLE_CLIENT_SECRET", "QORDA_PLAIN_SETTING",
                             "QORDA_TEST_UNSET_ME", "QORDA_TEST_OWN_USE"})
        ::unsetenv(name);

    struct Name {
        const char* name;
        bool secret;
    };
    // A secret name starts with QORDA_ and has SECRET somewhere after it, in capitals.
    // MY_QORDA_SECRET fails on the prefix, the lower-case name on case, and QORDA_API_KEY lacks
    // the word.
    for (const auto& [name, secret] :
         {Name{"QORDA_API_KEY_SECRET", true}, Name{"QORDA_SECRET", true}, Name{"QORDA_X_SECRETS_DIR", true},
          Name{"QORDA_API_KEY", false}, Name{"MY_QORDA_SECRET", false}, Name{"qorda_api_key_secret", false}})
        EXPECT_EQ(is_secret_environment_variable(name), secret) << name;
}

TEST(ChildProcess, ChildStartsClean) {
    // A descriptor we leaked without close-on-exec, an ignored and a blocked signal: none reaches it.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    // F_DUPFD picks the lowest free descriptor from 200 up and leaves close-on-exec off, so it
    // would survive exec. The high number keeps it apart from those the shell opens itself.
    const int leaked = ::fcntl(null_fd, F_DUPFD, 200);
    ::close(null_fd);
    ASSERT_GE(leaked, 200);
    struct sigaction ignore {
    }, old_usr1{};
    // Ignored signals and the blocked mask both pass through fork and exec, unlike handlers, so
    // the child has them unless the spawn resets them.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR1, &ignore, &old_usr1);
    sigset_t usr2, old_mask;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &usr2, &old_mask);

    const auto fds = run_ok(sh("ls /proc/$$/fd"));
    // The default action of SIGUSR1 ends the shell. Had the ignore been inherited, kill would do
    // nothing and the shell would reach exit 0; a blocked SIGUSR2 would likewise stay pending.
    const auto usr1 = run_ok(sh("kill -USR1 $$; exit 0"));
    const auto blocked = run_ok(sh("kill -USR2 $$; exit 0"));
    SpawnOptions pwd = sh("pwd");
    pwd.working_directory = "/";
    const auto in_root = run_ok(pwd);

    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGUSR1, &old_usr1, nullptr);
    ::close(leaked);

    // The checks wait until the signal state and descriptor are restored, so that the rest of the
    // process does not run with them changed.
    std::istringstream listed(fds.stdout_data);
    for (std::string fd; listed >> fd;) EXPECT_NE(fd, std::to_string(leaked)) << fds.stdout_data;
    EXPECT_EQ(usr1.status.signal, SIGUSR1);
    EXPECT_EQ(blocked.status.signal, SIGUSR2);
    EXPECT_EQ(in_root.stdout_data, "/\n");
}

TEST(ChildProcess, SpawnFailuresGiveTheSystemsText) {
    const std::string not_executable = ::testing::TempDir() + "/qorda-not-executable";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    ::chmod(not_executable.c_str(), 0644);
    struct Case {
        std::string program;
        const char* error;
    };
    // Failure to start must come back from spawn itself. A child that started and then exited with
    // 127, as a shell reports a missing command, would count as a successful spawn here.
    const Case cases[] = {
        {"/nonexistent/program", "No such file or directory (os error 2)"},
        {"qorda-no-such-program-on-path", "No such file or directory (os error 2)"},
        {not_executable, "Permission denied (os error 13)"},
        {"", "Invalid argument (os error 22)"},
    };
    for (const auto& c : cases) {
        SpawnOptions o;
        o.argv = {c.program};
        auto child = Child::spawn(o);
        ASSERT_FALSE(child.has_value()) << c.program;
        EXPECT_EQ(child.error(), c.error) << c.program;
    }
    ::unlink(not_executable.c_str());

    auto beside = resolve_beside_own_executable("qorda-no-such-sibling");
    ASSERT_FALSE(beside.has_value());
    EXPECT_NE(beside.error().find("qorda-no-such-sibling: No such file or directory (os error 2)"),
              std::string::npos);
    char self[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::filesystem::path me(std::string(self, static_cast<std::size_t>(n)));
    EXPECT_EQ(resolve_beside_own_executable(me.filename().string()).value_or(""), me);
}

TEST(ChildProcess, KillReachesTheGroupAndAKillAfterTheEndSucceeds) {
    auto spawned = Child::spawn(sh("sleep 60 & echo $!; wait"));
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    auto& child = **spawned;
    // The child leads its own group, so a signal to that group reaches its descendants but not
    // this test.
    EXPECT_EQ(::getpgid(child.pid()), child.pid());
    auto out = child.take_stdout();
    ASSERT_TRUE(out.valid());
    EXPECT_FALSE(child.take_stdout().valid()) << "taken once";
    char buffer[64] = {};
    // The read blocks until the shell has printed the id, so the background sleep exists before
    // the kill below.
    ASSERT_GT(::read(out.get(), buffer, sizeof buffer - 1), 0);
    const pid_t grandchild = parse_pid(buffer);
    EXPECT_FALSE(child.has_exited());
    EXPECT_FALSE(child.try_wait().has_value());
    EXPECT_FALSE(child.wait_for(50ms).has_value());

    // One thread waits while another kills.
    std::optional<ExitStatus> seen;
    // wait() blocks here while kill() is called from the main thread, so neither may shut the
    // other out. seen is read only after the join.
    std::thread waiter([&] { seen = child.wait(); });
    ASSERT_TRUE(child.kill().has_value());
    waiter.join();
    EXPECT_EQ(seen->signal, SIGKILL);
    EXPECT_TRUE(ends_within(grandchild, 5s));
    EXPECT_TRUE(child.kill().has_value()) << "nothing left to kill is no failure";
    // The system hands out an exit status once, so the handle must remember it for later calls.
    EXPECT_EQ(child.try_wait(), seen);
}

TEST(ChildProcess, DroppedHandleKillsAndReaps) {
    SpawnOptions o;
    o.argv = {"sleep", "60"};
    o.stdout_mode = ChildStdio::Null;
    o.stderr_mode = ChildStdio::Inherit;
    pid_t pid = -1;
    {
        auto child = Child::spawn(o);
        ASSERT_TRUE(child.has_value()) << child.error();
        // The id is copied out because the handle is destroyed at the end of this block.
        pid = (*child)->pid();
    }
    // Reaped, not a zombie of ours: the id is gone at once.
    EXPECT_NE(::kill(pid, 0), 0);
    // Signal 0 only probes. A zombie would still be found, and EPERM would mean that the id
    // exists, so ESRCH is the one answer that proves it gone.
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, ParentDeathSignalFollowsTheSpawningThread) {
    std::unique_ptr<Child> child;
    std::thread spawner([&] {
        SpawnOptions o;
        o.argv = {"sleep", "60"};
        o.parent_death = ParentDeath::KillChild;
        auto spawned = Child::spawn(o);
        // The handle is moved out of the thread so that its destructor cannot be what kills the
        // child.
        if (spawned) child = std::move(*spawned);
    });
    spawner.join();
    ASSERT_TRUE(child);
    // Nothing here calls kill(), and 20 seconds is well short of the sleep's 60, so an end in this
    // time can only come from the parent-death signal.
    const auto status = child->wait_for(20s);
    ASSERT_TRUE(status.has_value()) << "the spawning thread ended, and the child with it";
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(ChildProcess, OutputLinesArriveInOrderBoundedAndAfterADescendantKeepsThePipe) {
    auto spawned =
        Child::spawn(sh("printf 'one\\n\\n0123456789\\n'; printf 'warn\\n' >&2; "
                        "sleep 60 & echo \"bg=$!\"; printf 'tail'; exit 4"));
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    auto& child = **spawned;
    std::vector<std::string> out, err;
    OutputLineHandlers handlers;
    handlers.on_stdout_line = [&](std::string_view l) { out.emplace_back(l); };
    handlers.on_stderr_line = [&](std::string_view l) { err.emplace_back(l); };
    handlers.on_error = [](std::string_view e) { ADD_FAILURE() << e; };
    // The background sleep holds standard output open; the reader still ends with the shell.
    const auto status = read_output_lines(child, child.take_stdout(), child.take_stderr(), handlers, 4);
    EXPECT_EQ(status.code, 4);
    // Lines longer than 4 bytes arrive in pieces, so 0123456789 becomes 0123, 4567 and 89, while
    // the empty line still counts as one. The total depends on how many digits the process id has.
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[0], "one");
    EXPECT_EQ(out[1], "");
    EXPECT_EQ(out[2], "0123");
    EXPECT_EQ(out[3], "4567");
    EXPECT_EQ(out[4], "89");
    EXPECT_EQ(err, std::vector<std::string>{"warn"});
    std::string joined;
    // With the id 12345 the rest arrives as "bg=1", "2345" and "tail"; joined, that is
    // "bg=12345tail". The last piece has no newline and must be delivered all the same.
    for (std::size_t i = 5; i < out.size(); ++i) joined += out[i];
    ASSERT_TRUE(joined.starts_with("bg=")) << joined;
    EXPECT_TRUE(joined.ends_with("tail")) << joined;
    // This drops the 3 characters of "bg=" and the 4 of "tail": of the 12 in "bg=12345tail", the 5
    // from index 3 remain.
    const pid_t background = parse_pid(joined.substr(3, joined.size() - 3 - 4));
    ASSERT_GT(background, 0);
    ::kill(background, SIGKILL);
    EXPECT_TRUE(ends_within(background, 5s));
}

// The program runs with the umask 077; a child gets the user's umask back, unless it writes into the
// data folder for the program.
TEST(ChildProcess, ChildrenGetTheUsersUmaskBackOrKeepTheProgramsPrivateOne) {
    // The umask belongs to the whole process, so the old one is kept for the end. 022 has to be
    // set before the next call, as it plays the user's value that children get back.
    const mode_t before = ::umask(022);
    qorda::make_created_files_private();
    // A child that merely inherited the umask would print 0077 here.
    EXPECT_EQ(run_ok(sh("umask")).stdout_data, "0022\n");
    SpawnOptions ours = sh("umask");
    ours.created_files = CreatedFiles::Private;
    EXPECT_EQ(run_ok(ours).stdout_data, "0077\n");
    ::umask(before);
}
