// call, browse, the command line, the environment and the OS description.
// Children are only local tools (sh, printf, cat, tee, true, false); browse
// meets a stand-in opener put first in PATH, never a real one.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/os_info.h"
#include "kernel/runtime.h"
#include "natives_cases.h"
#include "platform/interrupt.h"
#include "platform/process_launch.h"
#include "platform/system.h"

// The process environment table. EnvironmentNamesMayStartWithEquals swaps it for a moment.
extern char** environ;

namespace zel {
namespace {

using natives_cases::Case;
using natives_cases::ErrorCase;
using natives_cases::check_errors;
using natives_cases::check_values;
using natives_cases::eval_molded;
using natives_cases::run;
using natives_cases::shell;
using natives_cases::text_of;

using ProcessTest = natives_cases::NativesTest;

// Reads the whole file as bytes; a file that cannot be opened reads as empty text.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the file, replacing whatever it held before.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// This process's children, running or not yet waited for, of every thread:
// the checks that a call leaves none behind compare them with those from
// before (the oracle python3 that other tests keep running stays).
std::vector<pid_t> children() {
    // Reads each thread's children list under /proc and sorts the result, so a list taken before a
    // call and one taken after compare as plain vectors. If the task directory cannot be opened,
    // the list is empty.
    std::vector<pid_t> out;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return out;
    while (dirent* e = readdir(tasks)) {
        // Skips the . and .. entries.
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
        for (pid_t pid; in >> pid;) out.push_back(pid);
    }
    closedir(tasks);
    std::sort(out.begin(), out.end());
    return out;
}

// Counts the entries of /proc/self/fd, including . and .. and the descriptor this listing opens
// for itself. Both counts being compared carry the same extra, so the comparison still holds.
size_t open_descriptors() {
    size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d)) n++;
    closedir(d);
    return n;
}

// ---- splitting a command line ---------------------------------------------------

