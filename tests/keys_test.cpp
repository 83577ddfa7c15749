// Key forms (const char*, char*, std::string, std::string_view), keys holding a NUL
// byte, which overload each argument takes, and getOrInsert.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "array_state.hpp"
#include "container/assoc_array.hpp"

namespace {

using IntArray = AssocArray<int>;

// ---- the overload set ----------------------------------------------------------

// Every member that takes a key takes this argument, with these result types.
template <typename Key>
constexpr bool takenAsKeyOrIndex() {
    static_assert(
        std::is_same_v<decltype(std::declval<IntArray&>()[std::declval<Key>()]), Element<int>>);
    static_assert(
        std::is_same_v<decltype(std::declval<const IntArray&>().contains(std::declval<Key>())),
                       bool>);
    static_assert(
        std::is_same_v<decltype(std::declval<IntArray&>().get(std::declval<Key>())), int&>);
    static_assert(std::is_same_v<decltype(std::declval<const IntArray&>().get(std::declval<Key>())),
                                 const int&>);
    static_assert(
        std::is_same_v<decltype(std::declval<IntArray&>().set(std::declval<Key>(), 1)), void>);
    static_assert(
        std::is_same_v<decltype(std::declval<IntArray&>().getOrInsert(std::declval<Key>(), 1)),
                       int&>);
    return true;
}

using Literal = const char (&)[2];
static_assert(takenAsKeyOrIndex<Literal>());
static_assert(takenAsKeyOrIndex<char*>());
static_assert(takenAsKeyOrIndex<const char*>());
static_assert(takenAsKeyOrIndex<const std::string&>());
static_assert(takenAsKeyOrIndex<std::string>());
static_assert(takenAsKeyOrIndex<std::string_view>());
static_assert(takenAsKeyOrIndex<int>());
static_assert(takenAsKeyOrIndex<std::int32_t>());

// A literal 0 is a null pointer constant too; it must still mean index 0.
static_assert(std::is_same_v<decltype(std::declval<IntArray&>()[0]), Element<int>>);
static_assert(std::is_same_v<decltype(std::declval<const IntArray&>().contains(0)), bool>);
static_assert(std::is_same_v<decltype(std::declval<IntArray&>().get(0)), int&>);
static_assert(std::is_same_v<decltype(std::declval<IntArray&>().set(0, 1)), void>);
static_assert(std::is_same_v<decltype(std::declval<IntArray&>().getOrInsert(0, 1)), int&>);

template <typename Key, typename = void>
struct Removable : std::false_type {};
template <typename Key>
struct Removable<Key, std::void_t<decltype(std::declval<IntArray&>().remove(std::declval<Key>()))>>
    : std::true_type {};

template <typename Key, typename = void>
struct Subscriptable : std::false_type {};
template <typename Key>
struct Subscriptable<Key, std::void_t<decltype(std::declval<IntArray&>()[std::declval<Key>()])>>
    : std::true_type {};

// Dependent on the array type, so that a refused call is a substitution failure.
template <typename Array, typename = void>
struct RemovesLiteralZero : std::false_type {};
template <typename Array>
struct RemovesLiteralZero<Array, std::void_t<decltype(std::declval<Array&>().remove(0))>>
    : std::true_type {};

static_assert(Removable<Literal>::value && Removable<char*>::value);
static_assert(Removable<const char*>::value && Removable<std::string>::value);
static_assert(Removable<std::string_view>::value);
// There is no removal by index, and a character is not a key.
static_assert(!Removable<int>::value && !Removable<std::int32_t>::value);
static_assert(!Removable<char>::value && !Removable<std::nullptr_t>::value);
static_assert(!RemovesLiteralZero<IntArray>::value);
static_assert(!Subscriptable<std::nullptr_t>::value);

TEST(KeyOverloads, ZeroAndIntegersAddressIndicesNotKeys) {
    IntArray a;
    a[""] = 1;
    a["0"] = 2;
    a[0] = 10;
    EXPECT_EQ(a.get(0), 10);
    a.set(0, 11);
    EXPECT_EQ(a.getOrInsert(0, 99), 11);
    ++a.getOrInsert(0, 99);
    const std::int32_t zero = 0;
    EXPECT_EQ(a.get(zero), 12);
    EXPECT_EQ(static_cast<int>(a[0]), 12);
    EXPECT_TRUE(a.contains(0));
    EXPECT_EQ(entriesOf(a), (std::vector{at(0, 12), at("0", 2), at("", 1)}));
}

TEST(KeyOverloads, EveryKeyFormAddressesTheSameKeyedElement) {
    IntArray a;
    char mutableKey[] = "k";
    const std::string text = "k";
    a["k"] = 1;
    a[mutableKey] = 2;
    a[static_cast<const char*>(mutableKey)] = 3;
    a[text] = 4;
    a[std::string_view(text)] = 5;
    a.set(text, 6);
    ++a.getOrInsert(std::string_view("k"), 0);
    EXPECT_EQ(entriesOf(a), (std::vector{at("k", 7)}));
}

// ---- each key form on the same cases ---------------------------------------------

enum class Op { Write, Set, GetOrInsert, Remove };

using Address = std::variant<std::int32_t, std::string>;

struct Step {
    Op op;
    Address where;
    int value;
    int returns;  // what getOrInsert gives back
};

struct KeyCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Entry<int>> expected;  // from head
    std::vector<std::string> absent;   // keys that must find nothing
};

