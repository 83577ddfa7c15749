# SPDX-License-Identifier: MIT
# GDB pretty-printers for AssocArray<T> and Element<T>; load with `source` or auto-load.
import gdb
import gdb.printing

# A corrupt list may loop or claim any count; no walk goes further than this.
WALK_CAP = 100000


def _field(val, name):
    """The field, or None where this layout has none."""
    try:
        return val[name]
    except gdb.error:
        return None


def _is_null(pointer):
    return pointer is None or int(pointer) == 0


def _walk(first, limit, last=None):
    """Pointers along `next` from `first`: at most `limit`, stopping after `last`."""
    e = first
    for _ in range(max(0, min(limit, WALK_CAP))):
        if _is_null(e):
            return
        yield e
        if last is not None and int(e) == int(last):
            return
        e = e.dereference()['next']


def _contains(pointers, address):
    try:
        return any(int(p) == address for p in pointers)
    except gdb.MemoryError:
        return False


# Generators, so that a read through a bad owner fails inside the caller's try.
def _linked(array):
    yield from _walk(array['head'], int(array['count']))


def _kept(array):
    first = _field(array, 'keptFirst')
    yield from _walk(first, WALK_CAP, _field(array, 'keptLast'))


def _is_char_pointer(value):
    t = value.type.strip_typedefs()
    return (t.code == gdb.TYPE_CODE_PTR and
            t.target().strip_typedefs().unqualified().name in
            ('char', 'signed char', 'unsigned char'))


def _value_child(value):
    # gdb would print a char pointer with its address in front of the text.
    if _is_char_pointer(value) and int(value) != 0:
        return value.format_string(address=False)
    return value


def _value_text(value):
    child = _value_child(value)
    return child if isinstance(child, str) else child.format_string()


def _name(element):
    """An element's index, or its key quoted as gdb quotes strings."""
    try:
        if element['isIndex']:
            return str(int(element['index']))
        return element['key'].format_string(address=False)
    except gdb.MemoryError:
        return '<unreadable>'


def _type_name(template, val):
    try:
        return '%s<%s>' % (template, val.type.strip_typedefs().template_argument(0))
    except (gdb.error, RuntimeError):
        return str(val.type.strip_typedefs())


class AssocArrayPrinter:
    """Count, cursor place, and the linked elements newest first."""

    def __init__(self, val):
        self.val = val

    def _cursor(self):
        cursor = self.val['cursor']
        if _is_null(cursor):
            return 'cursor before walk'
        kept = _field(self.val, 'keptFirst')
        if not _is_null(kept) and int(kept) == int(cursor):
            e = cursor.dereference()
            return 'cursor on removed [%s] = %s' % (_name(e), _value_text(e['value']))
        if _contains(_linked(self.val), int(cursor)):
            return 'cursor on [%s]' % _name(cursor.dereference())
        # Not ours: it may point anywhere, so it is never read.
        return 'cursor at 0x%x, not an element' % int(cursor)

    def to_string(self):
        return '%s of %d (%s)' % (_type_name('AssocArray', self.val),
                                  int(self.val['count']), self._cursor())

    def children(self):
        try:
            for i, p in enumerate(_linked(self.val)):
                e = p.dereference()
                value = e['value']
                value.fetch_lazy()  # fails here, not halfway through a pair
                yield '[%d]' % i, _name(e)
                yield '[%d].value' % i, _value_child(value)
        except gdb.MemoryError as error:
            # A broken link ends the list, visibly.
            yield '[bad]', '<unreadable>'
            yield '[bad].value', str(error)

    def display_hint(self):
        return 'map'


class ElementPrinter:
    """A linked or removed node with its value, or a handle without one."""

    def __init__(self, val):
        self.val = val

    def _role(self):
        owner = self.val['owner']
        if _is_null(owner):
            return 'handle'
        address = int(self.val.address) if self.val.address is not None else 0
        array = owner.dereference()
        if _contains(_linked(array), address):
            return 'linked'
        if _contains(_kept(array), address):
            return 'removed'
        return 'handle'

    def to_string(self):
        type_name = _type_name('Element', self.val)
        name = _name(self.val)
        role = self._role()
        if role == 'handle':
            return '%s handle [%s], owner 0x%x' % (type_name, name, int(self.val['owner']))
        text = '%s [%s] = %s' % (type_name, name, _value_text(self.val['value']))
        return text + ' (removed)' if role == 'removed' else text


def build_printer():
    pp = gdb.printing.RegexpCollectionPrettyPrinter('assoc_array')
    pp.add_printer('AssocArray', '^AssocArray<.*>$', AssocArrayPrinter)
    pp.add_printer('Element', '^Element<.*>$', ElementPrinter)
    return pp


# Under auto-load this names the program's objfile; under `source`, None (global).
gdb.printing.register_pretty_printer(gdb.current_objfile(), build_printer(), replace=True)
