// Elements in every role: read, written, streamed, assigned, compared, swapped and
// copied, against the model.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <climits>
#include <cstddef>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "operations.hpp"
#include "targets.hpp"

namespace fuzz {

// ---- elements in their roles ---------------------------------------------------------

template <typename T>
void readTarget(Step<T>& s) {
    const Target<T> t = pickTarget(s.in, s.a, s.m);
    Expect e;
    // The input is asked for this choice only when the target is a handle, so a target of another
    // kind leaves the draws that follow unchanged.
    const bool constSubscript = t.kind == Target<T>::Kind::handle && s.in.ConsumeBool();
    // The const subscript makes no handle: it refuses a key holding NUL as a handle's
    // subscript does, then reads the value itself.
    if (constSubscript && t.at.form != Form::pointer && !t.at.storable()) {
        e.fails(Outcome::badKey);
    } else if (!constSubscript) {
        // The const subscript skips this prediction, since it goes straight to the value.
        make(e, t);
    }
    const int id = read(e, t);
    T got{};
    const T* place = nullptr;
    Untouched guard;
    untouched(guard, {&t});
    const bool done = attempt(s.arming, e, [&] {
        if (constSubscript) {
            // std::as_const selects the const overload; a plain subscript here would return a
            // handle. The address is kept so that it can be compared with the node's own once the
            // call is over.
            withKey(t.at, [&](const auto& key) { place = &std::as_const(*t.array)[key]; });
            got = *place;
        } else {
            use(t, [&](auto&& element) { got = static_cast<T>(element); });
        }
    });
    // attempt aborts when outcome and prediction differ, so false means that the predicted failure
    // happened and there is no value to check. Past this point id names an existing entry of the
    // model.
    if (!done) return;
    expect(got == s.m.entry(id).value, "read value");
    if (constSubscript) {
        // This lookup runs after attempt has disarmed the heap, so it can neither meet an injected
        // failure nor add to the counted allocations. The key must be present, because the read
        // above succeeded.
        const T* const node =
            withKey(t.at, [&](const auto& key) { return &t.array->find(key)->value; });
        expect(place == node, "the const subscript's reference is the node's value");
    }
}

// `os << element`: the value read, or IndexOutOfBound with nothing written.
template <typename T>
void streamTarget(Step<T>& s) {
    const Target<T> t = pickTarget(s.in, s.a, s.m);
    Expect e;
    make(e, t);
    const int id = read(e, t);
    // The model's text, and room in the stream, made beforehand: the call itself
    // allocates nothing.
    const std::string expected = id >= 0 ? shown(s.m.entry(id).value) : std::string();
    std::ostringstream os;
    os << std::string(64, '.');
    // Back to the start, so that the element overwrites the dots and the buffer need not grow.
    os.seekp(0);
    Untouched guard;
    untouched(guard, {&t});
    const bool done = attempt(s.arming, e, [&] { use(t, [&](auto&& element) { os << element; }); });
    expect(os.good(), "the stream's state after streaming an element");
    // The put position tells how much was written: "42" leaves the position at 2 with dots behind
    // it, and the first two characters are taken. If the call failed before writing, the position
    // is still 0 and the text is empty.
    const std::string written = os.str().substr(0, static_cast<std::size_t>(os.tellp()));
    expect(written == (done ? expected : std::string()), "an element streamed");
}

// Element to element, within one array or across the two: the right side is read
// before the left is written.
template <typename T>
void assignTarget(Step<T>& s) {
    const Target<T> to = pickTarget(s.in, s.a, s.m);
    const Target<T> from = pickTarget(s.in, s.b, s.mb);
    const bool asTemporary = s.in.ConsumeBool();
    Expect e;
    // Predictions follow the order in which the call meets its failures, because Expect keeps the
    // first outcome it is given. With a missing source and a target that cannot be written, the
    // read comes first and its failure is the one expected.
    make(e, to);
    make(e, from);
    const int id = read(e, from);
    writeTo(e, to);
    Untouched guard;
    untouched(guard, {&to, &from});
    if (attempt(s.arming, e, [&] {
            use(to, [&](auto&& left) {
                use(from, [&](auto&& right) {
                    if (asTemporary) {
                        // Inside the lambdas left and right are names and so lvalues. Forwarding
                        // gives back the category that use passed, which lets a temporary element
                        // reach the assignment as an rvalue.
                        std::forward<decltype(left)>(left) = std::forward<decltype(right)>(right);
                    } else {
                        left = right;
                    }
                });
            });
        })) {
        // The value is copied out before the model is written: both sides may belong to the same
        // model, and applyWrite should not work from a reference into the entries it is changing.
        applyWrite(to, T(s.mb.entry(id).value));
    }
}

namespace {

// Compound assignment, ++ and --, on int elements: the result as the model computes
// it in a wider type; a step whose result would overflow is left out.
bool compute(int op, int v, int operand, long long& result) {
    const long long x = v;
    switch (op) {
        case 0:
            result = x + operand;
            break;
        case 1:
            result = x - operand;
            break;
        case 2:
            result = x * operand;
            break;
        case 3:
        case 4:
            if (operand == 0) return false;
            result = op == 3 ? x / operand : x % operand;
            break;
        case 5:
            result = x & operand;
            break;
        case 6:
            result = x | operand;
            break;
        case 7:
            result = x ^ operand;
            break;
        case 8:
            if (v < 0 || operand < 0) return false;
            // With v at most INT_MAX and the operand at most 3, the shifted value fits in long
            // long. For example 1073741824 << 1 gives 2147483648, which the range check below
            // turns down.
            result = x << operand;
            break;
        case 9:
            if (operand < 0) return false;
            result = v >> operand;
            break;
        case 10:
        case 12:
            result = x + 1;
            break;
        default:
            result = x - 1;
    }
    // False makes the caller leave the step out. INT_MAX + 1, for instance, is 2147483648 here and
    // is refused instead of being tried on the element.
    return result >= INT_MIN && result <= INT_MAX;
}

// Applies the operator to the element itself, using the same numbering as compute; the two
// switches must change together. Operators that return a reference have its address compared with
// the element's. The postfix forms return a value, so returned keeps its initial address and
// sameElement stays true; they hand back the old value, and the other operators give 0.
template <typename E>
int applyCompound(E& element, int op, int operand, bool& sameElement) {
    E* returned = &element;
    int old = 0;
    switch (op) {
        case 0:
            returned = &(element += operand);
            break;
        case 1:
            returned = &(element -= operand);
            break;
        case 2:
            returned = &(element *= operand);
            break;
        case 3:
            returned = &(element /= operand);
            break;
        case 4:
            returned = &(element %= operand);
            break;
        case 5:
            returned = &(element &= operand);
            break;
        case 6:
            returned = &(element |= operand);
            break;
        case 7:
            returned = &(element ^= operand);
            break;
        case 8:
            returned = &(element <<= operand);
            break;
        case 9:
            returned = &(element >>= operand);
            break;
        case 10:
            returned = &++element;
            break;
        case 11:
            returned = &--element;
            break;
        case 12:
            old = element++;
            break;
        default:
            old = element--;
    }
    sameElement = returned == &element;
    return old;
}

}  // namespace

// Only int has these operators. For the other value types the step does nothing, but it must still
// compile, since it is instantiated for them too.
template <typename T>
void compound(Step<T>& s) {
    if constexpr (std::is_same_v<T, int>) {
        const Target<T> t = pickTarget(s.in, s.a, s.m);
        const int op = s.in.ConsumeIntegralInRange(0, 13);
        // The small range often gives zero and negative operands, so compute's refusals of a zero
        // divisor and a negative shift count are reached.
        const int operand = s.in.ConsumeIntegralInRange(-3, 3);
        Expect e;
        make(e, t);
        // A compound assignment needs a value to start from, so a read is predicted and no
        // insertion: a missing element must fail.
        const int id = read(e, t);
        long long result = 0;
        // When a failure is predicted there may be no value to compute from, so compute is skipped
        // and the call still runs to show that failure.
        if (id >= 0 && !e.failing() && !compute(op, s.m.entry(id).value, operand, result)) return;
        int old = 0;
        bool sameElement = true;
        Untouched guard;
        untouched(guard, {&t});
        if (attempt(s.arming, e, [&] {
                use(t, [&](auto&& element) {
                    old = applyCompound(element, op, operand, sameElement);
                });
            })) {
            expect(sameElement, "a compound assignment returns its element");
            if (op >= 12) expect(old == s.m.entry(id).value, "postfix returns the old value");
            s.m.value(id) = static_cast<int>(result);
        }
    } else {
        static_cast<void>(s);
    }
}

// Swaps two elements through each mix of lvalue and rvalue arguments. A draw of 4 uses
// std::iter_swap if both targets are linked, and otherwise takes the last branch, as 3 does.
template <typename T>
void swapTargets(Step<T>& s) {
    const Target<T> x = pickTarget(s.in, s.a, s.m);
    const Target<T> y = pickTarget(s.in, s.b, s.mb);
    const int how = s.in.ConsumeIntegralInRange(0, 4);
    Expect e;
    make(e, x);
    make(e, y);
    const int idX = read(e, x);
    const int idY = read(e, y);
    // Both linked: through iterators too, by the standard algorithm.
    typename AssocArray<T>::iterator itX;
    typename AssocArray<T>::iterator itY;
    const bool byIterators =
        how == 4 && x.kind == Target<T>::Kind::linked && y.kind == Target<T>::Kind::linked;
    if (byIterators) {
        // The iterators are made before the guard: begin() reads the array, which is a fault under
        // AddressSanitizer once the array is held.
        itX = std::next(s.a.begin(), s.m.position(idX));
        itY = std::next(s.b.begin(), s.mb.position(idY));
    }
    Untouched guard;
    untouched(guard, {&x, &y});
    if (attempt(s.arming, e, [&] {
            if (byIterators) return std::iter_swap(itX, itY);
            use(x, [&](auto&& left) {
                use(y, [&](auto&& right) {
                    if (how == 0) {
                        swap(left, right);
                    } else if (how == 1) {
                        swap(std::forward<decltype(left)>(left), right);
                    } else if (how == 2) {
                        swap(left, std::forward<decltype(right)>(right));
                    } else {
                        swap(std::forward<decltype(left)>(left),
                             std::forward<decltype(right)>(right));
                    }
                });
            });
        })) {
        // If both targets are the same entry, these three assignments leave its value as it was.
        const T was = s.m.entry(idX).value;
        s.m.value(idX) = s.mb.entry(idY).value;
        s.mb.value(idY) = was;
    }
}

// std::swap_ranges over linked elements, within one array (ranges apart) or
// across two: the values change places, the nodes stay.
template <typename T>
void swapRanges(Step<T>& s) {
    const std::size_t na = s.m.order.size();
    const std::size_t nb = s.mb.order.size();
    // Without this return the draw below would ask for a range from 1 to 0, which
    // FuzzedDataProvider does not accept.
    if (na == 0 || nb == 0) return;
    const auto n = s.in.template ConsumeIntegralInRange<std::size_t>(1, std::min(na, nb));
    auto p = s.in.template ConsumeIntegralInRange<std::size_t>(0, na - n);
    auto q = s.in.template ConsumeIntegralInRange<std::size_t>(0, nb - n);
    if (!s.twoArrays) {
        // Two ranges of n that do not overlap need 2n elements in one array.
        if (2 * n > na) return;
        // Overlapping ranges are moved apart where possible. With na 10, n 3, p 4 and q 5, q
        // becomes 7, just behind the first range; with p 5 there is no room behind it, so q
        // becomes 0.
        if (q < p + n && p < q + n) q = p + n <= na - n ? p + n : 0;
        // Moving to the front may not help: with na 9, n 4 and p 2, q becomes 0 and the ranges 0
        // to 3 and 2 to 5 still overlap, so the step is dropped.
        if (q < p + n && p < q + n) return;
    }
    const auto first = std::next(s.a.begin(), static_cast<long>(p));
    const auto last = std::next(first, static_cast<long>(n));
    const auto other = std::next(s.b.begin(), static_cast<long>(q));
    typename AssocArray<T>::iterator end;
    Untouched guard;
    guard.hold(s.a);
    guard.hold(s.b);
    // An empty Expect predicts success without a single allocation, so swapping values must not
    // allocate.
    if (attempt(s.arming, Expect(), [&] { end = std::swap_ranges(first, last, other); })) {
        expect(std::next(other, static_cast<long>(n)) == end, "swap_ranges' end");
        for (std::size_t k = 0; k < n; ++k) {
            T& x = s.m.value(s.m.order[p + k]);
            T& y = s.mb.value(s.mb.order[q + k]);
            const T was = x;
            x = y;
            y = was;
        }
    }
}

namespace {

// Every comparison the value type has, element to value either way round and
// element to element.
template <typename T, typename L, typename R>
bool compareBy(int op, const L& l, const R& r) {
    // Other value types have only == and !=, so the ordering operators must not be compiled for
    // them. For those types operations 2 to 5 fall through to the last line and act as !=.
    if constexpr (std::is_same_v<T, int> || isText<T>) {
        switch (op) {
            case 2:
                return l < r;
            case 3:
                return l <= r;
            case 4:
                return l > r;
            case 5:
                return l >= r;
            default:
                break;
        }
    }
    return op == 0 ? l == r : l != r;
}

// The ten binary operators of int, 6 to 15, on elements or on plain numbers.
template <typename L, typename R>
long long arithmeticBy(int op, const L& l, const R& r) {
    switch (op) {
        case 6:
            return l + r;
        case 7:
            return l - r;
        case 8:
            return l * r;
        case 9:
            return l / r;
        case 10:
            return l % r;
        case 11:
            return l & r;
        case 12:
            return l | r;
        case 13:
            return l ^ r;
        case 14:
            return l << r;
        default:
            return l >> r;
    }
}

// Whether int's operator is defined for these operands; the model computes it wide.
bool defined(int op, long long l, long long r) {
    // The remainder is refused together with the quotient: INT_MIN / -1 does not fit in int, and
    // C++ leaves the remainder undefined whenever the quotient does not fit.
    if (op == 9 || op == 10) return r != 0 && !(l == INT_MIN && r == -1);
    // The checks on the operands come first, so the wide shift is evaluated only when it is itself
    // defined. 3 << 30 is 3221225472 and is refused; 1 << 30 passes.
    if (op == 14) return l >= 0 && r >= 0 && r < 31 && (l << r) <= INT_MAX;
    if (op == 15) return r >= 0 && r < 32;
    if (op > 10) return true;
    // Addition, subtraction and multiplication get this far. The operands are long long, so
    // arithmeticBy computes the exact result, which is then tested against int's range.
    const long long result = arithmeticBy(op, l, r);
    return result >= INT_MIN && result <= INT_MAX;
}

}  // namespace

// A comparison, or for int elements an arithmetic or bitwise operator, with the
// element on the left, on the right or on both sides.
template <typename T>
void compareTargets(Step<T>& s) {
    const Target<T> x = pickTarget(s.in, s.a, s.m);
    const int how = s.in.ConsumeIntegralInRange(0, 2);  // e op v, v op e, e op e
    // For the other two forms y stays a default target, and every later use of it depends on how
    // being 2.
    const Target<T> y = how == 2 ? pickTarget(s.in, s.b, s.mb) : Target<T>();
    const int op = s.in.ConsumeIntegralInRange(0, std::is_same_v<T, int> ? 15 : 5);
    const T v = Values<T>::pick(s.in);
    Expect e;
    make(e, x);
    if (how == 2) make(e, y);
    const int idX = read(e, x);
    const int idY = how == 2 ? read(e, y) : -1;
    // These are lambdas so that the entries are looked up late: when a failure is predicted an id
    // may name no entry, and then neither lambda is called.
    const auto left = [&]() -> const T& { return how == 1 ? v : s.m.entry(idX).value; };
    const auto right = [&]() -> const T& {
        return how == 0 ? v : how == 1 ? s.m.entry(idX).value : s.mb.entry(idY).value;
    };
    if constexpr (std::is_same_v<T, int>) {
        if (op >= 6 && !e.failing() && !defined(op, left(), right())) return;
    }
    bool got = false;
    long long result = 0;
    // Operators from 6 upwards leave a number in result, comparisons a truth value in got; the
    // check after the call reads the matching one.
    const auto apply = [&](const auto& l, const auto& r) {
        if constexpr (std::is_same_v<T, int>) {
            if (op >= 6) return static_cast<void>(result = arithmeticBy(op, l, r));
        }
        got = compareBy<T>(op, l, r);
    };
    Untouched guard;
    if (how == 2) {
        untouched(guard, {&x, &y});
    } else {
        untouched(guard, {&x});
    }
    if (attempt(s.arming, e, [&] {
            use(x, [&](auto&& l) {
                if (how == 0) {
                    apply(l, v);
                } else if (how == 1) {
                    apply(v, l);
                } else {
                    use(y, [&](auto&& r) { apply(l, r); });
                }
            });
        })) {
        if constexpr (std::is_same_v<T, int>) {
            // The same function runs on the model's plain values, so the element's operator must
            // agree with the built-in one. The test of defined above keeps this int arithmetic in
            // range.
            if (op >= 6) return expect(result == arithmeticBy(op, left(), right()), "an operator");
        }
        expect(got == compareBy<T>(op, left(), right()), "a comparison");
    }
}

// A copy of an element: of a linked node a snapshot, which reads and writes only
// itself; of a handle or of a kept node a handle to the same index or key.
template <typename T>
void copyTarget(Step<T>& s) {
    const Target<T> t = pickTarget(s.in, s.a, s.m);
    const int action = s.in.ConsumeIntegralInRange(0, 2);  // read, write, copy again
    const bool snapshot = t.kind == Target<T>::Kind::linked;
    Expect e;
    make(e, t);
    // The copy has a key text of its own, and so has a copy of it.
    const bool keyed = t.kind == Target<T>::Kind::linked  ? !s.m.entry(t.id).isIndex
                       : t.kind == Target<T>::Kind::empty ? false
                                                          : !t.at.isIndex();
    // Counted before the read or write is predicted, because the copies are built before they are
    // used: reading a copied handle whose key is missing has already allocated the key text. A
    // string key with action 2 adds two blocks, one for each copy.
    if (!e.failing() && keyed) e.blocks += action == 2 ? 2 : 1;
    int id = -1;
    T held{};
    if (snapshot) {
        // Taken before the call, as what a snapshot must still hold later. No read or write of the
        // array is predicted, since a snapshot does not reach it.
        held = s.m.entry(t.id).value;
    } else if (action == 0) {
        id = read(e, t);
    } else {
        writeTo(e, t);
    }
    T got{};
    Untouched guard;
    untouched(guard, {&t});
    if (attempt(s.arming, e, [&] {
            use(t, [&](auto&& element) {
                const Element<T>& source = element;
                Element<T> copy(source);
                // The copy names the array as its owner but must not be part of the list, hence
                // the null link.
                expect(copy.owner == &s.a && copy.next == nullptr &&
                           copy.isIndex == source.isIndex && copy.index == source.index,
                       "a copy's owner, link, kind or index");
                // Either both have a key text or neither has. Where there is one, the text must be
                // equal but at another address, so that the two do not share a buffer.
                expect((copy.key == nullptr) == (source.key == nullptr) &&
                           (copy.key == nullptr ||
                            (copy.key != source.key && std::string_view(copy.key) == source.key)),
                       "a copy's key text");
                if (action == 0) {
                    got = static_cast<T>(copy);
                } else if (action == 1) {
                    copy = s.value;
                    if (snapshot) got = static_cast<T>(copy);
                } else {
                    // Writing through the second copy tells the two cases apart: a snapshot's
                    // first copy must keep its old value, while for a handle the write must arrive
                    // in the array.
                    Element<T> again(copy);
                    again = s.value;
                    if (snapshot) {
                        got = static_cast<T>(copy);
                        expect(static_cast<T>(again) == s.value, "a copy of a snapshot");
                    }
                }
            });
        })) {
        if (action == 0) {
            expect(got == (snapshot ? held : s.m.entry(id).value), "a copy's value");
        } else if (snapshot) {
            expect(got == (action == 1 ? s.value : held), "a snapshot's value");
        } else {
            // Only a handle's write reaches the model. After a snapshot's write the model stays as
            // it was, so a write that leaked into the array would show when the two are compared.
            applyWrite(t, s.value);
        }
    }
}

// The templates are defined in this source file, so other translation units can link only to what
// is instantiated here. A new step template needs its own line in this list.
#define FUZZ_INSTANTIATE(T)                 \
    template void readTarget(Step<T>&);     \
    template void streamTarget(Step<T>&);   \
    template void assignTarget(Step<T>&);   \
    template void compound(Step<T>&);       \
    template void swapTargets(Step<T>&);    \
    template void swapRanges(Step<T>&);     \
    template void compareTargets(Step<T>&); \
    template void copyTarget(Step<T>&);
FUZZ_FOR_EACH_VALUE(FUZZ_INSTANTIATE)
#undef FUZZ_INSTANTIATE

}  // namespace fuzz
