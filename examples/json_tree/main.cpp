// SPDX-License-Identifier: MIT
// Reads one JSON text from standard input and writes it back compact: members and
// elements in document order, a repeated member name's last value in the place of its
// first, numbers byte for byte as written, strings with only what must be escaped.
//
// The document is a tree of AssocArray<Node>: an array's children keyed by position,
// an object's by member name, each with the hash index. Nothing recurses: the reader,
// the builder, the writer and the teardown each keep a stack of their own.
//
// Exit status, in this order of precedence:
//   1  not valid JSON (RFC 8259, UTF-8 by RFC 3629)
//   3  nested deeper than kDepthLimit
//   2  a member name holds U+0000, which no key of AssocArray can hold
//   4  out of memory, or standard input or output failed
// Each failure writes one line to standard error and nothing to standard output.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "container/assoc_array.hpp"

namespace {

// Each array or object counts one level for itself and everything in it: a top-level
// scalar is depth 0, a top-level [] or {} depth 1, [[]] depth 2.
constexpr std::size_t kDepthLimit = 1000;

enum Exit : int { kWritten = 0, kInvalid = 1, kNulName = 2, kTooDeep = 3, kNoResources = 4 };

enum class Kind : unsigned char { literal, string, array, object };

// literal: a number, true, false or null, kept as written; string: its decoded text.
struct Node {
    Kind kind = Kind::literal;
    std::string text;
    AssocArray<Node> children;  // an array's by index 0, 1, ...; an object's by name
};

// ==== reading ============================================================================

struct Verdict {
    const char* invalid = nullptr;  // why the text is not JSON; null if it is
    std::size_t offset = 0;         // the byte where that was found
    std::size_t depth = 0;          // the deepest nesting met
    bool nulName = false;
};

// JSON's short escapes: the letter after the backslash, then the byte it stands for.
// The last is only ever read: '/' is written as it is.
constexpr std::string_view kShortEscapes = "\"\"\\\\b\bf\fn\nr\rt\t//";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    auto byte = [&out](std::uint32_t b) { out += static_cast<char>(b); };
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        byte(0xC0 | cp >> 6);
        byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        byte(0xE0 | cp >> 12);
        byte(0x80 | (cp >> 6 & 0x3F));
        byte(0x80 | (cp & 0x3F));
    } else {
        byte(0xF0 | cp >> 18);
        byte(0x80 | (cp >> 12 & 0x3F));
        byte(0x80 | (cp >> 6 & 0x3F));
        byte(0x80 | (cp & 0x3F));
    }
}

// What the first pass hears: nothing is built until the whole text is known good.
struct Ignore {
    void open(Kind) {}
    void close() {}
    void name(std::string_view) {}
    void scalar(Kind, std::string_view) {}
};

// Walks the grammar with a stack of the containers open instead of recursion, and
// tells `events` what it meets; it stops at the first error. Nesting beyond the limit
// is only measured, so that an invalid text is told apart from a deep one.
template <typename Events>
class Reader {
public:
    Reader(std::string_view text, Events& events) : text_(text), events_(events) {}

    Verdict read() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") return failed("a byte-order mark");
        if (!value()) return verdict_;
        while (!open_.empty()) {
            if (!afterValue()) return verdict_;
        }
        skipSpace();
        if (pos_ != text_.size()) fail("more after the value");
        return verdict_;
    }

