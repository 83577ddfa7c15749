# SPDX-License-Identifier: MIT
# Pretty-printers for AssocArray<T>, Element<T> and the iterators. The first half
# knows no debugger: it reads raw memory through a callback, so that GDB's printers
# (second half, loaded with `source`) and LLDB's formatters (assoc_array_lldb.py,
# which imports this file) print the same text. Nothing here calls into the program.
import re
import struct

# Bytes of a key or a text value shown before "...".
TEXT_LIMIT = 200
# Bytes of a key compared when a handle looks its element up.
KEY_LIMIT = 1 << 16


class Unreadable(Exception):
    """A value that cannot be trusted; the message says why, in a few words."""


def _balanced(depth):
    """A regex for text whose <...> nest at most `depth` deep."""
    inner = '[^<>]*'
    for _ in range(depth):
        inner = '([^<>]|<%s>)*' % inner
    return inner


# Extended regular expressions (for GDB's re and LLDB's regcomp alike) that match
# only our types: the outermost template list must close where the name ends, so
# `AssocArray<int>::Iterator<false>` is no AssocArray. Arguments nest 6 deep at most.
_ARGS = _balanced(6)
ARRAY_PATTERN = '^AssocArray<%s>$' % _ARGS
ELEMENT_PATTERN = '^Element<%s>$' % _ARGS
ITERATOR_PATTERN = '^AssocArray<%s>::Iterator<(true|false)>$' % _ARGS

_ESCAPES = {'"': '\\"', '\\': '\\\\', '\n': '\\n', '\t': '\\t', '\r': '\\r', '\a': '\\a',
            '\b': '\\b', '\f': '\\f', '\v': '\\v'}


def quote(data, complete=True):
    """C-style quoted text, ASCII only (other bytes in octal), whatever the locale."""
    out = []
    for byte in data:
        c = chr(byte)
        if c in _ESCAPES:
            out.append(_ESCAPES[c])
        elif 0x20 <= byte < 0x7f:
            out.append(c)
        else:
            out.append('\\%03o' % byte)
    return '"%s"%s' % (''.join(out), '' if complete else '...')


# How each field is read: a pointer, a 32-bit signed integer or a byte.
_KINDS = {'next': 'p', 'index': 'i', 'key': 'p', 'isIndex': 'B', 'role': 'B', 'owner': 'p',
          'head': 'p', 'cursor': 'p', 'count': 'i', 'keptFirst': 'p', 'keptLast': 'p',
          'hashIndexed': 'B'}


class Memory:
    """The inferior's memory through `read(address, size) -> bytes`, which raises
    Unreadable; integers in the target's byte order."""

    def __init__(self, read, pointer_size, little_endian):
        self._read = read
        self.pointer_size = pointer_size
        self.order = 'little' if little_endian else 'big'

    def decoder(self, offsets):
        """A function from a record's bytes to {field: integer}, for these fields."""
        codes = {'p': 'Q' if self.pointer_size == 8 else 'I', 'i': 'i', 'B': 'B'}
        layout, names, at = '<' if self.order == 'little' else '>', [], 0
        for name, offset in sorted(offsets.items(), key=lambda item: item[1]):
            if name in _KINDS:
                code = codes[_KINDS[name]]
                layout += 'x' * (offset - at) + code
                at = offset + struct.calcsize('=' + code)
                names.append(name)
        record = struct.Struct(layout)
        return lambda data: dict(zip(names, record.unpack_from(data)))

    def read(self, address, size):
        if address == 0:
            raise Unreadable('null')
        return self._read(address, size)

    def integer(self, data, offset, size, signed=False):
        return int.from_bytes(data[offset:offset + size], self.order, signed=signed)

    def pointer(self, data, offset):
        return self.integer(data, offset, self.pointer_size)

    def text(self, address, limit):
        """(bytes before the NUL, whether the NUL came within `limit`)."""
        got = b''
        while len(got) < limit:
            # Chunks end on 64-byte boundaries, so none crosses into an unmapped page.
            step = 64 - (address + len(got)) % 64
            chunk = self.read(address + len(got), step)
            end = chunk.find(b'\0')
            if end >= 0:
                got += chunk[:end]
                return got[:limit], len(got) <= limit
            got += chunk
        return got[:limit], False


