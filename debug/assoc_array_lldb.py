# SPDX-License-Identifier: MIT
# LLDB formatters for AssocArray<T>, Element<T> and the iterators, with the same text
# as the GDB printers, whose debugger-free half this module imports from
# assoc_array_printers.py (beside it, or in ../gdb as installed). Load with
# `command script import <path>/assoc_array_lldb.py`.
import importlib.util
import os

import lldb


def _load_core():
    here = os.path.dirname(os.path.abspath(__file__))
    for path in (os.path.join(here, 'assoc_array_printers.py'),
                 os.path.join(here, '..', 'gdb', 'assoc_array_printers.py')):
        if os.path.exists(path):
            location = importlib.util.spec_from_file_location('assoc_array_printers', path)
            module = importlib.util.module_from_spec(location)
            location.loader.exec_module(module)
            return module
    raise ImportError('assoc_array_lldb: assoc_array_printers.py is neither beside it '
                      'nor in ../gdb')


core = _load_core()
Unreadable = core.Unreadable

CATEGORY = 'assoc_array'
_INVALID = lldb.LLDB_INVALID_ADDRESS


def _memory(valobj):
    process = valobj.GetProcess()
    target = valobj.GetTarget()

    def read(address, size):
        error = lldb.SBError()
        data = process.ReadMemory(address, size, error) if address < 1 << 64 else None
        if not error.Success() or data is None:
            raise Unreadable(error.GetCString() or 'cannot read 0x%x' % address)
        return bytes(data)

    little = target.GetByteOrder() == lldb.eByteOrderLittle
    return core.Memory(read, target.GetAddressByteSize(), little)


def _struct(t):
    t = t.GetCanonicalType()
    if t.IsReferenceType():
        t = t.GetDereferencedType().GetCanonicalType()
    return t.GetUnqualifiedType()


def _raw(valobj):
    """The value itself, without our children, and not a reference to it."""
    raw = valobj.GetNonSyntheticValue()
    return raw.Dereference() if raw.GetType().IsReferenceType() else raw


def _offsets(struct, names):
    members = {}
    for i in range(struct.GetNumberOfFields()):
        f = struct.GetFieldAtIndex(i)
        members[f.GetName()] = f.GetOffsetInBytes()
    return {n: members[n] for n in names}


def _field_type(struct, name):
    for i in range(struct.GetNumberOfFields()):
        f = struct.GetFieldAtIndex(i)
        if f.GetName() == name:
            return f.GetType()
    raise KeyError(name)


def _element_layout(element):
    element = _struct(element)
    value_type = _field_type(element, 'value')
    roles = {}
    for member in _struct(_field_type(element, 'role')).GetEnumMembers():
        roles[member.GetValueAsUnsigned()] = member.GetName().split('::')[-1]
    target = value_type.GetCanonicalType()
    text = (target.IsPointerType() and
            core.is_char_name(_struct(target.GetPointeeType()).GetName()))
    return core.ElementLayout(element.GetByteSize(), _offsets(element, core.ElementLayout.FIELDS),
                              value_type.GetByteSize(), roles, text, value_type)


def _array_layout(array):
    array = _struct(array)
    element = _element_layout(_field_type(array, 'head').GetPointeeType())
    return core.ArrayLayout(array.GetByteSize(), _offsets(array, core.ArrayLayout.FIELDS),
                            element)


def value_text(value):
    """LLDB's own text for a value: its summary, its value, or its fields."""
    summary = value.GetSummary()
    if summary:
        return summary
    plain = value.GetValue()
    if plain is not None:
        return plain
    if value.GetNumChildren() == 0:
        return '{}'
    # An anonymous member has no name.
    return '{%s}' % ', '.join(('%s = %s' % (c.GetName(), value_text(c))) if c.GetName()
                              else value_text(c) for c in value)


def _inspector(valobj, layout, root_value=None):
    def text(node):
        if node.value_address is None:
            return value_text(root_value)
        return value_text(valobj.CreateValueFromAddress('value', node.value_address,
                                                        layout.value_type))

    memory = _memory(valobj)
    # As LLDB shows a null char pointer among the children.
    return core.Inspector(memory, text, '0x' + '00' * memory.pointer_size)


def _address(valobj):
    address = valobj.GetLoadAddress()
    return None if address == _INVALID else address


def _fields(valobj, names, signed=()):
    out = {}
    for n in names:
        child = valobj.GetChildMemberWithName(n)
        if not child.IsValid() or not child.GetError().Success():
            raise Unreadable('%s cannot be read' % n)
        out[n] = child.GetValueAsSigned() if n in signed else child.GetValueAsUnsigned()
    return out


def _label(template, layout):
    return '%s<%s>' % (template, layout.value_type.GetName())


def _array_state(raw):
    """(layout, inspector, label, state or None, error or None) for an array value."""
    layout = _array_layout(raw.GetType())
    inspector = _inspector(raw, layout.element)
    label = _label('AssocArray', layout.element)
    try:
        state = inspector.held_array(
            _address(raw), lambda: _fields(raw, core.ArrayLayout.FIELDS, signed=('count',)),
            layout)
        return layout, inspector, label, state, None
    except Unreadable as e:
        return layout, inspector, label, None, e


