// SPDX-License-Identifier: MIT
// Runs json_tree on a table of documents and checks each one's exit status and output:
// on success exactly the expected bytes and silence on standard error; on failure
// nothing on standard output and exactly one line on standard error.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// Drives a separate program as a black box: every document goes in as the child's standard input,
// and only its exit status and its two output streams are judged. The helpers at the top build
// rows of a table, with generators for inputs too long to write out. main takes the rows one at a
// time: run starts the child and collects a Run, faults compares that with the row, and an empty
// list of faults is a pass. All runs share one scratch directory and the same three file names in
// it, so they must stay sequential, and main removes the directory only after the last.
extern char** environ;

namespace {

// Has to equal kDepthLimit in the program's source. The cases at 1000 levels expect success and
// those at 1001 expect kTooDeep, so changing the limit on one side alone makes one of the two
// groups fail.
constexpr int kDepthLimit = 1000;  // the program's own

// The numbers repeat the program's Exit values, because they are compared with the raw exit
// status. Its status 4, for lack of resources, has no name here: no case expects it, so such a run
// is reported as a wrong status.
enum Status : int { kWritten = 0, kInvalid = 1, kNulName = 2, kTooDeep = 3 };

struct Case {
    std::string name;
    std::string input;
    int status;
    std::string output;  // what a success writes
};

Case valid(std::string name, std::string input, std::string output) {
    return {std::move(name), std::move(input), kWritten, std::move(output)};
}
// Already compact: written back unchanged.
Case same(std::string name, const std::string& input) {
    // The input is taken by reference because it is copied twice, once as what to feed and once as
    // what to expect.
    return {std::move(name), input, kWritten, input};
}
// The expected output is left empty, which is how faults comes to demand silence on standard
// output from a refusal.
Case refused(std::string name, std::string input, int status) {
    return {std::move(name), std::move(input), status, {}};
}

// n must not be negative: converted to std::size_t it would become a huge size, and reserve would
// throw.
std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
// A container passed as `inside` adds its own level. With a one-member object inside, arrays(1000,
// ...) is 1001 deep and too deep, while arrays(999, ...) is exactly at the limit, so there the NUL
// name is what gets reported.
std::string arrays(int depth, const std::string& inside = {}) {
    return repeat("[", depth) + inside + repeat("]", depth);
}
// The innermost {} is a level itself, hence one wrapper fewer than the depth: objects(3) gives
// {"a":{"a":{}}}. The depth must be at least 1, as 0 would ask repeat for -1 copies.
std::string objects(int depth) {
    return repeat(R"({"a":)", depth - 1) + "{}" + repeat("}", depth - 1);
}

// wideObject(2) gives {"member0":[0,"v"],"member1":[1,"v"]}. The names are all distinct, so no
// member replaces another and the text must come back unchanged.
std::string wideObject(int members) {
    std::string out = "{";
    for (int i = 0; i < members; ++i) {
        if (i != 0) out += ',';
        out += "\"member" + std::to_string(i) + "\":[" + std::to_string(i) + ",\"v\"]";
    }
    return out + "}";
}

std::string longArray(int elements) {
    std::string out = "[";
    // No comma goes before the first element, so longArray(3) gives [0,1,2], already compact.
    for (int i = 0; i < elements; ++i) out += (i == 0 ? "" : ",") + std::to_string(i);
    return out + "]";
}

// Bytes of every value, 0xFF among them, which no JSON text holds anywhere.
std::string garbage(std::size_t size) {
    std::string out;
    // A fixed start makes the bytes the same on every run, so a failure can be repeated.
    unsigned state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned on purpose: the product overflows, which wraps for unsigned arithmetic but is
        // undefined for signed.
        state = state * 1103515245U + 12345U;
        out += static_cast<char>(state >> 16);
    }
    // The closing byte makes the text invalid whatever the generator produced before it.
    return out + "\xFF";
}