class ElementLayout:
    """Offsets and sizes of Element<T>'s fields, from the debugger's type."""

    FIELDS = ('next', 'index', 'key', 'isIndex', 'role', 'value', 'owner')
    INTEGERS = tuple(f for f in FIELDS if f != 'value')

    def __init__(self, size, offsets, value_size, roles, text_value, value_type):
        self.size = size
        self.offsets = offsets  # field name -> byte offset
        self.value_size = value_size
        self.roles = roles  # enumerator value -> 'handle', 'linked', 'kept' or 'copy'
        self.text_value = text_value  # T is a pointer to char
        self.value_type = value_type  # the debugger's own T, for its adapter
        self.decode = None  # made by the first read


class ArrayLayout:
    FIELDS = ('head', 'cursor', 'count', 'keptFirst', 'keptLast', 'hashIndexed')

    def __init__(self, size, offsets, element):
        self.size = size
        self.offsets = offsets
        self.element = element
        self.decode = None


class Node:
    """An Element<T> record as read: integers, and where its value lies."""

    def __init__(self, address, fields, layout, value_data=None):
        self.address = address
        self.next = fields['next']
        self.index = fields['index']
        self.key = fields['key']
        self.owner = fields['owner']
        if fields['isIndex'] not in (0, 1):
            raise Unreadable('isIndex byte %d' % fields['isIndex'])
        self.is_index = fields['isIndex'] == 1
        if fields['role'] not in layout.roles:
            raise Unreadable('role %d' % fields['role'])
        self.role = layout.roles[fields['role']]
        self.value_address = None if address is None else address + layout.offsets['value']
        self.value_data = value_data  # the value's bytes, when read with the record


class ArrayState:
    """An array whose links all checked out: its linked and its kept nodes."""

    def __init__(self, address, fields):
        self.address = address
        self.count = fields['count']
        self.cursor = fields['cursor']
        self.indexed = fields['hashIndexed'] == 1
        self.linked = []
        self.kept = []
        self.places = {}  # node address -> Node, linked or kept


