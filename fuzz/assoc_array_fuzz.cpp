// Differential fuzzing: random operation sequences on the container and on an
// independent model, compared in full after every step.
// SPDX-License-Identifier: MIT
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "container/assoc_array.hpp"
#include "model.hpp"

namespace {

int step = 0;

[[noreturn]] void diverged(const char* what) {
    std::fprintf(stderr, "container and model differ at step %d: %s\n", step, what);
    std::abort();
}

// ---- inputs: small alphabets, so that collisions happen often ---------------------

struct Address {
    bool isIndex;
    std::int32_t index;
    std::string raw;  // may hold NUL bytes; the container sees the text before the first

    std::string key() const { return raw.substr(0, raw.find('\0')); }
};

Address address(FuzzedDataProvider& in) {
    Address a{in.ConsumeBool(), 0, {}};
    if (a.isIndex) {
        switch (const int pick = in.ConsumeIntegralInRange(0, 7)) {
            case 6:
                a.index = INT32_MIN;
                break;
            case 7:
                a.index = INT32_MAX;
                break;
            default:
                a.index = pick - 3;
        }
    } else {
        static constexpr char alphabet[] = {'a', 'b', '1', '0', '-', '\0'};
        const auto length = in.ConsumeIntegralInRange<std::size_t>(0, 3);
        for (std::size_t i = 0; i < length; ++i) {
            a.raw.push_back(alphabet[in.ConsumeIntegralInRange<std::size_t>(0, 5)]);
        }
    }
    return a;
}

template <typename T>
struct Values;

template <>
struct Values<int> {
    static int pick(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange(-2, 3); }
};

template <>
struct Values<char*> {
    // Equal texts at different addresses: only the same pointer is the same value.
    static char* pick(FuzzedDataProvider& in) {
        static char texts[][2] = {"x", "y", "x", "", "y"};
        return texts[in.ConsumeIntegralInRange<std::size_t>(0, 4)];
    }
};

// ---- comparison --------------------------------------------------------------------

template <typename T>
bool same(const Element<T>& e, const typename Model<T>::Entry& m) {
    if (e.isIndex != m.isIndex || !(e.value == m.value)) return false;
    return e.isIndex ? e.index == m.index : e.key != nullptr && e.key == m.key;
}

template <typename T>
void compare(const AssocArray<T>& a, const Model<T>& m) {
    std::vector<const Element<T>*> linked;
    for (const Element<T>* e = a.head; e != nullptr; e = e->next) {
        if (linked.size() == m.order.size()) diverged("the list is longer than the model's");
        linked.push_back(e);
    }
    if (linked.size() != m.order.size()) diverged("the list is shorter than the model's");
    if (a.count != static_cast<std::int32_t>(linked.size())) diverged("count");
    if (a.endLink != nullptr) diverged("endLink is not null");
    for (std::size_t i = 0; i < linked.size(); ++i) {
        if (!same(*linked[i], m.arena[static_cast<std::size_t>(m.order[i])])) {
            diverged("an element's kind, index, key or value");
        }
        if (linked[i]->owner != &a) diverged("an element's owner");
    }
    if (m.cursor < 0) {
        if (a.cursor != nullptr) diverged("the cursor should be before a walk");
        return;
    }
    if (a.cursor == nullptr) diverged("the cursor should stand on an element");
    const int position = m.position(m.cursor);
    if (position >= 0) {
        if (a.cursor != linked[static_cast<std::size_t>(position)]) diverged("cursor position");
        return;
    }
    for (const Element<T>* e : linked) {
        if (e == a.cursor) diverged("the cursor should stand on an unlinked element");
    }
    if (!same(*a.cursor, m.arena[static_cast<std::size_t>(m.cursor)])) {
        diverged("the unlinked element under the cursor");
    }
}

// ---- one step ------------------------------------------------------------------------

template <typename T>
struct Pair {
    AssocArray<T> arrays[2];
    Model<T> models[2];
};

template <typename T>
Element<T> handle(AssocArray<T>& a, const Address& at) {
    if (at.isIndex) return a[at.index];
    return a[at.raw.c_str()];
}

template <typename T>
int find(const Model<T>& m, const Address& at) {
    return m.find(at.isIndex, at.index, at.key());
}

template <typename T>
void expectRead(bool threw, const T& got, const Model<T>& m, const Address& at) {
    const int id = find(m, at);
    if (threw != (id < 0)) diverged(threw ? "a read threw" : "a read did not throw");
    if (!threw && !(got == m.arena[static_cast<std::size_t>(id)].value)) diverged("read value");
}

template <typename T>
void run(FuzzedDataProvider& in, Pair<T>& p) {
    const int i = in.ConsumeIntegralInRange(0, 1);
    const int j = in.ConsumeIntegralInRange(0, 1);
    AssocArray<T>& a = p.arrays[i];
    Model<T>& m = p.models[i];
    const Address at = address(in);
    const T value = Values<T>::pick(in);
    switch (in.ConsumeIntegralInRange(0, 15)) {
        case 0:
            handle(a, at) = value;
            m.write(at.isIndex, at.index, at.key(), value);
            break;
        case 1:
            if (at.isIndex) {
                a.set(at.index, value);
            } else {
                a.set(at.raw.c_str(), value);
            }
            m.write(at.isIndex, at.index, at.key(), value);
            break;
        case 2: {
            T got{};
            bool threw = false;
            try {
                got = handle(a, at);
            } catch (const IndexOutOfBound&) {
                threw = true;
            }
            expectRead(threw, got, m, at);
            break;
        }
        case 3: {
            const AssocArray<T>& view = a;
            T got{};
            bool threw = false;
            try {
                got = at.isIndex ? view.get(at.index) : view.get(at.raw.c_str());
            } catch (const IndexOutOfBound&) {
                threw = true;
            }
            expectRead(threw, got, m, at);
            const bool has = at.isIndex ? view.contains(at.index) : view.contains(at.raw.c_str());
            if (has != (find(m, at) >= 0)) diverged("contains");
            break;
        }
        case 4: {  // element to element, within one array or across the two
            const Address from = address(in);
            bool threw = false;
            try {
                handle(a, at) = handle(p.arrays[j], from);
            } catch (const IndexOutOfBound&) {
                threw = true;
            }
            const int id = find(p.models[j], from);
            if (threw != (id < 0)) diverged("element-to-element assignment");
            if (id >= 0) {
                const T copied = p.models[j].arena[static_cast<std::size_t>(id)].value;
                m.write(at.isIndex, at.index, at.key(), copied);
            }
            break;
        }
        case 5: {
            const Element<T> original = handle(a, at);
            Element<T> copy(original);
            copy = value;
            m.write(at.isIndex, at.index, at.key(), value);
            break;
        }
        case 6:
            static_cast<void>(handle(a, at));
            break;
        case 7:
        case 8:
            if (a.next() != m.next()) diverged("next()");
            break;
        case 9:
            a.reset();
            m.reset();
            break;
        case 10:
            a.remove(at.raw.c_str());
            m.removeKey(at.key());
            break;
        case 11:
            a.removeValue(value);
            m.removeValue(value);
            break;
        case 12: {
            AssocArray<T> copy(p.arrays[j]);
            a = std::move(copy);
            m = p.models[j].copy();
            break;
        }
        case 13:
            a = p.arrays[j];
            if (i != j) m = p.models[j].copy();
            break;
        case 14:
            a = std::move(p.arrays[j]);
            if (i != j) {
                m = std::move(p.models[j]);
                p.models[j] = Model<T>();
            }
            break;
        case 15: {
            AssocArray<T> moved(std::move(a));
            // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is checked
            if (a.head != nullptr || a.cursor != nullptr || a.count != 0) diverged("moved-from");
            a = std::move(moved);
            break;
        }
    }
    compare(p.arrays[0], p.models[0]);
    compare(p.arrays[1], p.models[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Pair<int> numbers;
    Pair<char*> texts;
    for (step = 0; step < 4096 && in.remaining_bytes() > 0; ++step) {
        if (in.ConsumeBool()) {
            run(in, numbers);
        } else {
            run(in, texts);
        }
    }
    return 0;
}