Step write(Address where, int value) { return {Op::Write, std::move(where), value, 0}; }
Step set(Address where, int value) { return {Op::Set, std::move(where), value, 0}; }
Step getOrInsert(Address where, int value, int returns) {
    return {Op::GetOrInsert, std::move(where), value, returns};
}
Step remove(std::string key) { return {Op::Remove, std::move(key), 0, 0}; }

// Equal 32-bit FNV-1a fingerprints: "costarring" and "liquid", "declinate" and
// "macallums", and "ab" and its extension "abKS6dOi".
std::vector<KeyCase> keyCases() {
    const std::string longKey(300, 'k');
    return {
        {"EmptyKey",
         {write("", 1), set("", 2), getOrInsert("", 9, 2), write("e", 3)},
         {at("e", 3), at("", 2)},
         {" ", "\x01"}},
        {"EmptyKeyRemoved", {write("", 1), write("a", 2), remove("")}, {at("a", 2)}, {""}},
        {"DigitKeysBesideEqualIndices",
         {write(1, 10), write("1", 20), set(0, 30), set("0", 40), getOrInsert("1", 99, 20),
          getOrInsert(1, 99, 10), remove("0"), getOrInsert("2", 50, 50), getOrInsert(2, 60, 60)},
         {at(2, 60), at("2", 50), at(0, 30), at("1", 20), at(1, 10)},
         {"0", "01", "-1", " 1", "1 "}},
        {"CaseDiffers",
         {write("Key", 1), write("key", 2), set("KEY", 3), write("key", 4), remove("kEY")},
         {at("KEY", 3), at("key", 4), at("Key", 1)},
         {"kEY", "KEy"}},
        {"BytesAbove127",
         {write("\xc3\xa9", 1), write("\xc3", 2), set("\xff", 3), write("\x80", 4), set("\xff", 5),
          remove("\x80"), getOrInsert("\xe9", 6, 6)},
         {at("\xe9", 6), at("\xff", 5), at("\xc3", 2), at("\xc3\xa9", 1)},
         {"\x80", "\xa9", "\xc3\xa9\xc3", "e"}},
        {"PrefixesAndExtensions",
         {write("ab", 1), write("a", 2), write("abc", 3), remove("ab"), set("abcd", 4)},
         {at("abcd", 4), at("abc", 3), at("a", 2)},
         {"ab", "b", "abcde", "bc"}},
        {"EqualFingerprints",
         {write("costarring", 1), write("liquid", 2), set("costarring", 3), remove("liquid"),
          write("declinate", 4), getOrInsert("macallums", 5, 5)},
         {at("macallums", 5), at("declinate", 4), at("costarring", 3)},
         {"liquid"}},
        {"EqualFingerprintsOfAPrefix",
         {write("abKS6dOi", 1), write("ab", 2), set("ab", 3), remove("abKS6dOi"), write("a", 4)},
         {at("a", 4), at("ab", 3)},
         {"abKS6dOi", "abKS6dO", "abK"}},
        {"EqualFingerprintsOfAnExtension",
         {write("ab", 1), write("abKS6dOi", 2), remove("ab")},
         {at("abKS6dOi", 2)},
         {"ab", "a"}},
        {"RemoveMissingAndTwice",
         {write("x", 1), remove("y"), remove("x"), remove("x"), getOrInsert("x", 7, 7)},
         {at("x", 7)},
         {"y"}},
        {"LongKey",
         {write(longKey, 1), set(longKey, 2)},
         {at(longKey, 2)},
         {longKey.substr(1), longKey + "k"}},
    };
}

TEST(KeyCases, EqualFingerprintCasesDoCollide) {
    for (const auto& [first, second] :
         {std::pair{"costarring", "liquid"}, std::pair{"declinate", "macallums"},
          std::pair{"ab", "abKS6dOi"}}) {
        IntArray a;
        a[first] = 1;
        a[second] = 2;
        EXPECT_EQ(a.head->index, a.head->next->index) << first << " and " << second;
    }
}