class Inspector:
    """Reads and describes values; `value_text(node)` is the debugger's own text
    for a node's value (T not a char pointer), `null_text` its text for a null one."""

    def __init__(self, memory, value_text, null_text='0x0'):
        self.memory = memory
        self._value_text = value_text
        self.null_text = null_text

    # ---- reading, every field checked ---------------------------------------------

    def _record(self, address, layout, what):
        """The integer fields of the record at `address`."""
        # Both records hold pointers, so any other address is not one.
        if address % self.memory.pointer_size:
            raise Unreadable('%s 0x%x is misaligned' % (what, address))
        try:
            data = self.memory.read(address, layout.size)
        except Unreadable:
            raise Unreadable('%s 0x%x cannot be read' % (what, address)) from None
        if layout.decode is None:
            layout.decode = self.memory.decoder(layout.offsets)
        return layout.decode(data), data

    def node(self, address, layout):
        fields, data = self._record(address, layout, 'element')
        at = layout.offsets['value']
        return Node(address, fields, layout, data[at:at + layout.value_size])

    def held_node(self, address, fields, layout):
        """An element the debugger holds: read from memory where it has an address,
        else from the fields the debugger reads itself (`fields()`; in registers)."""
        if address is None:
            return Node(None, fields(), layout)
        return self.node(address, layout)

    def held_array(self, address, fields, layout):
        """An array the debugger holds, as held_node() reads an element."""
        if address is None:
            return self.array_from_fields(None, fields(), layout)
        return self.array(address, layout)

    def array(self, address, layout):
        return self.array_from_fields(address, self._record(address, layout, 'array')[0],
                                      layout)

    def array_from_fields(self, address, fields, layout):
        """Walks the links, at most `count` of them and the kept chain, checking
        each node's role and owner: one that fails makes the array unreadable."""
        state = ArrayState(address, fields)
        if state.count < 0:
            raise Unreadable('count %d' % state.count)
        if fields['hashIndexed'] not in (0, 1):
            raise Unreadable('hashIndexed byte %d' % fields['hashIndexed'])
        at = fields['head']
        while at != 0:
            if len(state.linked) == state.count:
                raise Unreadable('count %d, but the links go on' % state.count)
            state.linked.append(self._member(state, at, 'linked', layout.element))
            at = state.linked[-1].next
        if len(state.linked) != state.count:
            raise Unreadable('count %d, but %d links' % (state.count, len(state.linked)))
        at, last = fields['keptFirst'], fields['keptLast']
        if (at == 0) != (last == 0):
            raise Unreadable('kept chain 0x%x to 0x%x' % (at, last))
        while at != 0:
            state.kept.append(self._member(state, at, 'kept', layout.element))
            if at == last:
                break
            at = state.kept[-1].next
            if at == 0:
                raise Unreadable('kept chain ends before 0x%x' % last)
        return state

    def _member(self, state, address, role, layout):
        if address in state.places:
            raise Unreadable('links loop at 0x%x' % address)
        node = self.node(address, layout)
        if node.role != role:
            raise Unreadable('element 0x%x is a %s, not %s' % (address, node.role, role))
        if state.address is not None and node.owner != state.address:
            raise Unreadable('element 0x%x belongs to 0x%x' % (address, node.owner))
        state.places[address] = node
        return node

    # ---- text ---------------------------------------------------------------------

    def name(self, node):
        """An index, or the key quoted."""
        if node.is_index:
            return str(node.index)
        if node.key == 0:
            raise Unreadable('null key')
        try:
            return quote(*self.memory.text(node.key, TEXT_LIMIT))
        except Unreadable:
            raise Unreadable('key 0x%x cannot be read' % node.key) from None

    def text_at(self, pointer):
        """A char pointer value: its text, or what it is if there is none."""
        if pointer == 0:
            return self.null_text
        try:
            return quote(*self.memory.text(pointer, TEXT_LIMIT))
        except Unreadable:
            return '0x%x <unreadable>' % pointer

    def text_bytes(self, node):
        """A char pointer value's text, or None where it has none."""
        pointer = self.memory.pointer(node.value_data, 0)
        try:
            return self.memory.text(pointer, TEXT_LIMIT)[0] if pointer else None
        except Unreadable:
            return None

    def value(self, node, layout):
        if layout.text_value and node.value_data is not None:
            return self.text_at(self.memory.pointer(node.value_data, 0))
        return self._value_text(node)

    def pair(self, node, layout):
        return '[%s] = %s' % (self.name(node), self.value(node, layout))

    def array_summary(self, label, state, layout):
        mode = ', hash-indexed' if state.indexed else ''
        return '%s of %d%s (cursor %s)' % (label, state.count, mode,
                                           self.place(state, state.cursor, layout, False))

    def place(self, state, address, layout, with_value):
        """Where a cursor or an iterator stands, read only if it is one of ours."""
        if address == 0:
            return 'before walk'
        node = state.places.get(address)
        if node is None:
            # Not ours: it may point anywhere, so it is never read.
            return 'at 0x%x, not an element' % address
        if node.role == 'kept':
            return 'on removed ' + self.pair(node, layout)
        return 'on ' + (self.pair(node, layout) if with_value else '[%s]' % self.name(node))

    def owner_state(self, node, array_layout):
        """The array a node names as its owner, or Unreadable."""
        try:
            return self.array(node.owner, array_layout)
        except Unreadable as e:
            raise Unreadable('owner 0x%x: %s' % (node.owner, e)) from None

    def element_summary(self, label, node, array_layout):
        layout = array_layout.element
        if node.role in ('handle', 'outOfRange'):
            return self._handle_summary(label, node, array_layout)
        if node.role == 'copy':
            return '%s copy %s' % (label, self.pair(node, layout))
        if node.address is not None:
            # A node says what it is only if its owner's walk reaches it.
            state = self.owner_state(node, array_layout)
            known = state.places.get(node.address)
            if known is None or known.role != node.role:
                raise Unreadable('not %s in its owner 0x%x' % (node.role, node.owner))
        text = '%s %s' % (label, self.pair(node, layout))
        return text + ' (removed)' if node.role == 'kept' else text

    def _handle_summary(self, label, node, array_layout):
        owner = 'owner 0x%x' % node.owner
        if node.role == 'outOfRange':
            return '%s handle of an index beyond 32 bits, %s' % (label, owner)
        if not node.is_index and node.key == 0:
            return '%s empty handle, %s' % (label, owner)
        found = self.look_up(node, self.owner_state(node, array_layout))
        name = self.name(node)
        if found is None:
            return '%s handle [%s] (missing), %s' % (label, name, owner)
        return '%s handle [%s] = %s, %s' % (label, name,
                                             self.value(found, array_layout.element), owner)

    def look_up(self, handle, state):
        """The linked node a handle addresses, found by walking, or None."""
        if handle.is_index:
            return next((n for n in state.linked if n.is_index and n.index == handle.index),
                        None)
        key = self._key(handle)
        for n in state.linked:
            # The fingerprint in `index` first, then the text decides.
            if not n.is_index and n.index == handle.index and self._key(n) == key:
                return n
        return None

    def _key(self, node):
        try:
            return self.memory.text(node.key, KEY_LIMIT)[0]
        except Unreadable:
            raise Unreadable('key 0x%x cannot be read' % node.key) from None

    def iterator_summary(self, label, at, array_layout):
        if at == 0:
            return '%s at end' % label
        try:
            node = self.node(at, array_layout.element)
            state = self.array(node.owner, array_layout)
        except Unreadable:
            return '%s at 0x%x, not an element' % (label, at)
        return '%s %s' % (label, self.place(state, at, array_layout.element, True))


