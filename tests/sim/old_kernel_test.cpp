// SPDX-License-Identifier: GPL-2.0-or-later
// The device runs Linux 2.6: the release build (static, on musl, from
// `make card`) must make no system call that a 2.6.16 kernel lacks. Its
// simulator runs a short session under qemu-arm -strace, and every call seen
// is checked against the calls that kernel has.
#include "support/sim_runner.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The ARM EABI system calls of Linux 2.6.16, by the names qemu prints.
const std::set<std::string>& linux2616Calls()
{
    // The set is built on the first call and then shared by reference. Lookups compare whole
    // names, so an entry must be spelled just as the trace prints it, leading underscore or number
    // suffix included, as in "_llseek" or "fstatat64". Adding a name here lets the release make
    // that call without failing the test.
    static const std::set<std::string> calls {
        "restart_syscall", "exit", "fork", "read", "write", "open", "close", "creat", "link", "unlink", "execve",
        "chdir", "mknod", "chmod", "lchown", "lseek", "getpid", "mount", "setuid", "getuid", "ptrace", "pause",
        "access", "nice", "sync", "kill", "rename", "mkdir", "rmdir", "dup", "pipe", "times", "brk", "setgid",
        "getgid", "geteuid", "getegid", "acct", "umount2", "ioctl", "fcntl", "setpgid", "umask", "chroot", "ustat",
        "dup2", "getppid", "getpgrp", "setsid", "sigaction", "setreuid", "setregid", "sigsuspend", "sigpending",
        "sethostname", "setrlimit", "getrusage", "gettimeofday", "settimeofday", "getgroups", "setgroups",
        "symlink", "readlink", "uselib", "swapon", "reboot", "munmap", "truncate", "ftruncate", "fchmod", "fchown",
        "getpriority", "setpriority", "statfs", "fstatfs", "syslog", "setitimer", "getitimer", "stat", "lstat",
        "fstat", "vhangup", "wait4", "swapoff", "sysinfo", "fsync", "sigreturn", "clone", "setdomainname", "uname",
        "adjtimex", "mprotect", "sigprocmask", "init_module", "delete_module", "quotactl", "getpgid", "fchdir",
        "bdflush", "sysfs", "personality", "setfsuid", "setfsgid", "_llseek", "getdents", "_newselect", "flock",
        "msync", "readv", "writev", "getsid", "fdatasync", "_sysctl", "mlock", "munlock", "mlockall", "munlockall",
        "sched_setparam", "sched_getparam", "sched_setscheduler", "sched_getscheduler", "sched_yield",
        "sched_get_priority_max", "sched_get_priority_min", "sched_rr_get_interval", "nanosleep", "mremap",
        "setresuid", "getresuid", "poll", "nfsservctl", "setresgid", "getresgid", "prctl", "rt_sigreturn",
        "rt_sigaction", "rt_sigprocmask", "rt_sigpending", "rt_sigtimedwait", "rt_sigqueueinfo", "rt_sigsuspend",
        "pread64", "pwrite64", "chown", "getcwd", "capget", "capset", "sigaltstack", "sendfile", "vfork",
        "ugetrlimit", "mmap2", "truncate64", "ftruncate64", "stat64", "lstat64", "fstat64", "lchown32", "getuid32",
        "getgid32", "geteuid32", "getegid32", "setreuid32", "setregid32", "getgroups32", "setgroups32", "fchown32",
        "setresuid32", "getresuid32", "setresgid32", "getresgid32", "chown32", "setuid32", "setgid32", "setfsuid32",
        "setfsgid32", "getdents64", "pivot_root", "mincore", "madvise", "fcntl64", "gettid", "readahead",
        "setxattr", "lsetxattr", "fsetxattr", "getxattr", "lgetxattr", "fgetxattr", "listxattr", "llistxattr",
        "flistxattr", "removexattr", "lremovexattr", "fremovexattr", "tkill", "sendfile64", "futex",
        "sched_setaffinity", "sched_getaffinity", "io_setup", "io_destroy", "io_getevents", "io_submit",
        "io_cancel", "exit_group", "lookup_dcookie", "epoll_create", "epoll_ctl", "epoll_wait",
        "remap_file_pages", "set_tid_address", "timer_create", "timer_settime", "timer_gettime",
        "timer_getoverrun", "timer_delete", "clock_settime", "clock_gettime", "clock_getres", "clock_nanosleep",
        "statfs64", "fstatfs64", "tgkill", "utimes", "arm_fadvise64_64", "mq_open", "mq_unlink", "mq_timedsend",
        "mq_timedreceive", "mq_notify", "mq_getsetattr", "waitid", "socket", "bind", "connect", "listen", "accept",
        "getsockname", "getpeername", "socketpair", "send", "sendto", "recv", "recvfrom", "shutdown", "setsockopt",
        "getsockopt", "sendmsg", "recvmsg", "semop", "semget", "semctl", "msgsnd", "msgrcv", "msgget", "msgctl",
        "shmat", "shmdt", "shmget", "shmctl", "add_key", "request_key", "keyctl", "semtimedop", "ioprio_set",
        "ioprio_get", "inotify_init", "inotify_add_watch", "inotify_rm_watch", "mbind", "get_mempolicy",
        "set_mempolicy",
        // new in 2.6.16
        "openat", "mkdirat", "mknodat", "fchownat", "futimesat", "fstatat64", "unlinkat", "renameat", "linkat",
        "symlinkat", "readlinkat", "fchmodat", "faccessat", "pselect6", "ppoll", "unshare",
    };
    return calls;
}