private:
    // A value; an opening bracket is followed into its first element (through its
    // first member name), so that the loop here, not the call stack, goes deeper.
    bool value() {
        for (;;) {
            skipSpace();
            if (atEnd()) return fail("the text ends where a value should be");
            switch (text_[pos_]) {
                case '[':
                    if (openContainer(Kind::array, ']')) return true;
                    continue;
                case '{':
                    if (openContainer(Kind::object, '}')) return true;
                    if (!name()) return false;
                    continue;
                case '"':
                    return string(false);
                case 't':
                    return literal("true");
                case 'f':
                    return literal("false");
                case 'n':
                    return literal("null");
                default:
                    return number();
            }
        }
    }

    // True when the container was empty and is closed already.
    bool openContainer(Kind kind, char closing) {
        ++pos_;
        open_.push_back(kind);
        if (open_.size() > verdict_.depth) verdict_.depth = open_.size();
        events_.open(kind);
        skipSpace();
        if (atEnd() || text_[pos_] != closing) return false;
        ++pos_;
        closeContainer();
        return true;
    }

    void closeContainer() {
        open_.pop_back();
        events_.close();
    }

    // After a value inside a container: a comma and the next one, or the closing.
    bool afterValue() {
        skipSpace();
        if (atEnd()) return fail("the text ends inside an array or object");
        const bool inArray = open_.back() == Kind::array;
        const char c = text_[pos_++];
        if (c == ',') return (inArray || name()) && value();
        if (c == (inArray ? ']' : '}')) {
            closeContainer();
            return true;
        }
        --pos_;
        return fail(inArray ? "expected ',' or ']'" : "expected ',' or '}'");
    }

    bool name() {
        skipSpace();
        if (atEnd() || text_[pos_] != '"') return fail("expected a member name");
        if (!string(true)) return false;
        skipSpace();
        if (atEnd() || text_[pos_] != ':') return fail("expected ':'");
        ++pos_;
        return true;
    }

    bool string(bool isName) {
        ++pos_;
        decoded_.clear();
        for (;;) {
            if (atEnd()) return fail("the text ends inside a string");
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') break;
            if (c == '\\') {
                if (!escape()) return false;
            } else if (c < 0x20) {
                return fail("a raw control character in a string");
            } else if (c < 0x80) {
                const std::size_t from = pos_;
                while (!atEnd() && plain(text_[pos_])) ++pos_;
                decoded_.append(text_, from, pos_ - from);
            } else if (!utf8Sequence(c)) {
                return false;
            }
        }
        ++pos_;
        if (isName) {
            if (decoded_.find('\0') != std::string::npos) verdict_.nulName = true;
            events_.name(decoded_);
        } else {
            events_.scalar(Kind::string, decoded_);
        }
        return true;
    }

    static bool plain(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    }

    // RFC 3629's table: the second byte's range rules out overlongs, encoded
    // surrogates and code points beyond U+10FFFF.
    bool utf8Sequence(unsigned char lead) {
        std::size_t more = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return fail("invalid UTF-8: a byte that cannot start a character");
        }
        for (std::size_t i = 1; i <= more; ++i) {
            if (pos_ + i >= text_.size()) return fail("invalid UTF-8: a truncated character");
            const auto b = static_cast<unsigned char>(text_[pos_ + i]);
            if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) {
                return fail("invalid UTF-8: a bad continuation byte");
            }
        }
        decoded_.append(text_, pos_, more + 1);
        pos_ += more + 1;
        return true;
    }

    bool escape() {
        if (pos_ + 1 >= text_.size()) return fail("the text ends inside an escape");
        const char c = text_[pos_ + 1];
        for (std::size_t i = 0; i < kShortEscapes.size(); i += 2) {
            if (kShortEscapes[i] == c) {
                decoded_ += kShortEscapes[i + 1];
                pos_ += 2;
                return true;
            }
        }
        if (c != 'u') return fail("an invalid escape");
        std::uint32_t cp = 0;
        if (!hex4(pos_ + 2, cp)) return fail("\\u without four hex digits");
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("a low surrogate without a high one");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const std::size_t next = pos_ + 6;
            std::uint32_t low = 0;
            if (next + 1 >= text_.size() || text_[next] != '\\' || text_[next + 1] != 'u' ||
                !hex4(next + 2, low) || low < 0xDC00 || low > 0xDFFF) {
                return fail("a high surrogate without a low one");
            }
            pos_ += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        pos_ += 6;
        appendUtf8(decoded_, cp);
        return true;
    }

    bool hex4(std::size_t at, std::uint32_t& cp) const {
        if (at > text_.size() || text_.size() - at < 4) return false;
        for (std::size_t i = at; i < at + 4; ++i) {
            const int d = hexDigit(text_[i]);
            if (d < 0) return false;
            cp = cp << 4 | static_cast<std::uint32_t>(d);
        }
        return true;
    }

    bool number() {
        const std::size_t from = pos_;
        if (text_[pos_] == '-') ++pos_;
        if (atEnd() || !isDigit(text_[pos_])) {
            return fail(pos_ == from ? "expected a value" : "expected a digit after '-'");
        }
        if (text_[pos_++] == '0') {
            if (!atEnd() && isDigit(text_[pos_])) return fail("a number with a leading zero");
        } else {
            digits();
        }
        if (!atEnd() && text_[pos_] == '.') {
            ++pos_;
            if (!digits()) return fail("expected a digit after '.'");
        }
        if (!atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (!digits()) return fail("expected a digit in the exponent");
        }
        events_.scalar(Kind::literal, text_.substr(from, pos_ - from));
        return true;
    }

    bool digits() {
        const std::size_t from = pos_;
        while (!atEnd() && isDigit(text_[pos_])) ++pos_;
        return pos_ != from;
    }

    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return fail("expected a value");
        pos_ += word.size();
        events_.scalar(Kind::literal, word);
        return true;
    }

    void skipSpace() {
        while (!atEnd() && isSpace(text_[pos_])) ++pos_;
    }
    bool atEnd() const { return pos_ == text_.size(); }

    bool fail(const char* why) {
        verdict_.invalid = why;
        verdict_.offset = pos_;
        return false;
    }
    Verdict failed(const char* why) {
        fail(why);
        return verdict_;
    }

    std::string_view text_;
    Events& events_;
    std::size_t pos_ = 0;
    std::vector<Kind> open_;
    std::string decoded_;  // the string read last, reused
    Verdict verdict_;
};