def split_type_name(name):
    """('AssocArray<int>', 'Iterator<false>') from a nested name, (name, None) from
    a plain one: the split is where the outermost template list closes."""
    depth = 0
    for i, c in enumerate(name):
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
            if depth == 0:
                rest = name[i + 1:]
                return name[:i + 1], (rest[2:] if rest.startswith('::') else None)
    return name, None


def iterator_label(array_label, name):
    """`AssocArray<T>::iterator` or `::const_iterator`, from the iterator's type name."""
    const = split_type_name(name)[1] == 'Iterator<true>'
    return array_label + ('::const_iterator' if const else '::iterator')


def unreadable(label, error):
    return '%s unreadable (%s)' % (label, error)


def is_char_name(name):
    return name in ('char', 'signed char', 'unsigned char')


# ---- GDB --------------------------------------------------------------------------

try:
    import gdb
    import gdb.printing
    import gdb.types
except ImportError:  # imported by the LLDB module
    gdb = None


def _gdb_read(address, size):
    try:
        return bytes(gdb.selected_inferior().read_memory(address, size))
    except (gdb.MemoryError, gdb.error, OverflowError, ValueError) as e:
        raise Unreadable(str(e)) from None


def _gdb_memory():
    little = 'little endian' in gdb.execute('show endian', to_string=True)
    return Memory(_gdb_read, gdb.lookup_type('void').pointer().sizeof, little)