// Runs the table with key form Key, checks the result through Key and const char*.
template <typename Key>
class KeyForms : public ::testing::Test {
protected:
    // What the key points into lives as long as the test. A view gets exactly its
    // bytes, with no terminator after them, so that AddressSanitizer catches a read
    // past its end.
    Key key(const std::string& text) {
        if constexpr (std::is_same_v<Key, std::string>) {
            return text;
        } else {
            const bool terminated = !std::is_same_v<Key, std::string_view>;
            auto& buffer =
                buffers.emplace_back(std::make_unique<char[]>(text.size() + (terminated ? 1 : 0)));
            std::memcpy(buffer.get(), text.data(), text.size());
            if constexpr (std::is_same_v<Key, std::string_view>) {
                return Key(buffer.get(), text.size());
            } else {
                return buffer.get();
            }
        }
    }

    void run(const Step& step, bool viaConstChar) {
        if (const auto* index = std::get_if<std::int32_t>(&step.where)) {
            apply(step, *index);
        } else if (viaConstChar) {
            apply(step, std::get<std::string>(step.where).c_str());
        } else {
            apply(step, key(std::get<std::string>(step.where)));
        }
    }

    template <typename Address>
    void apply(const Step& step, const Address& where) {
        switch (step.op) {
            case Op::Write:
                array[where] = step.value;
                break;
            case Op::Set:
                array.set(where, step.value);
                break;
            case Op::GetOrInsert:
                EXPECT_EQ(array.getOrInsert(where, step.value), step.returns);
                break;
            case Op::Remove:
                if constexpr (std::is_integral_v<Address>) {
                    ADD_FAILURE() << "no removal by index";
                } else {
                    array.remove(where);
                }
                break;
        }
    }

    template <typename Address>
    void expectFound(const Address& where, int value) {
        const IntArray& constArray = array;
        EXPECT_TRUE(array.contains(where));
        EXPECT_EQ(array.get(where), value);
        EXPECT_EQ(constArray.get(where), value);
        EXPECT_EQ(static_cast<int>(array[where]), value);
    }

    template <typename Address>
    void expectAbsent(const Address& where) {
        const IntArray& constArray = array;
        const auto before = entriesOf(array);
        EXPECT_FALSE(array.contains(where));
        EXPECT_THROW(static_cast<void>(array.get(where)), IndexOutOfBound);
        EXPECT_THROW(static_cast<void>(constArray.get(where)), IndexOutOfBound);
        EXPECT_THROW(static_cast<void>(static_cast<int>(array[where])), IndexOutOfBound);
        array.remove(where);
        EXPECT_EQ(entriesOf(array), before);
    }

    std::vector<std::unique_ptr<char[]>> buffers;
    IntArray array;
};

struct KeyFormName {
    template <typename Key>
    static std::string GetName(int) {
        if (std::is_same_v<Key, const char*>) return "constCharPointer";
        if (std::is_same_v<Key, char*>) return "charPointer";
        if (std::is_same_v<Key, std::string>) return "string";
        return "stringView";
    }
};

using KeyFormTypes = ::testing::Types<const char*, char*, std::string, std::string_view>;
TYPED_TEST_SUITE(KeyForms, KeyFormTypes, KeyFormName);

TYPED_TEST(KeyForms, MeanTheSameAsConstCharPointerKeys) {
    const char* const modes[] = {"steps through this form", "steps through const char*",
                                 "steps alternating"};
    for (const KeyCase& c : keyCases()) {
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << modes[mode]);
            this->array.clear();
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                this->run(c.steps[i], mode == 1 || (mode == 2 && i % 2 == 1));
            }
            EXPECT_EQ(entriesOf(this->array), c.expected);
            EXPECT_EQ(this->array.size(), c.expected.size());
            for (const Entry<int>& e : c.expected) {
                if (e.isIndex) continue;
                this->expectFound(this->key(e.key), e.value);
                this->expectFound(e.key.c_str(), e.value);
            }
            for (const std::string& text : c.absent) {
                this->expectAbsent(this->key(text));
                this->expectAbsent(text.c_str());
            }
        }
    }
}

TYPED_TEST(KeyForms, AnIndexEqualToAKeysFingerprintIsAnotherElement) {
    auto& a = this->array;
    a[this->key("k")] = 1;
    const std::int32_t print = a.head->index;
    a[print] = 2;
    a.set(print, 3);
    EXPECT_EQ(a.getOrInsert(print, 9), 3);
    EXPECT_EQ(a.getOrInsert(this->key("k"), 9), 1);
    EXPECT_EQ(entriesOf(a), (std::vector{at(print, 3), at("k", 1)}));
    a.remove(this->key("k"));
    EXPECT_EQ(entriesOf(a), (std::vector{at(print, 3)}));
    EXPECT_FALSE(a.contains(this->key("k")));
}

