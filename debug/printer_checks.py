# SPDX-License-Identifier: MIT
# What each debugger must print at each stop of printer_program, and the loop that
# compares it; check_gdb.py and check_lldb.py supply the debugger. Stops are counted:
# the program calls mark(1) to mark(6) in that order. Expected text may hold `<&x>`
# (the address of x in the stopped frame), `<=p>` (the value of pointer p there),
# `<null>` (the debugger's text for a null char pointer) and `<a5>` (a pointer's
# worth of 0xa5 bytes, in hex).
import os
import re


ALL = 1 << 30  # no cut


class Value:
    """`expression` printed at stop `point`: a summary line and, for arrays, the
    children in walk order. `limit`: elements shown before the debugger's cut (at
    most 100 without one); `pretty`: GDB's one element a line; `optimised`: also
    checked at -O2; `detached`: printed from a copy of its bytes that has no address,
    as a value held in registers."""

    def __init__(self, point, expression, summary, children=(), limit=None, pretty=False,
                 optimised=False, detached=False):
        self.point = point
        self.expression = expression
        self.summary = summary
        self.children = list(children)
        self.limit = limit
        self.pretty = pretty
        self.optimised = optimised
        self.detached = detached


def pairs(*flat):
    """('k', 'v', ...) -> ['[k] = v', ...]."""
    return ['[%s] = %s' % (flat[i], flat[i + 1]) for i in range(0, len(flat), 2)]