def _gdb_offsets(struct, names):
    fields = {f.name: f for f in struct.fields()}
    return {n: fields[n].bitpos // 8 for n in names}


def _gdb_element_layout(element):
    element = element.strip_typedefs()
    value_type = element['value'].type
    roles = {}
    for f in element['role'].type.strip_typedefs().fields():
        roles[int(f.enumval)] = f.name.split('::')[-1]
    target = value_type.strip_typedefs()
    text = (target.code == gdb.TYPE_CODE_PTR and
            is_char_name(target.target().strip_typedefs().unqualified().name))
    return ElementLayout(element.sizeof, _gdb_offsets(element, ElementLayout.FIELDS),
                         value_type.sizeof, roles, text, value_type)


def _gdb_array_layout(array):
    array = array.strip_typedefs()
    element = _gdb_element_layout(array['head'].type.target())
    return ArrayLayout(array.sizeof, _gdb_offsets(array, ArrayLayout.FIELDS), element)


def _gdb_value_at(address, layout):
    return gdb.Value(address).cast(layout.value_type.pointer()).dereference()


def _gdb_inspector(layout, root_value=None):
    """`root_value`: the debugger's value of an element with no address of its own."""

    def value_text(node):
        if node.value_address is None:
            return root_value.format_string()
        return _gdb_value_at(node.value_address, layout).format_string()

    return Inspector(_gdb_memory(), value_text)


def _gdb_address(val):
    return None if val.address is None else int(val.address)


def _gdb_fields(val, names):
    return {n: int(val[n]) for n in names}


def _gdb_label(template, layout):
    return '%s<%s>' % (template, layout.value_type)


class ArrayPrinter:
    """Count, mode, the cursor's place, then the linked elements newest first."""

    def __init__(self, val):
        self.layout = _gdb_array_layout(val.type)
        self.inspector = _gdb_inspector(self.layout.element)
        self.label = _gdb_label('AssocArray', self.layout.element)
        try:
            self.state = self.inspector.held_array(
                _gdb_address(val), lambda: _gdb_fields(val, ArrayLayout.FIELDS), self.layout)
            self.error = None
        except (Unreadable, gdb.error) as e:
            self.state, self.error = None, e

    def to_string(self):
        if self.state is None:
            return unreadable(self.label, self.error)
        try:
            return self.inspector.array_summary(self.label, self.state, self.layout.element)
        except Unreadable as e:
            return unreadable(self.label, e)

    def children(self):
        if self.state is None:
            return
        element = self.layout.element
        for i, node in enumerate(self.state.linked):
            try:
                name = self.inspector.name(node)
            except Unreadable:
                name = '<unreadable>'
            yield '[%d]' % i, name
            if element.text_value:
                yield '[%d].value' % i, self.inspector.value(node, element)
            else:
                yield '[%d].value' % i, _gdb_value_at(node.value_address, element)

    def display_hint(self):
        return 'map'


class ElementPrinter:
    """A node with its value, a copy, or a handle with the value it reads."""

    def __init__(self, val):
        self.val = val
        self.array = _gdb_array_layout(val.type.strip_typedefs()['owner'].type.target())

    def to_string(self):
        array = self.array
        label = _gdb_label('Element', array.element)
        try:
            inspector = _gdb_inspector(array.element, self.val['value'])
            node = inspector.held_node(_gdb_address(self.val),
                                       lambda: _gdb_fields(self.val, ElementLayout.INTEGERS),
                                       array.element)
            return inspector.element_summary(label, node, array)
        except (Unreadable, gdb.error) as e:
            return unreadable(label, e)


class IteratorPrinter:
    """The element an iterator stands on, or the end."""

    def __init__(self, val):
        self.at = val['at']
        self.array = _gdb_array_layout(self.at.type.target().unqualified()['owner'].type.target())
        self.label = iterator_label(_gdb_label('AssocArray', self.array.element),
                                    str(val.type.strip_typedefs().unqualified()))

    def to_string(self):
        label, array = self.label, self.array
        try:
            return _gdb_inspector(array.element).iterator_summary(label, int(self.at), array)
        except (Unreadable, gdb.error) as e:
            return unreadable(label, e)


class _Lookup:
    """Matches by the patterns above, on the type with typedefs, cv and & removed."""

    def __init__(self):
        self.name = 'assoc_array'
        self.enabled = True
        self.subprinters = None
        self.printers = [(re.compile(ARRAY_PATTERN), ArrayPrinter),
                         (re.compile(ELEMENT_PATTERN), ElementPrinter),
                         (re.compile(ITERATOR_PATTERN), IteratorPrinter)]

    def __call__(self, val):
        if val.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
            return None  # gdb prints the reference, then its target through us
        name = gdb.types.get_basic_type(val.type).tag
        if not self.enabled or name is None:
            return None
        for pattern, printer in self.printers:
            if pattern.match(name):
                try:
                    return printer(val)
                except (gdb.error, KeyError):
                    return None  # not the layout these printers know: gdb prints it raw
        return None


if gdb is not None:
    # Under auto-load this names the program's objfile; under `source`, None (global).
    gdb.printing.register_pretty_printer(gdb.current_objfile(), _Lookup(), replace=True)