// The literals namespace is for the s suffix on inputs with a NUL byte. Without it the std::string
// would be built from a C string and stop at the NUL: the "trailing NUL" input would shrink to [],
// which is valid JSON.
std::vector<Case> cases() {
    using namespace std::string_literals;
    // Some rows hold two errors at once to pin which one wins. Invalid text comes before depth, as
    // in "deep, then invalid" with its 2000 brackets, and depth before a NUL name, as in "NUL name
    // beyond the limit". A new row that breaks several rules must expect the status that ranks
    // first.
    return {
        // scalars at the top, numbers byte for byte
        same("zero", "0"),
        same("negative zero", "-0"),
        same("exponent with sign", "1e+10"),
        same("fraction and capital exponent", "1.50E-3"),
        same("negative fraction", "-12.25e-007"),
        same("large integer", "123456789012345678901234567890"),
        same("true", "true"),
        same("false", "false"),
        same("null", "null"),
        same("string", R"("text")"),
        same("empty string", R"("")"),
        valid("scalar in whitespace", " \t\r\n 7 \n", "7"),
        // containers
        same("empty array", "[]"),
        same("empty object", "{}"),
        same("empty array and object stay apart", R"([{},[],{"a":[],"b":{}}])"),
        valid("whitespace everywhere", " { \"a\" : [ 1 , { \"b\" : null } ] ,\n\t\"c\" : { } } ",
              R"({"a":[1,{"b":null}],"c":{}})"),
        same("document order", R"({"z":1,"y":2,"x":[3,2,1]})"),
        same("names that look like indices", R"({"1":"one","0":"zero"})"),
        same("mixed array", R"([1,"two",[3],{"four":4},true,false,null,-5.5])"),
        // repeated member names: the last value, in the first one's place
        valid("repeated name", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"),
        valid("repeated name replaces a container", R"({"a":[1,[2,{}]],"b":0,"a":{"c":1}})",
              R"({"a":{"c":1},"b":0})"),
        valid("repeated name, nested", R"([{"x":{"y":1,"y":{}},"x":{"y":[],"z":2}}])",
              R"([{"x":{"y":[],"z":2}}])"),
        // escapes
        valid("escapes written back", R"("\u0041\/\b\u001f\u007f")", "\"A/\\b\\u001f\x7f\""),
        same("escapes kept", R"("\"\\\b\f\n\r\t")"),
        valid("control escapes in lowercase", R"("\u0001\u001F\u000B")", R"("\u0001\u001f\u000b")"),
        valid("named control escapes", R"("\u0008\u000c\u000a\u000d\u0009")", R"("\b\f\n\r\t")"),
        valid("two-byte escape", R"("\u00e9")", "\"\xC3\xA9\""),
        valid("three-byte escape", R"("\u20AC\uFFFF")", "\"\xE2\x82\xAC\xEF\xBF\xBF\""),
        valid("surrogate pair", R"("\ud83d\ude00\uDBFF\uDFFF")",
              "\"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\""),
        same("NUL in a value", R"("a\u0000b")"),
        same("raw UTF-8", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\""),
        valid("escapes in a member name", R"({"\n\u00e9\/":1})", "{\"\\n\xC3\xA9/\":1}"),
        // deep and wide
        same("arrays at the limit", arrays(kDepthLimit)),
        same("objects at the limit", objects(kDepthLimit)),
        same("scalar at the limit", arrays(kDepthLimit, "\"deep\"")),
        same("20,000 members", wideObject(20000)),
        same("100,000 elements", longArray(100000)),
        // not JSON
        refused("empty input", "", kInvalid),
        refused("whitespace only", " \n\t\r", kInvalid),
        refused("other whitespace", "\f1", kInvalid),
        refused("byte-order mark", "\xEF\xBB\xBF{}", kInvalid),
        refused("NaN", "NaN", kInvalid),
        refused("Infinity", "Infinity", kInvalid),
        refused("negative Infinity", "-Infinity", kInvalid),
        refused("NaN in an array", "[1,NaN]", kInvalid),
        refused("leading zero", "01", kInvalid),
        refused("negative leading zero", "-01", kInvalid),
        refused("double zero", "[00]", kInvalid),
        refused("plus sign", "+1", kInvalid),
        refused("bare fraction", ".5", kInvalid),
        refused("no fraction digits", "1.", kInvalid),
        refused("no exponent digits", "1e+", kInvalid),
        refused("hex number", "0x10", kInvalid),
        refused("bad escape", R"("\x41")", kInvalid),
        refused("capital u escape", R"("\U0041")", kInvalid),
        refused("short u escape", R"("\u12")", kInvalid),
        refused("u escape not hex", R"("\u12G4")", kInvalid),
        refused("escape at the end", "\"\\", kInvalid),
        refused("lone high surrogate", R"("\ud800")", kInvalid),
        refused("lone low surrogate", R"("\udc00")", kInvalid),
        refused("low then high surrogate", R"("\udc00\ud800")", kInvalid),
        refused("high surrogate, other escape", R"("\ud800\u0041")", kInvalid),
        refused("high surrogate, two highs", R"("\ud800\udbff")", kInvalid),
        refused("high surrogate, raw text", R"("\ud800x")", kInvalid),
        refused("high surrogate, simple escape", R"("\ud800\n")", kInvalid),
        refused("raw newline in a string", "\"a\nb\"", kInvalid),
        refused("raw tab in a string", "\"a\tb\"", kInvalid),
        refused("raw NUL in a string", "\"a\0b\""s, kInvalid),
        refused("raw 0x1F in a name", "{\"\x1F\":1}", kInvalid),
        refused("overlong NUL", "\"\xC0\x80\"", kInvalid),
        refused("overlong two bytes", "\"\xC1\xBF\"", kInvalid),
        refused("overlong three bytes", "\"\xE0\x80\xAF\"", kInvalid),
        refused("overlong four bytes", "\"\xF0\x80\x80\xAF\"", kInvalid),
        refused("encoded high surrogate", "\"\xED\xA0\x80\"", kInvalid),
        refused("encoded low surrogate", "\"\xED\xBF\xBF\"", kInvalid),
        refused("above U+10FFFF", "\"\xF4\x90\x80\x80\"", kInvalid),
        refused("lead byte 0xF5", "\"\xF5\x80\x80\x80\"", kInvalid),
        refused("byte 0xFF", "\"\xFF\"", kInvalid),
        refused("stray continuation", "\"\x80\"", kInvalid),
        refused("truncated sequence", "\"\xE2\x82\"", kInvalid),
        refused("truncated at the end", "\"\xE2\x82", kInvalid),
        refused("invalid UTF-8 in a name", "{\"\xC3\":1}", kInvalid),
        refused("UTF-8 outside a string", "\xC3\xA9", kInvalid),
        refused("trailing value", "1 2", kInvalid),
        refused("trailing bracket", "{}}", kInvalid),
        refused("trailing garbage", "[]x", kInvalid),
        refused("trailing NUL", "[]\0"s, kInvalid),
        refused("trailing comma in an array", "[1,]", kInvalid),
        refused("trailing comma in an object", R"({"a":1,})", kInvalid),
        refused("leading comma", "[,1]", kInvalid),
        refused("missing comma", "[1 2]", kInvalid),
        refused("missing value", R"({"a":})", kInvalid),
        refused("missing colon", R"({"a" 1})", kInvalid),
        refused("name without value", R"({"a"})", kInvalid),
        refused("unquoted name", "{a:1}", kInvalid),
        refused("number as name", "{1:1}", kInvalid),
        refused("single quotes", "'a'", kInvalid),
        refused("mismatched brackets", "[}", kInvalid),
        refused("unclosed array", "[1", kInvalid),
        refused("unclosed object", R"({"a":1)", kInvalid),
        refused("unclosed string", R"("abc)", kInvalid),
        refused("truncated literal", "tru", kInvalid),
        refused("capitalised literal", "True", kInvalid),
        refused("binary garbage", garbage(4096), kInvalid),
        refused("a million unclosed arrays", repeat("[", 1000000), kInvalid),
        refused("deep, then invalid", repeat("[", 2000) + "x" + repeat("]", 2000), kInvalid),
        refused("NUL name, then invalid", R"({"\u0000":1)", kInvalid),
        // too deep
        refused("arrays beyond the limit", arrays(kDepthLimit + 1), kTooDeep),
        refused("objects beyond the limit", objects(kDepthLimit + 1), kTooDeep),
        refused("a million arrays", arrays(1000000), kTooDeep),
        refused("NUL name beyond the limit", arrays(kDepthLimit, R"({"\u0000":1})"), kTooDeep),
        // member names no key can hold
        refused("NUL name", R"({"\u0000":1})", kNulName),
        refused("NUL inside a name", R"({"a\u0000b":1})", kNulName),
        refused("NUL name, nested", R"([1,{"x":{"ok":2,"\u0000":[]}}])", kNulName),
        refused("NUL name at the limit", arrays(kDepthLimit - 1, R"({"\u0000":1})"), kNulName),
    };
}

std::string readFile(const std::string& path) {
    // Binary mode and stream buffer iterators keep every byte, white space included. A file that
    // cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Run {
    // No exit status is negative, so a child that could not be started or was killed by a signal
    // can match no case.
    int status = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Plain files stand in for pipes, so neither side can block on a full pipe: the input is complete
// before the child starts, and the outputs are read after it has ended. The program's path is used
// as given, with no search through PATH.
Run run(const char* program, const std::string& dir, const std::string& input) {
    const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child opens it.
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    // O_TRUNC matters because the name is reused: without it, the tail of a longer earlier output
    // would remain after a shorter one.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn wants pointers to non-const char, hence the cast. The list holds the program's
    // name alone and ends with the null it requires.
    char* const argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    Run result;
    // posix_spawn returns an error number rather than setting errno, so zero is the success to
    // test for.
    if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0) {
        int wstatus = 0;
        if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
            result.status = WEXITSTATUS(wstatus);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

// Short enough to read in a report: long inputs and outputs by their size.
std::string shown(const std::string& s) {
    // The size is measured before escaping, so 200 control bytes still print as 800 characters.
    if (s.size() > 200) return "(" + std::to_string(s.size()) + " bytes)";
    std::ostringstream out;
    for (const char c : s) {
        // Where char is signed, a byte such as 0xC3 would be negative and print as FFFFFFC3,
        // overrunning the two digits the buffer allows for.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) {
            // Room for the backslash, the x, two digits and the terminating NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out << hex;
        } else {
            out << c;
        }
    }
    return out.str();
}

// Each mismatch adds its own entry, so one report can show a wrong status together with the output
// that came with it.
std::vector<std::string> faults(const Case& c, const Run& r) {
    std::vector<std::string> found;
    if (r.status != c.status) {
        found.push_back("exit status " + std::to_string(r.status) + ", expected " +
                        std::to_string(c.status));
    }
    if (r.out != c.output) {
        found.push_back("output " + shown(r.out) + ", expected " + shown(c.output));
    }
    if (c.status == kWritten && !r.err.empty()) {
        found.push_back("standard error: " + shown(r.err));
    }
    // The first newline must also be the last byte: "ab\n" passes, while "a\nb\n" and "ab" do not.
    // The size test also guards the empty string, where size() - 1 wraps round to npos, the very
    // value find returns when there is no newline. It turns away a lone newline as well.
    if (c.status != kWritten && (r.err.size() < 2 || r.err.find('\n') != r.err.size() - 1)) {
        found.push_back("standard error is not one line: " + shown(r.err));
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: json_tree_test PROGRAM\n";
        // 2 means the test could not run at all, as opposed to 1 for documents that did not behave
        // as expected.
        return 2;
    }
    // A writable array, because mkdtemp replaces the X's in place; the pointer it returns is to
    // this same array. The path is relative, so the directory appears under the current one.
    char dirTemplate[] = "json_tree_test.XXXXXX";
    const char* const dir = mkdtemp(dirTemplate);
    if (dir == nullptr) {
        std::perror("json_tree_test: mkdtemp");
        return 2;
    }
    int failed = 0;
    const std::vector<Case> table = cases();
    for (const Case& c : table) {
        const std::vector<std::string> found = faults(c, run(argv[1], dir, c.input));
        if (found.empty()) continue;
        // Counts documents, not faults, so it cannot exceed the table's size and the subtraction
        // in the summary cannot wrap.
        ++failed;
        std::cout << "FAILED " << c.name << " (input " << shown(c.input) << ")\n";
        for (const std::string& f : found) std::cout << "    " << f << '\n';
    }
    // The files go first, since rmdir removes only an empty directory.
    for (const char* file : {"/in", "/out", "/err"}) std::remove((std::string(dir) + file).c_str());
    rmdir(dir);
    std::cout << table.size() - static_cast<std::size_t>(failed) << " of " << table.size()
              << " documents as expected\n";
    return failed == 0 ? 0 : 1;
}