// The call a line of qemu's trace names: "PID name(arguments) = result";
// empty for other lines (results of calls cut by another thread's line).
std::string tracedCall(const std::string& line)
{
    // For "4242 openat(AT_FDCWD" the digits end at index 4, the name runs from 5 to 11, and
    // substr(5, 6) gives "openat".
    std::size_t pid = 0;
    // The cast is needed because isdigit is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    while (pid < line.size() && std::isdigit(static_cast<unsigned char>(line[pid]))) {
        ++pid;
    }
    // No leading digits, nothing after them, or something other than a space there: not the start
    // of a traced call.
    if (pid == 0 || pid >= line.size() || line[pid] != ' ') {
        return "";
    }
    std::size_t end = pid + 1;
    // Underscores count as part of the name, even as its first character; without that
    // "rt_sigaction" would be cut short and "_llseek" missed.
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) {
        ++end;
    }
    // The name must be non-empty and followed at once by its bracket. "4242 = 0" stops at the
    // equals sign with no name, and "12 files copied" stops at a space, so both give an empty
    // string.
    return end > pid + 1 && end < line.size() && line[end] == '(' ? line.substr(pid + 1, end - pid - 1) : "";
}

// Newer calls that musl tries first and, when the kernel answers ENOSYS,
// replaces with an older one by itself.
const std::map<std::string, std::string>& muslFallbacks()
{
    // The key is the newer call, the value the one used in its place. An entry belongs here only
    // if the C library makes the replacement itself, since the test then accepts the key wherever
    // it appears in the trace.
    static const std::map<std::string, std::string> fallbacks {
        {"clock_gettime64", "clock_gettime"}, // 64-bit times, Linux 5.1
        {"statx", "fstatat64"},               // Linux 4.11
    };
    return fallbacks;
}