def fingerprint(key):
    """What a keyed element holds in `index`: the word-at-a-time 32-bit fingerprint,
    unseeded, as a signed number. Eight bytes a step, little-endian, the last word
    ending at the key's end; a shorter key is one step of all its bytes."""
    def step(state, word):
        product = (word ^ state * 0x100000001 ^ 0x9E3779B97F4A7C15) * 0xD6E8FEB86659FD93
        return ((product & (1 << 64) - 1) ^ product >> 64) & 0xffffffff

    def at(start, size):
        return int.from_bytes(key[start:start + size], 'little')

    n = len(key)
    state = 0x811c9dc5 ^ n & 0xffffffff
    if n >= 8:
        for start in range(0, n - 8, 8):
            state = step(state, at(start, 8))
        state = step(state, at(n - 8, 8))
    elif n >= 4:
        state = step(state, at(0, 4) | at(n - 4, 4) << 32)
    elif n > 0:
        state = step(state, key[0] << 16 | key[n // 2] << 8 | key[n - 1])
    return state - (1 << 32) if state >= 1 << 31 else state


def counted(last, how_many, step=1):
    return ['[%d] = %d' % (i, i * step) for i in range(last, last - how_many, -1)]


A = 'AssocArray<int>'
SAY = '"say \\"hi\\""'
WALK = pairs(SAY, '-1', '3', '30', '"dorvek"', '5', '1', '10')
LEFT = pairs(SAY, '-1', '3', '30', '1', '10')
WORDS = pairs('"none"', '<null>', '"w"', '"world"', '2', '"hello"')
SQUARES = pairs('"nine"', '81') + ['[%d] = %d' % (i, i * i) for i in range(8, -1, -1)]
OWNER_A = ', owner <&a>'
TEXT = 'AssocArray<char *>'
# printer_program's twins: found by the fingerprint first, the text must tell them apart.
assert fingerprint(b'aasnk') == fingerprint(b'aa7bq'), 'the twins no longer collide'


def arrays(point, *rows):
    """Rows of (expression, summary, children): arrays, so checked at -O2 too."""
    return [Value(point, e, s, c, optimised=True) for e, s, c in rows]


VALUES = arrays(
    1,
    ('empty', A + ' of 0 (cursor before walk)', []),
    ('one', A + ' of 1 (cursor before walk)', pairs('7', '70')),
    ('a', A + ' of 4 (cursor before walk)', WALK),
    ('words', TEXT + ' of 3 (cursor before walk)', WORDS),
    ('indexed', A + ' of 10, hash-indexed (cursor before walk)', SQUARES),
    ('chain', A + ' of 3 (cursor before walk)', pairs('"a"', '1', '"b"', '2', '"c"', '3')),
    ('bad', A + ' unreadable (count 3, but 2 links)', []),
) + [
    Value(1, 'many', A + ' of 250 (cursor before walk)', counted(249, 250, 2), limit=ALL,
          optimised=True),
    Value(1, 'many', A + ' of 250 (cursor before walk)', counted(249, 250, 2), limit=2,
          optimised=True),
    Value(1, 'many', A + ' of 250 (cursor before walk)', counted(249, 250, 2), limit=2,
          pretty=True),
    # Only the first three of 120000: the third says that more follow.
    Value(1, 'big', A + ' of 120000, hash-indexed (cursor on [10000])', counted(119999, 3),
          limit=2, optimised=True),
    Value(1, 'a', A + ' of 4 (cursor before walk)', WALK, pretty=True),
    Value(1, 'a', A + ' of 4 (cursor before walk)', WALK, detached=True),
    Value(1, 'h', 'Element<int> handle ["dorvek"] = 5' + OWNER_A, detached=True),
    Value(1, '*a.head', 'Element<int> [%s] = -1' % SAY, detached=True),
    Value(1, 'c', 'Element<int> copy [%s] = -1' % SAY, detached=True),
    Value(1, 'empty', A + ' of 0 (cursor before walk)', pretty=True),
    Value(1, '*junk', A + ' unreadable (count -1515870811)'),
    Value(1, '*junkElement', 'Element<int> unreadable (isIndex byte 165)'),
    Value(1, '*junkIterator', A + '::iterator at 0x<a5>, not an element'),
    Value(1, '*a.head', 'Element<int> [%s] = -1' % SAY),
    Value(1, 'a.head->next->next->next[0]', 'Element<int> [1] = 10'),
    Value(1, '*words.head', 'Element<char *> ["none"] = <null>'),
    Value(1, 'words.head->next->next[0]', 'Element<char *> [2] = "hello"'),
    Value(1, '*indexed.head', 'Element<int> ["nine"] = 81'),
    Value(1, 'h', 'Element<int> handle ["dorvek"] = 5' + OWNER_A),
    Value(1, 'h', 'Element<int> handle ["dorvek"] = 5' + OWNER_A, pretty=True),
    Value(1, 'byIndex', 'Element<int> handle [42] (missing)' + OWNER_A),
    Value(1, 'nothing', 'Element<int> empty handle' + OWNER_A),
    Value(1, 'beyond', 'Element<int> handle of an index beyond 32 bits' + OWNER_A),
    Value(1, 'c', 'Element<int> copy [%s] = -1' % SAY),
    Value(1, 'byPrint', 'Element<int> handle [%d] (missing)%s' % (fingerprint(b'dorvek'), OWNER_A)),
    Value(1, 'twin', 'Element<int> handle ["aa7bq"] (missing), owner <&twins>'),
    Value(1, '*stale', A + ' unreadable (element <=one.head> belongs to <&one>)'),
    Value(1, 'it', A + '::iterator on [%s] = -1' % SAY),
    Value(1, 'end', A + '::iterator at end'),
    Value(1, 'cit', TEXT + '::const_iterator on ["none"] = <null>'),
    Value(1, 'atDorvek', A + '::iterator on ["dorvek"] = 5'),
] + arrays(
    2,
    ('a', A + ' of 4 (cursor on [3])', WALK),
    ('words', TEXT + ' of 3 (cursor on ["none"])', WORDS),
) + [
    Value(2, '*a.cursor', 'Element<int> [3] = 30'),
    Value(2, '*words.cursor', 'Element<char *> ["none"] = <null>'),
] + arrays(
    3,
    ('a', A + ' of 3 (cursor on removed ["dorvek"] = 5)', LEFT),
    ('chain', A + ' of 1 (cursor on removed ["a"] = 1)', pairs('"c"', '3')),
) + [
    Value(3, 'a', A + ' of 3 (cursor on removed ["dorvek"] = 5)', LEFT, pretty=True),
    Value(3, '*a.cursor', 'Element<int> ["dorvek"] = 5 (removed)'),
    Value(3, '*chain.cursor', 'Element<int> ["a"] = 1 (removed)'),
    Value(3, '*chain.cursor->next', 'Element<int> ["b"] = 2 (removed)'),
    Value(3, 'h', 'Element<int> handle ["dorvek"] (missing)' + OWNER_A),
    Value(3, 'atDorvek', A + '::iterator on removed ["dorvek"] = 5'),
] + arrays(
    4,
    ('a', A + ' of 3 (cursor before walk)', LEFT),
    ('one', A + ' of 1 (cursor at <&h>, not an element)', pairs('7', '70')),
    ('words', TEXT + ' of 2 (cursor on ["none"])', pairs('"none"', '<null>', '2', '"hello"')),
) + [
    Value(4, '*one.cursor', 'Element<int> handle ["dorvek"] (missing)' + OWNER_A),
    Value(4, 'atWorld', TEXT + '::iterator at <=atWorld.at>, not an element'),
    # Freed, so never trusted: only its role and owner are read.
    Value(4, '*atWorld.at', 'Element<char *> unreadable (not linked in its owner <&words>)'),
]

# Stop 5 is in inspect(it, handle); stop 6 in beforeConstructors(), whose locals
# hold the bytes scribble() left. Arguments first, then locals, as both list them.
FRAME_ARGUMENTS = ('inspect', 5, [
    ('it', A + '::iterator on [%s] = -1' % SAY),
    ('handle', 'Element<int> handle [3] = 30, owner <=handle.owner>'),
])


class Pattern(str):
    """Expected text that is a regular expression."""


LOCALS = {
    5: FRAME_ARGUMENTS[2] + [('here', 'Element<int> copy [%s] = -1' % SAY), ('got', '30')],
    # Sanitizers lay frames out otherwise, so what these hold varies: the exact
    # reasons are checked on the *junk values above.
    6: [('later', Pattern(re.escape(A) + r' unreadable \(.+\)')),
        ('laterHandle', Pattern(r'Element<int> unreadable \(.+\)')),
        ('laterIt', Pattern(re.escape(A) + r'::iterator at 0x[0-9a-f]+, not an element'))],
}


class Checks:
    """Runs the table in a debugger; `debugger` prints and evaluates (see
    check_gdb.py for what it provides)."""

    def __init__(self, debugger):
        self.debugger = debugger
        self.optimised = os.environ.get('ASSOC_ARRAY_CHECK_OPTIMISED') == '1'
        self.results = {}
        names = self.expected_names()
        assert len(set(names)) == len(names), 'two checks share a name'

    def expected(self, text):
        d = self.debugger

        def substitute(m):
            if m.group(1) == 'null':
                return d.null_text
            if m.group(1) == 'a5':
                return 'a5' * d.pointer_size
            return '0x%x' % d.evaluate(m.group(1).lstrip('='))

        return re.sub(r'<(&\w+|=[\w.>-]+|null|a5)>', substitute, text)

    def compare(self, name, got, want):
        self.results[name] = got == want
        if got != want:
            got, want = repr(got), repr(want)
            # Long texts from a little before where they part.
            start = max(0, next((i for i, (g, w) in enumerate(zip(got, want)) if g != w),
                                min(len(got), len(want))) - 60)
            cut = '...' if start else ''
            print('FAIL %s\n  expected: %s%s\n  got:      %s%s'
                  % (name, cut, want[start:start + 400], cut, got[start:start + 400]))

    def _values(self):
        return [v for v in VALUES if (v.optimised or not self.optimised) and
                (self.debugger.has_pretty or not v.pretty)]

    @staticmethod
    def _name(v):
        return 'at %d print %s%s%s%s' % (v.point, v.expression,
                                         ' limit %s' % ('all' if v.limit == ALL else v.limit)
                                         if v.limit else '',
                                         ' pretty' if v.pretty else '',
                                         ' detached' if v.detached else '')

    def point(self, point):
        d = self.debugger
        for v in self._values():
            if v.point != point:
                continue
            children = v.children[:v.limit] if v.limit else v.children
            try:
                want = d.render(v, self.expected(v.summary),
                                [self.expected(c) for c in children],
                                len(children) < len(v.children))
                got = d.show(v)
            except Exception as e:  # a debugger error is a failed check
                got, want = 'error: %s' % e, v.summary
            self.compare(self._name(v), got, want)
        if self.optimised:
            return
        function, where, arguments = FRAME_ARGUMENTS
        if point == where:
            want = d.render_frame(function, [(n, self.expected(t)) for n, t in arguments])
            self.compare('at %d backtrace' % point, d.frame_line(function), want)
        if point in LOCALS:
            got = d.frame_variables()
            want = ['%s = %s' % (n, self.expected(t)) for n, t in LOCALS[point]]
            # A line that matches its pattern counts as the expected text.
            for i, (name, text) in enumerate(LOCALS[point]):
                if (isinstance(text, Pattern) and i < len(got) and
                        re.fullmatch(re.escape(name) + ' = ' + text, got[i])):
                    want[i] = got[i]
            self.compare('at %d locals' % point, got, want)

    def expected_names(self):
        names = [self._name(v) for v in self._values()]
        if not self.optimised:
            names.append('at %d backtrace' % FRAME_ARGUMENTS[1])
            names += ['at %d locals' % p for p in LOCALS]
        return names

    def run(self):
        """Every stop, then the summary line; True when all passed."""
        stops = 0
        error = self.debugger.start()
        if error:
            print('could not run the program: %s' % error)
        else:
            while self.debugger.stopped():
                stops += 1
                self.point(stops)
                self.debugger.resume()
        for name in self.expected_names():
            if name not in self.results:
                self.results[name] = False
                print('FAIL %s: not reached' % name)
        failed = list(self.results.values()).count(False)
        print('%d passed, %d failed' % (len(self.results) - failed, failed))
        return failed == 0 and len(self.results) > 0