def _guarded(summary):
    """One line whatever the type holds: a layout these formatters do not know (from
    another version of the header) says so instead of raising."""

    def guarded(valobj, internal_dict):
        try:
            return summary(valobj, internal_dict)
        except KeyError as e:
            return '%s unreadable (no field %s)' % (valobj.GetTypeName(), e.args[0])

    return guarded


@_guarded
def array_summary(valobj, internal_dict):
    layout, inspector, label, state, error = _array_state(_raw(valobj))
    if state is None:
        return core.unreadable(label, error)
    try:
        return inspector.array_summary(label, state, layout.element)
    except Unreadable as e:
        return core.unreadable(label, e)


@_guarded
def element_summary(valobj, internal_dict):
    raw = _raw(valobj)
    array = _array_layout(_field_type(_struct(raw.GetType()), 'owner').GetPointeeType())
    label = _label('Element', array.element)
    try:
        inspector = _inspector(raw, array.element, raw.GetChildMemberWithName('value'))
        node = inspector.held_node(
            _address(raw), lambda: _fields(raw, core.ElementLayout.INTEGERS, signed=('index',)),
            array.element)
        return inspector.element_summary(label, node, array)
    except Unreadable as e:
        return core.unreadable(label, e)


@_guarded
def iterator_summary(valobj, internal_dict):
    raw = _raw(valobj)
    at = raw.GetChildMemberWithName('at')
    element = _struct(at.GetType().GetPointeeType())
    array = _array_layout(_field_type(element, 'owner').GetPointeeType())
    label = core.iterator_label(_label('AssocArray', array.element),
                                _struct(raw.GetType()).GetName())
    try:
        if not at.GetError().Success():
            raise Unreadable('at cannot be read')
        inspector = _inspector(raw, array.element)
        return inspector.iterator_summary(label, at.GetValueAsUnsigned(), array)
    except Unreadable as e:
        return core.unreadable(label, e)


class ArrayChildren:
    """The linked elements newest first, named by index or key."""

    def __init__(self, valobj, internal_dict):
        self.valobj = valobj
        self.nodes = []

    def update(self):
        try:
            layout, self.inspector, _, state, _ = _array_state(_raw(self.valobj))
        except KeyError:  # the summary says what is wrong
            state = None
        else:
            self.layout = layout.element
        self.nodes = state.linked if state is not None else []
        return False

    def num_children(self, max_count=None):
        return len(self.nodes)

    def has_children(self):
        return bool(self.nodes)

    def _name(self, node):
        try:
            return '[%s]' % self.inspector.name(node)
        except Unreadable:
            return '[<unreadable>]'

    def get_child_index(self, name):
        for i, node in enumerate(self.nodes):
            if self._name(node) == name:
                return i
        return -1

    def get_child_at_index(self, i):
        if not 0 <= i < len(self.nodes):
            return None
        node = self.nodes[i]
        name = self._name(node)
        text = self.inspector.text_bytes(node) if self.layout.text_value else None
        if text is None:  # not text, or a null or unreadable pointer: as LLDB shows it
            return self.valobj.CreateValueFromAddress(name, node.value_address,
                                                      self.layout.value_type)
        # A char array of the text, which LLDB shows without the pointer's address.
        data = lldb.SBData()
        data.SetDataWithOwnership(lldb.SBError(), text + b'\0', lldb.eByteOrderLittle,
                                  self.inspector.memory.pointer_size)
        char = self.valobj.GetTarget().GetBasicType(lldb.eBasicTypeChar)
        return self.valobj.CreateValueFromData(name, data, char.GetArrayType(len(text) + 1))


class NoChildren:
    """Elements and iterators: the summary says it all (`frame variable -R` shows fields)."""

    def __init__(self, valobj, internal_dict):
        pass

    def num_children(self, max_count=None):
        return 0

    def has_children(self):
        return False

    def get_child_index(self, name):
        return -1

    def get_child_at_index(self, i):
        return None

    def update(self):
        return False


def __lldb_init_module(debugger, internal_dict):
    category = debugger.GetCategory(CATEGORY)
    if not category.IsValid():
        category = debugger.CreateCategory(CATEGORY)
    module = __name__
    for pattern, summary, children in (
            (core.ARRAY_PATTERN, 'array_summary', 'ArrayChildren'),
            (core.ELEMENT_PATTERN, 'element_summary', 'NoChildren'),
            (core.ITERATOR_PATTERN, 'iterator_summary', 'NoChildren')):
        named = lldb.SBTypeNameSpecifier(pattern, True)
        category.AddTypeSummary(named, lldb.SBTypeSummary.CreateWithFunctionName(
            '%s.%s' % (module, summary), lldb.eTypeOptionCascade))
        category.AddTypeSynthetic(named, lldb.SBTypeSynthetic.CreateWithClassName(
            '%s.%s' % (module, children), lldb.eTypeOptionCascade))
    category.SetEnabled(True)