// Only calls the session really makes are checked, so the script has to pass through the parts of
// the program that matter: loading, recording, drawing, replaying and shutting down. A new feature
// that reaches the kernel in another way needs its own step in the script.
TEST(OldKernel, TheReleaseMakesOnlySystemCallsThatLinux2616Has)
{
    const std::string releaseSim = PELMARINDOVE_RELEASE_SIM;
    if (!fs::exists(releaseSim)) {
        GTEST_SKIP() << "the release simulator " << releaseSim << " is not built (make card builds it)";
    }
    REQUIRE_TESTDATA("gpx/route.gpx", "nmea/bt451.log");
    testutil::TempDir work;
    const std::string root = work / "root";
    // An existing root is not given Routes or Tracks by the simulator, so both are made here,
    // before it starts.
    fs::create_directories(root + "/mnt/sdcard/Pelmarindove/Routes");
    fs::create_directories(root + "/mnt/sdcard/Pelmarindove/Tracks");
    fs::copy_file(testutil::testdataDir() + "/gpx/route.gpx", root + "/mnt/sdcard/Pelmarindove/Routes/route.gpx");

    // Load the plan, start the recorder, show the instrument through a
    // replayed drive, back to the menu, stop the recorder, EXIT and "Yes".
    testutil::SimRun sim(root, {"qemu-arm", "-cpu", "arm926", "-strace", releaseSim});
    // The tap at 310 105 comes twice: the first starts the recorder, the second stops it.
    std::string script = sim.script("tap 110 65\ntap 310 225\ntap 310 105\ntap 310 65\nnmea " + testutil::testdataDir() +
                                    "/nmea/bt451.log\nwait 0.5\ntap 200 150\ntap 310 105\ntap 300 225\ntap 110 225\n");
    testutil::SimExit result = sim.run({"--replay-speed", "0", "--script", script}, 300);
    ASSERT_TRUE(result.exited);
    // The trace goes to stderr too, so a failure prints just its first 2000 characters.
    ASSERT_EQ(result.status, 0) << sim.stderrText().substr(0, 2000);
    // These two log lines prove that the session got as far as loading and recording. Taps that
    // missed their buttons could still end with status 0 and leave a trace that covers much less.
    EXPECT_NE(sim.log().find("Loaded route: route.gpx"), std::string::npos) << sim.log();
    EXPECT_NE(sim.log().find("Track recorder stopped."), std::string::npos) << sim.log();

    // Counting by name reports a forbidden call once, with its number of uses, instead of once for
    // each line of the trace.
    std::map<std::string, int> seen;
    std::istringstream trace(sim.stderrText());
    for (std::string line; std::getline(trace, line);) {
        if (std::string name = tracedCall(line); !name.empty()) {
            ++seen[name];
        }
    }
    // With an empty trace the loop below would check nothing and pass, so at least eleven
    // different calls are demanded first.
    ASSERT_GT(seen.size(), 10u) << "no system calls traced";
    for (const auto& [name, count] : seen) {
        // A name such as "clock_gettime64" is not in the 2.6.16 set and would fail the check
        // below. Its replacement is looked up instead, so a fallback that the old kernel also
        // lacks is still caught.
        auto fallback = muslFallbacks().find(name);
        if (fallback != muslFallbacks().end()) {
            EXPECT_TRUE(linux2616Calls().count(fallback->second)) << name << " falls back to " << fallback->second;
            continue;
        }
        EXPECT_TRUE(linux2616Calls().count(name)) << name << " (" << count << " calls) is newer than Linux 2.6.16";
    }
}

// The card as `make card` writes it carries the fine geoid grid, and the
// release program reads it: no complaint about the grid in the log.
TEST(ReleaseCard, CarriesTheGeoidGridTheProgramReads)
{
    const fs::path card = fs::path(PELMARINDOVE_SOURCE_DIR) / "card" / "Pelmarindove";
    const std::string releaseSim = PELMARINDOVE_RELEASE_SIM;
    if (!fs::exists(card / "pelmarindove") || !fs::exists(releaseSim)) {
        GTEST_SKIP() << "the release card " << card << " is not built (make card builds it)";
    }
    REQUIRE_TESTDATA("egm96s.dem");
    // Asserted before the comparison, so that a missing grid is reported as such and not as a
    // difference in content.
    ASSERT_TRUE(fs::exists(card / "egm96s.dem"));
    EXPECT_EQ(testutil::readFile(card / "egm96s.dem"), testutil::readFile(testutil::testdataDir() + "/egm96s.dem"));

    testutil::TempDir work;
    const std::string root = work / "root";
    // The parent folder must exist already: the recursive copy creates Pelmarindove itself but not
    // the folders above it.
    fs::create_directories(root + "/mnt/sdcard");
    // The program writes its log into the card folder, so it runs on a copy and the built card
    // stays as it was.
    fs::copy(card, root + "/mnt/sdcard/Pelmarindove", fs::copy_options::recursive);
    testutil::SimRun sim(root, {"qemu-arm", "-cpu", "arm926", releaseSim});
    // The script only touches EXIT and "Yes", so the grid has to be dealt with in a plain start
    // and shutdown.
    testutil::SimExit result = sim.run({"--script", sim.script("tap 300 225\ntap 110 225\n")}, 300);
    ASSERT_TRUE(result.exited);
    ASSERT_EQ(result.status, 0) << sim.stderrText();
    // An empty log would also satisfy the next check, so the start line is looked for first.
    EXPECT_NE(sim.log().find("Started Pelmarindove"), std::string::npos) << sim.log();
    // Every mention of the name fails here, not just an error, so a harmless log message
    // containing "egm96" would break this test.
    EXPECT_EQ(sim.log().find("egm96"), std::string::npos) << sim.log();
}

} // namespace