TYPED_TEST(KeyForms, GetOrInsertCountsWords) {
    auto& a = this->array;
    for (const char* word : {"to", "be", "or", "not", "to", "be", "", "1", "to"}) {
        ++a.getOrInsert(this->key(word), 0);
    }
    ++a.getOrInsert(1, 0);  // an index beside the key "1"
    EXPECT_EQ(entriesOf(a), (std::vector{at(1, 1), at("1", 1), at("", 1), at("not", 1), at("or", 1),
                                         at("be", 2), at("to", 3)}));
}

// ---- keys holding a NUL byte -----------------------------------------------------

template <typename Key>
class NulKey : public ::testing::Test {
protected:
    void SetUp() override {
        array["a"] = 1;
        array[""] = 2;
        array["b"] = 3;
        array[0] = 4;
        array.next();
        array.next();  // onto "b"
    }
    IntArray array;
};

std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) out += c == '\0' ? std::string("\\0") : std::string(1, c);
    return out;
}

struct NulKeyFormName {
    template <typename Key>
    static std::string GetName(int) {
        return std::is_same_v<Key, std::string> ? "string" : "stringView";
    }
};

using NulKeyTypes = ::testing::Types<std::string, std::string_view>;
TYPED_TEST_SUITE(NulKey, NulKeyTypes, NulKeyFormName);

TYPED_TEST(NulKey, FindsNothingRemovesNothingAndIsNeverStored) {
    // Each one would be a present key ("a", "", "b") if the NUL ended the text.
    const TypeParam keys[] = {TypeParam("a\0b", 3), TypeParam("a\0", 2), TypeParam("\0", 1),
                              TypeParam("\0a", 2), TypeParam("b\0", 2)};
    auto& a = this->array;
    const IntArray& constArray = a;
    const auto before = entriesOf(a);
    const Element<int>* const cursor = a.cursor;
    for (const TypeParam& key : keys) {
        SCOPED_TRACE(printable(key));
        EXPECT_FALSE(a.contains(key));
        EXPECT_THROW(static_cast<void>(a.get(key)), IndexOutOfBound);
        EXPECT_THROW(static_cast<void>(constArray.get(key)), IndexOutOfBound);
        a.remove(key);
        EXPECT_THROW(static_cast<void>(a[key]), std::invalid_argument);
        EXPECT_THROW(a[key] = 5, std::invalid_argument);
        EXPECT_THROW(a.set(key, 5), std::invalid_argument);
        EXPECT_THROW(static_cast<void>(a.getOrInsert(key, 5)), std::invalid_argument);
        EXPECT_EQ(entriesOf(a), before);
        EXPECT_EQ(a.cursor, cursor);
    }
    EXPECT_EQ(a.size(), before.size());
}

// ---- getOrInsert -----------------------------------------------------------------

TEST(GetOrInsert, AHitReturnsTheElementsOwnValueAndMovesNothing) {
    IntArray a;
    a["w"] = 1;
    a[5] = 2;
    const auto before = entriesOf(a);
    int& byKey = a.getOrInsert("w", 9);
    int& byIndex = a.getOrInsert(5, 9);
    EXPECT_EQ(&byKey, &a.get("w"));
    EXPECT_EQ(&byIndex, &a.get(5));
    EXPECT_EQ(&a.getOrInsert(std::string_view("w"), 9), &byKey);
    EXPECT_EQ(entriesOf(a), before);

    byKey = 7;
    for (int i = 0; i < 20; ++i) a[100 + i] = i;  // nodes never move
    ++byKey;
    EXPECT_EQ(a.get("w"), 8);
}

TEST(GetOrInsert, AMissInsertsTheInitialValueAtTheFront) {
    IntArray a;
    a["old"] = 1;
    a.next();
    int& byKey = a.getOrInsert("w", 5);
    EXPECT_EQ(&byKey, &a.head->value);
    int& byIndex = a.getOrInsert(1, 6);
    EXPECT_EQ(&byIndex, &a.head->value);
    int& byView = a.getOrInsert(std::string_view("view"), 7);
    EXPECT_EQ(&byView, &a.head->value);
    EXPECT_EQ(entriesOf(a), (std::vector{at("view", 7), at(1, 6), at("w", 5), at("old", 1)}));
    EXPECT_EQ(a.cursor->value, 1);
}

}  // namespace