TEST(ProcessCommandLine, SplitsAtWhiteSpaceOutsideQuotes) {
    // Double quotes group text and are dropped, \" gives a literal quote, and any other backslash
    // is kept. For example, x"y z"w becomes the one argument xy zw, and "" gives an empty
    // argument.
    struct SplitCase {
        const char* line;
        std::vector<std::string> args;
    };
    const SplitCase cases[] = {
        {"printf hi", {"printf", "hi"}},
        {"  a \t b  ", {"a", "b"}},
        {R"(sh -c "echo a  b")", {"sh", "-c", "echo a  b"}},
        {R"(a "" b)", {"a", "", "b"}},
        {R"(x"y z"w)", {"xy zw"}},
        {R"(say \"hi\")", {"say", "\"hi\""}},
        {R"(a\\b c\d)", {"a\\b", "c\\d"}},
        {"", {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(platform::split_command_line(c.line), c.args);
    }
}

// ---- call: results ----------------------------------------------------------------

TEST_F(ProcessTest, ExitStatus) {
    // A program that runs gives its own exit status; a path that cannot be run as a program gives
    // -1.
    const Case cases[] = {
        {R"(call/wait "true")", "0"},
        {R"(call/wait "false")", "1"},
        {R"(call/wait {sh -c "exit 7"})", "7"},
        {R"(call/wait {sh -c "kill -9 $$"})", "137"},  // 128 + the signal
        {R"(call/console "true")", "0"},                // waits as well
        {R"(call/wait/show "true")", "0"},
        {R"(call/wait "zel-no-such-program-here")", "127"},  // the shell's answer
        {R"(call/wait %/etc/passwd)", "-1"},                 // not executable
        {R"(call/wait %/)", "-1"},
    };
    check_values(cases);
}

// Without /wait, call answers the child's process id; the children lists taken before and after
// must be equal.
TEST_F(ProcessTest, WithoutWaitingAnswersTheProcessIdAndLeavesNoZombie) {
    const std::vector<pid_t> before = children();
    Cell pid = run(R"(call "true")");
    ASSERT_EQ(cell::type(&pid), uint32_t(T_INTEGER));
    EXPECT_GT(cell::get_int(&pid), 0);
    int status;
    EXPECT_EQ(waitpid(pid_t(cell::get_int(&pid)), &status, WNOHANG), -1);  // not a child of ours
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(children(), before);  // no child of ours is left
    // A program that does not exist still answers an integer, and still leaves no child behind.
    EXPECT_EQ(cell::type(&(const Cell&)run(R"(call "zel-no-such-program-here")")), uint32_t(T_INTEGER));
    EXPECT_EQ(children(), before);
}

// A halt asked for stops a waited child that ignores the interrupt (SIGTERM:
// 128 + 15) and ends a sleep early; a wake left from a halt taken since
// changes nothing. The check stands for the console's halt bit.
bool halt_pending = false;
// The check handed to the interrupt support, as the function that says whether a halt is waiting.
bool is_halt_pending() { return halt_pending; }

// The check runs once with the child's output left alone and once with it captured through a pipe.
// The child traps INT and sleeps for 30 seconds, so only the halt path can end it early, with 128
// + SIGTERM; sleep_seconds then answers a time still left, above 0.
TEST(HaltWake, EndsWaitsOnlyWhileAHaltIsPending) {
    // Installs the halt check; it is taken out again at the end of the test so that later tests do
    // not see it.
    platform::interrupt::install(is_halt_pending);
    platform::LaunchPlan plan;
    plan.command = "trap '' INT; exec sleep 30";
    plan.shell = true;
    plan.wait = true;
    for (bool capture : {false, true}) {
        std::string out;
        plan.output = platform::StreamPlan{};
        // PIPE capture collects the child's standard output into out.
        if (capture) plan.output = {platform::Stream::PIPE, nullptr, nullptr, 0, &out};
        halt_pending = true;
        EXPECT_EQ(platform::launch(plan), 128 + SIGTERM) << capture;
        EXPECT_GT(platform::sleep_seconds(30), 0) << capture;
        halt_pending = false;
        // A wake sent after the halt was cleared must not end the next launch or the next sleep.
        platform::interrupt::notify();  // a wake whose halt was taken
        platform::LaunchPlan quick = plan;
        quick.command = "printf x";
        EXPECT_EQ(platform::launch(quick), 0) << capture;
        EXPECT_EQ(out, capture ? "x" : "") << capture;
        platform::interrupt::notify();
        // The short sleep finishes in full and answers 0, despite the wake sent just before it.
        EXPECT_EQ(platform::sleep_seconds(0.01), 0) << capture;
    }
    platform::interrupt::install(nullptr);
}

TEST_F(ProcessTest, ShellCommands) {
    const Case cases[] = {
        // A shell built-in is not a program: the command runs through the shell.
        {R"(out: copy "" call/output "cd / && pwd" out out)", R"("/^/")"},
        {R"~(out: copy "" call/shell/output "printf '%s' $((6 * 7))" out out)~", R"("42")"},
        // Without the shell, its syntax reaches the program as plain arguments.
        {R"(out: copy "" call/output "printf %s|%s a;b $HOME" out out)", R"("a;b|$HOME")"},
    };
    check_values(cases);
}

// ---- call: redirections ---------------------------------------------------------

TEST_F(ProcessTest, CapturesIntoStringsAndBinaries) {
    // A string target gets the child's output appended, a binary target gets the raw bytes, and
    // /input sends data from the given series position onward.
    const Case cases[] = {
        {R"(out: copy "" call/output "printf hello" out out)", R"("hello")"},
        {R"(out: copy "a" call/output "printf bc" out out)", R"("abc")"},  // appended
        {R"(out: copy #{} call/output {printf \001\377} out out)", "#{01FF}"},
        {R"(err: copy "" call/error {sh -c "printf oops >&2"} err err)", R"("oops")"},
        {R"(out: copy "" err: copy "" call/output/error {sh -c "printf 1; printf 2 >&2"} out err reduce [out err])",
         R"(["1" "2"])"},
        {R"(out: copy "" call/input/output "cat" "héllo" out out)", R"("héllo")"},
        {R"(out: copy "" call/input/output "cat" next "abc" out out)", R"("bc")"},
        {R"(out: copy #{} call/input/output "cat" #{00FF10} out out)", "#{00FF10}"},
        {R"(out: copy "" call/input/output "cat" "" out out)", R"("")"},
        {R"(out: copy "" call/input/output "true" "ignored" out out)", R"("")"},  // input never read
    };
    check_values(cases);
}

TEST_F(ProcessTest, MalformedUtf8BecomesReplacementCharacters) {
    // \377 is never valid UTF-8, and \303 at the end starts a sequence that never finishes; each
    // becomes one replacement character.
    Cell out = run(R"(out: copy "" call/output {printf A\377\303} out out)");
    EXPECT_EQ(text_of(&out), "A\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(ProcessTest, FileRedirections) {
    test_support::TempDir dir{"process"};
    write_file(dir.file("in.txt"), "from a file\n");
    std::string in = "%" + dir.file("in.txt"), out = "%" + dir.file("out.txt");
    // Output sent to a file is appended: abc, then def, then e written through /error give abcdef
    // and then abcdefe.
    run(("call/output \"printf abc\" " + out).c_str());
    EXPECT_EQ(eval_molded(("call/output \"printf def\" " + out).c_str()), "0");
    EXPECT_EQ(read_file(dir.file("out.txt")), "abcdef");  // appended
    EXPECT_EQ(eval_molded(("s: copy \"\" call/input/output \"cat\" " + in + " s s").c_str()), R"("from a file^/")");
    run(("call/error {sh -c \"printf e >&2\"} " + out).c_str());
    EXPECT_EQ(read_file(dir.file("out.txt")), "abcdefe");
    // A missing input file, a directory as input and an output path under a missing directory each
    // make call answer -1.
    const std::string failures[] = {
        "call/input \"cat\" %" + dir.file("missing"),
        "call/input \"cat\" %" + dir.path + "/",  // a directory
        "call/output \"true\" %" + dir.file("no/such/dir"),
    };
    for (const std::string& code : failures) EXPECT_EQ(eval_molded(code.c_str()), "-1") << code;
}

TEST_F(ProcessTest, FileCommandIsOneProgramWhateverItsPathHolds) {
    test_support::TempDir dir{"process"};
    // The file name holds a space and shell syntax; whether run through the shell or not, the file
    // must run as one program with no arguments ($# is 0), and nothing in its name may run.
    std::string script = dir.file("a b$(touch x)");
    write_file(script, "#!/bin/sh\nprintf 'ran %s' \"$#\"\n");
    chmod(script.c_str(), 0755);
    std::string code = "out: copy \"\" call/output %\"" + script + "\" out out";
    EXPECT_EQ(eval_molded(code.c_str()), R"("ran 0")");
    code = "out: copy \"\" call/shell/output %\"" + script + "\" out out";
    EXPECT_EQ(eval_molded(code.c_str()), R"("ran 0")");
    EXPECT_NE(access("x", F_OK), 0);
    EXPECT_NE(access(dir.file("x").c_str(), F_OK), 0);
    // A bare name is the file in the current directory, not a program in PATH.
    write_file(dir.file("true"), "#!/bin/sh\nprintf local\n");
    chmod(dir.file("true").c_str(), 0755);
    // The working directory is put back before the result is checked, so a failed check does not
    // leave it changed for the tests after this one.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    std::string molded = eval_molded(R"(out: copy "" call/output %true out out)");
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(molded, R"("local")");
}

TEST_F(ProcessTest, ChildSeesTheEnvironment) {
    // set-env changes this process's environment, which the child inherits; setting the variable
    // to none removes it afterwards.
    run(R"(set-env "ZEL_PROCESS_VAR" "v=1")");
    EXPECT_EQ(eval_molded(R"(out: copy "" call/output "printenv ZEL_PROCESS_VAR" out out)"), R"("v=1^/")");
    run(R"(set-env "ZEL_PROCESS_VAR" none)");
}

// A child that writes much to both outputs while it reads much: each side
// must be served as it comes, or both processes wait forever.
TEST_F(ProcessTest, LargeStreamsBothWaysDoNotDeadlock) {
    // Each line has 52 characters plus a newline, 53 in all, so 40000 lines come to 2120000
    // characters; that is the length the check expects.
    run(R"(big: copy "" loop 40000 [append big "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEF^/"])");
    // tee copies its input to standard output and to standard error, so all three pipes are busy
    // at once.
    Cell same = run(R"(out: copy "" err: copy "" call/input/output/error {sh -c "tee /dev/stderr"} big out err
                       reduce [length? big equal? out big equal? err big])");
    EXPECT_EQ(natives_cases::molded(same), "[2120000 true true]");
}

TEST_F(ProcessTest, LeavesNoDescriptorOpen) {
    // The runs include failure paths, a missing program and an output directory that does not
    // exist, which must close whatever they opened too.
    size_t before = open_descriptors();
    run(R"(out: copy "" err: copy "" call/input/output/error "cat" "x" out err)");
    run(R"(call/wait "zel-no-such-program-here")");
    run(R"(call "true")");
    run(R"(call/output "true" %/nonexistent-dir/out)");
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ProcessTest, TextTheSystemCannotTake) {
    // A NUL (^@) in a command or in a file path cannot be handed to the system and raises
    // invalid-arg; an integer is not an accepted command.
    const ErrorCase cases[] = {
        {R"(call/wait "printf a^@b")", Err::script_invalid_arg},
        {R"(call/output "true" %"/tmp/a^@b")", Err::script_invalid_arg},
        {R"(call/wait 1)", Err::script_expect_arg},
    };
    check_errors(cases);
    // A NUL inside the input data passes through cat unchanged, so a, NUL and b give a length of
    // 3.
    EXPECT_EQ(eval_molded(R"(out: copy "" call/input/output "cat" "a^@b" out length? out)"), "3");  // data may
}

// ---- browse --------------------------------------------------------------------------

// A stand-in opener first in PATH: it writes its arguments, one per line, to a
// file that appears whole when it is done.
struct StandInOpener {
    // Puts an executable script named xdg-open in a temporary directory and places that directory
    // first in PATH for the lifetime of this object; the destructor puts back the saved PATH.
    test_support::TempDir dir{"process"};
    std::string saved_path;
    std::string result;
    StandInOpener() {
        saved_path = getenv("PATH");
        result = dir.file("opened");
        // The script writes to a .part file and then renames it, so opened() never reads a file
        // that is only half written.
        write_file(dir.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + result + ".part'\nmv '" + result +
                                             ".part' '" + result + "'\n");
        chmod(dir.file("xdg-open").c_str(), 0755);
        setenv("PATH", (dir.path + ":" + saved_path).c_str(), 1);
    }
    ~StandInOpener() { setenv("PATH", saved_path.c_str(), 1); }
    // The arguments the opener got; it runs on its own, so wait for its file.
    std::string opened() {
        // Polls up to 2000 times, 5 ms apart, which is about ten seconds, then reads the file and
        // deletes it, so the next case waits for a new one.
        for (int i = 0; i < 2000 && access(result.c_str(), F_OK) != 0; i++) usleep(5000);
        std::string text = read_file(result);
        unlink(result.c_str());
        return text;
    }
};

// Each target must reach the opener as exactly one argument, with no shell expansion; a file name
// that starts with - is given a ./ prefix, so it is never read as an option.
TEST_F(ProcessTest, BrowseHandsTheTargetToTheOpenerAsOneArgument) {
    const std::vector<pid_t> before = children();
    StandInOpener opener;
    struct BrowseCase {
        const char* code;
        const char* argument;
    };
    const BrowseCase cases[] = {
        {R"(browse http://example.com/a?b=1&c=2)", "http://example.com/a?b=1&c=2\n"},
        {R"~(browse to url! "http://x/;touch${IFS}pwned $(touch pwned)")~", "http://x/;touch${IFS}pwned $(touch pwned)\n"},
        {R"(browse %"/tmp/a b.txt")", "/tmp/a b.txt\n"},
        {R"(browse %-rf)", "./-rf\n"},  // never taken for an option
    };
    for (const BrowseCase& c : cases) {
        SCOPED_TRACE(c.code);
        // browse answers unset, with no process id.
        EXPECT_EQ(eval_molded(c.code), "unset");
        EXPECT_EQ(opener.opened(), c.argument);
    }
    // No file named pwned may appear, which shows the shell syntax in the URL never ran.
    EXPECT_NE(access("pwned", F_OK), 0);
    EXPECT_EQ(children(), before);  // no zombie
    // A URL starting with --, a NUL in a file name, and a string in place of a url or file each
    // raise an error.
    const ErrorCase errors[] = {
        {R"(browse to url! "--help")", Err::script_invalid_arg},
        {R"(browse %"a^@b")", Err::script_invalid_arg},
        {R"(browse "text")", Err::script_expect_arg},
    };
    check_errors(errors);
}

TEST_F(ProcessTest, BrowseWithoutAnOpenerDoesNothing) {
    // PATH is pointed at an empty directory, so no opener can be found; it is put back before the
    // check, so a failure cannot leave it changed.
    std::string saved = getenv("PATH");
    test_support::TempDir empty{"process"};
    setenv("PATH", empty.path.c_str(), 1);
    std::string molded = eval_molded("browse http://example.com");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(molded, "unset");
}

// ---- environment, OS description, type check ----------------------------------------

TEST_F(ProcessTest, EnvironmentNamesMayStartWithEquals) {
    // environ is swapped only for the call to platform::environment and restored right after it,
    // before any check runs.
    char** saved = environ;
    // Each entry is split at the first = after its first character: "=D:=D:\x" gives the name
    // "=D:", "A=1=2" gives "A" and "1=2", and "C", which has no =, gets an empty value.
    char entries[][16] = {"=D:=D:\\x", "A=1=2", "B=", "C"};
    char* fake[] = {entries[0], entries[1], entries[2], entries[3], nullptr};
    environ = fake;
    Cell* map = platform::environment();
    environ = saved;
    EXPECT_EQ(natives_cases::molded(*map), R"(#["=D:" "D:\x" "A" "1=2" "B" "" "C" ""])");
}

TEST(ProcessOsInfo, DescribesFromUnameTexts) {
    struct OsCase {
        const char *system, *release, *version, *machine;
        const char *name, *arch;
        uint8_t numbers[3];
        int32_t build;
    };
    // The version is read from the release, with missing parts as 0 and parts above 255 held at
    // 255; the build is the number after #, 0 when there is none, and held at 2147483647 when it
    // is too large. Machine names map to the arch word, and an unlisted machine gives Unknown.
    const OsCase cases[] = {
        {"Linux", "6.1.0-18-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1", "x86_64", "Linux 6.1.0-18-amd64",
         "x86-64", {6, 1, 0}, 1},
        {"Linux", "5.4.300", "#42 SMP", "aarch64", "Linux 5.4.300", "ARM64", {5, 4, 255}, 42},
        {"Linux", "6", "", "armv7l", "Linux 6", "ARM", {6, 0, 0}, 0},
        {"Linux", "4.19.0", "#7", "i686", "Linux 4.19.0", "x86-32", {4, 19, 0}, 7},
        {"Linux", "6.6.1", "#3", "ia64", "Linux 6.6.1", "IA-64", {6, 6, 1}, 3},
        {"Linux", "6.6.1", "#99999999999", "riscv64", "Linux 6.6.1", "Unknown", {6, 6, 1}, 2147483647},
    };
    for (const OsCase& c : cases) {
        SCOPED_TRACE(c.release);
        platform::OsDescription d = platform::describe_os(c.system, c.release, c.version, c.machine);
        EXPECT_EQ(d.name, c.name);
        EXPECT_STREQ(d.arch, c.arch);
        EXPECT_EQ(std::vector<uint8_t>(d.version, d.version + 3), std::vector<uint8_t>(c.numbers, c.numbers + 3));
        EXPECT_EQ(d.build, c.build);
    }
}

TEST_F(ProcessTest, OsInfoFillsTheObjectAsUnameSays) {
    // The object is made with every field none; os_info then fills them in from uname.
    Cell object = run("o: make object! [name: arch: version: build: other: none] o");
    platform::os_info(&object);
    EXPECT_EQ(text_of(&(const Cell&)run("o/name")), "Linux " + shell("uname -r"));
    EXPECT_EQ(eval_molded("reduce [type? o/arch type? o/version type? o/build o/other]"),
              "[word! tuple! integer! none]");
    EXPECT_EQ(eval_molded("o/build"), shell("uname -v | sed 's/^#\\([0-9]*\\).*/\\1/'"));
    // The arch word is checked only on an x86_64 machine, where its expected value is known.
    if (shell("uname -m") == "x86_64") {
        EXPECT_EQ(eval_molded("o/arch"), "x86-64");
    }
    EXPECT_EQ(eval_molded("o/version/1"), shell("uname -r | cut -d. -f1"));
}

}  // namespace
}  // namespace zel