// ==== the tree ===========================================================================

// Frees a subtree's containers deepest first, so that freeing recurses one level at a
// time however deep the nesting. Short of memory for the list, the ordinary
// destructors free it, recursing through the nesting, which the limit keeps shallow.
void dismantle(Node& top) noexcept {
    try {
        std::vector<Node*> containers{&top};  // every parent before its children
        for (std::size_t i = 0; i < containers.size(); ++i) {
            for (auto& child : containers[i]->children) {
                if (!child.value.children.empty()) containers.push_back(&child.value);
            }
        }
        for (auto at = containers.rbegin(); at != containers.rend(); ++at) {
            (*at)->children.clear();
        }
    } catch (const std::bad_alloc&) {
    }
}

struct Document {
    Node root;
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() { dismantle(root); }
};

// Makes the tree from the events of a text found valid, with a stack of the containers
// open. Each container is reversed when it closes, newest first becoming document order.
class Builder {
public:
    explicit Builder(Node& root) : root_(root) {}

    void open(Kind kind) {
        Node& made = place(kind, {});
        made.children.useHashIndex();  // 20,000 members would otherwise cost a scan each
        frames_.push_back({&made, 0});
    }
    void close() {
        frames_.back().node->children.reverse();
        frames_.pop_back();
    }
    void name(std::string_view name) { name_.assign(name); }
    void scalar(Kind kind, std::string_view text) { place(kind, text); }

private:
    struct Frame {
        Node* node;  // stays put: a list node never moves once linked
        std::int32_t nextIndex;
    };

    Node& place(Kind kind, std::string_view text) {
        Node& node = slot();
        node.kind = kind;
        node.text.assign(text);
        return node;
    }

