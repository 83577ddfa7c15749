// Elements in every role a step may use: subscript handles, linked and kept nodes,
// handles that address nothing; made, read and written as the model predicts.
// SPDX-License-Identifier: MIT
#ifndef FUZZ_TARGETS_HPP
#define FUZZ_TARGETS_HPP

#include <cassert>
#include <initializer_list>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "harness.hpp"

namespace fuzz {

// ---- elements in their roles ---------------------------------------------------------

// An element to read, write, compare or swap: a subscript's handle, a node of the
// array (linked, or removed and kept for the cursor) or a handle that addresses
// nothing.
template <typename T>
struct Target {
    enum class Kind { handle, linked, kept, empty };
    Kind kind = Kind::empty;
    AssocArray<T>* array = nullptr;
    ModelOf<T>* model = nullptr;
    Address at;  // a handle's address; a kept node's own key
    Element<T>* node = nullptr;
    int id = -1;  // a linked node's entry
};

// A node of the array, linked or kept as its model entry id says.
template <typename T>
void aimAt(Target<T>& t, Element<T>* node, int id) {
    t.node = node;
    if (t.model->entry(id).linked) {
        t.kind = Target<T>::Kind::linked;
        t.id = id;
    } else {
        t.kind = Target<T>::Kind::kept;
        t.at = addressOf<T>(t.model->entry(id));
    }
}

template <typename T>
Target<T> pickTarget(FuzzedDataProvider& in, AssocArray<T>& a, ModelOf<T>& m) {
    Target<T> t;
    t.array = &a;
    t.model = &m;
    const int kind = in.ConsumeIntegralInRange(0, 6);
    if (kind == 6) return t;
    if (kind >= 3) {
        // Often the cursor's element, perhaps kept after its removal; or any kept one.
        const Node<T> n = kind < 5 ? Node<T>{m.cursor >= 0 ? a.cursor : nullptr, m.cursor}
                          : !m.kept.empty() && in.ConsumeBool() ? pickKept(in, m)
                                                                : pickNode(in, a, m);
        if (n.node != nullptr) {
            aimAt(t, n.node, n.id);
            return t;
        }
    }
    t.kind = Target<T>::Kind::handle;
    t.at = address(in, a, m);
    return t;
}

// What making the target costs: a handle copies its key text, and refuses a key
// it could never store.
template <typename T>
void make(Expect& e, const Target<T>& t) {
    if (e.failing() || t.kind != Target<T>::Kind::handle || t.at.isIndex()) return;
    if (t.at.form != Form::pointer && !t.at.storable()) return e.fails(Outcome::badKey);
    ++e.blocks;
}

// The model's entry the target reads, or -1 when it reads as missing.
template <typename T>
int resolve(const Target<T>& t) {
    switch (t.kind) {
        case Target<T>::Kind::linked:
            return t.id;
        case Target<T>::Kind::empty:
            return -1;
        default:
            return find(*t.model, t.at);
    }
}

template <typename T>
int read(Expect& e, const Target<T>& t) {
    const int id = resolve(t);
    if (id < 0) e.fails(Outcome::missing);
    return id;
}

template <typename T>
void writeTo(Expect& e, const Target<T>& t) {
    if (t.kind == Target<T>::Kind::empty) return e.fails(Outcome::refusedWrite);
    if (t.kind != Target<T>::Kind::linked) store(e, *t.model, t.at);
}

template <typename T>
void applyWrite(const Target<T>& t, const T& value) {
    if (t.kind == Target<T>::Kind::linked) {
        t.model->value(t.id) = value;
    } else {
        write(*t.model, t.at, value);
    }
}

// A subscript's handle holds its key and no link; beyond 32 bits, it addresses
// nothing.
template <typename T>
void expectHandle(const Element<T>& h, const Target<T>& t) {
    const Address& at = t.at;
    expect(h.owner == t.array && h.next == nullptr, "a handle's owner or link");
    if (at.isIndex() && !at.outOfRange) {
        expect(h.isIndex && h.index == at.index && h.key == nullptr, "an index handle");
    } else if (at.isIndex()) {
        expect(!h.isIndex && h.key == nullptr, "a handle beyond 32 bits");
    } else {
        expect(
            !h.isIndex && h.key != nullptr && h.key == at.text && h.index == fingerprint(at.text),
            "a key handle");
    }
}

// Calls `use` with the target's element: a subscript's temporary, the node itself
// or a handle made here.
template <typename T, typename Use>
void use(const Target<T>& t, Use&& f) {
    switch (t.kind) {
        case Target<T>::Kind::handle: {
            Element<T> h = handle(*t.array, t.at);
            expectHandle(h, t);
            return f(std::move(h));
        }
        case Target<T>::Kind::empty: {
            Element<T> nothing(t.array);
            return f(nothing);
        }
        default:
            assert(t.node != nullptr && "a linked target has its node");
            return f(*t.node);
    }
}

// The arrays that the targets reach only through linked nodes: those must not be
// touched at all.
template <typename T>
void untouched(Untouched& guard, std::initializer_list<const Target<T>*> targets) {
    for (const Target<T>* t : targets) {
        if (t->kind != Target<T>::Kind::linked) continue;
        bool alone = true;
        for (const Target<T>* other : targets) {
            alone &= other->array != t->array || other->kind == Target<T>::Kind::linked;
        }
        if (alone) guard.hold(*t->array);
    }
}

template <typename T>
void writeTargetOf(const Arming& arming, const Target<T>& t, const T& value) {
    Expect e;
    make(e, t);
    writeTo(e, t);
    Untouched guard;
    untouched(guard, {&t});
    if (attempt(arming, e, [&] {
            use(t, [&](auto&& element) {
                Element<T>& same = (element = value);
                expect(&same == &element, "assignment returns its element");
            });
        })) {
        applyWrite(t, value);
    }
}

template <typename T>
void writeTarget(Step<T>& s) {
    writeTargetOf(s.arming, pickTarget(s.in, s.a, s.m), s.value);
}

// `*a.cursor = v`: a linked element writes its own value; a kept one writes
// through the array it names, which must be the one that holds it now.
template <typename T>
void writeCursor(Step<T>& s, AssocArray<T>& a, ModelOf<T>& m) {
    if (m.cursor < 0) return;
    Target<T> t;
    t.array = &a;
    t.model = &m;
    aimAt(t, a.cursor, m.cursor);
    writeTargetOf(Arming{0, 0}, t, s.value);
}

// A key or a text value as printing writes it, by the grammar README gives.
inline std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += {'\\', c};
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += {'\\', c == '\n' ? 'n' : c == '\r' ? 'r' : 't'};
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(byte));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// The text a value streams as, as the model sees it.
template <typename T>
std::string shown(const T& v) {
    if constexpr (isText<T>) {
        return v != nullptr ? quoted(v) : std::string("(null)");
    } else {
        std::ostringstream os;
        os << v;
        return os.str();
    }
}

}  // namespace fuzz

#endif  // FUZZ_TARGETS_HPP