    // Where the next value goes, empty: made in its node, or a repeated name's value
    // emptied where the first one stands.
    Node& slot() {
        if (frames_.empty()) return root_;
        Frame& top = frames_.back();
        AssocArray<Node>& children = top.node->children;
        if (top.node->kind == Kind::array) {
            if (top.nextIndex == INT32_MAX) throw std::length_error("an array too long");
            return children.emplace(top.nextIndex++).first->value;
        }
        auto [at, inserted] = children.emplace(std::string_view(name_));
        if (!inserted) {
            dismantle(at->value);
            at->value = Node();
        }
        return at->value;
    }

    Node& root_;
    std::vector<Frame> frames_;
    std::string name_;  // the member name just read, for the value that follows it
};

// ==== writing ============================================================================

// The letter of c's short escape, or 0 when it has none.
char shortEscapeOf(char c) {
    for (std::size_t i = 0; i + 2 < kShortEscapes.size(); i += 2) {
        if (kShortEscapes[i + 1] == c) return kShortEscapes[i];
    }
    return 0;
}

void writeString(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && c != '"' && c != '\\') {
            out += c;
            continue;
        }
        out += '\\';
        if (const char letter = shortEscapeOf(c)) {
            out += letter;
        } else {
            out += "u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    out += '"';
}

// The tree compact, with a stack of the containers open.
std::string write(const Node& root) {
    struct Frame {
        const Node* node;
        AssocArray<Node>::const_iterator at;
    };
    std::string out;
    std::vector<Frame> open;
    auto start = [&out, &open](const Node& node) {
        switch (node.kind) {
            case Kind::literal:
                out += node.text;
                break;
            case Kind::string:
                writeString(out, node.text);
                break;
            case Kind::array:
            case Kind::object:
                out += node.kind == Kind::array ? '[' : '{';
                open.push_back({&node, node.children.begin()});
                break;
        }
    };
    start(root);
    while (!open.empty()) {
        Frame& top = open.back();
        const AssocArray<Node>& children = top.node->children;
        if (top.at == children.end()) {
            out += top.node->kind == Kind::array ? ']' : '}';
            open.pop_back();
            continue;
        }
        if (top.at != children.begin()) out += ',';
        const auto& child = *top.at++;
        if (!child.isIndex) {
            writeString(out, child.key);
            out += ':';
        }
        start(child.value);  // may grow the stack: `top` is not used after this
    }
    return out;
}

// ==== the program ========================================================================

// A view, so that reporting a lack of memory needs none.
int failure(int status, std::string_view reason) {
    std::fprintf(stderr, "json_tree: %.*s\n", static_cast<int>(reason.size()), reason.data());
    return status;
}

bool readAll(std::FILE* in, std::string& text) {
    std::vector<char> block(std::size_t{1} << 16);
    for (;;) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), in);
        text.append(block.data(), got);
        if (got < block.size()) return std::ferror(in) == 0;
    }
}

int run() {
    std::string text;
    if (!readAll(stdin, text)) return failure(kNoResources, "cannot read standard input");

    Ignore ignore;
    const Verdict verdict = Reader<Ignore>(text, ignore).read();
    if (verdict.invalid != nullptr) {
        return failure(kInvalid, "invalid JSON at byte " + std::to_string(verdict.offset) + ": " +
                                     verdict.invalid);
    }
    if (verdict.depth > kDepthLimit) {
        return failure(kTooDeep, "nested " + std::to_string(verdict.depth) +
                                     " levels deep, beyond the limit of " +
                                     std::to_string(kDepthLimit));
    }
    if (verdict.nulName) return failure(kNulName, "a member name holds U+0000");

    Document document;
    Builder builder(document.root);
    Reader<Builder>(text, builder).read();
    const std::string out = write(document.root);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        return failure(kNoResources, "cannot write standard output");
    }
    return kWritten;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return failure(kNoResources, "out of memory");
    } catch (const std::exception& e) {
        return failure(kNoResources, e.what());
    }
}
