# SPDX-License-Identifier: MIT
# Imported by lldb after the formatters, with printer_program as its target: compares
# each printout with the text printer_checks.py expects, ending on the summary line.
import re

import lldb

import printer_checks


class Lldb:
    has_pretty = False

    def __init__(self, debugger):
        self.debugger = debugger
        self.target = debugger.GetSelectedTarget()
        self.pointer_size = self.target.GetAddressByteSize()
        self.null_text = '0x' + '00' * self.pointer_size
        self.process = None

    def start(self):
        if not self.target.IsValid():
            return 'no target'
        self.debugger.SetAsync(False)
        self.target.BreakpointCreateByName('mark')
        error = lldb.SBError()
        self.process = self.target.Launch(self.debugger.GetListener(), None, None, None, None,
                                          None, None, 0, False, error)
        if not error.Success():
            return error.GetCString()
        return None if self.stopped() else 'it never stopped at mark()'

    def stopped(self):
        if self.process.GetState() != lldb.eStateStopped:
            return False
        thread = self.process.GetSelectedThread()
        thread.SetSelectedFrame(1)
        self.frame = thread.GetFrameAtIndex(1)
        return True

    def resume(self):
        self.process.Continue()

    def command(self, text):
        result = lldb.SBCommandReturnObject()
        self.debugger.GetCommandInterpreter().HandleCommand(
            text, lldb.SBExecutionContext(self.frame), result)
        return result.GetOutput() + result.GetError()

    def evaluate(self, expression):
        if expression.startswith('&'):
            return self.frame.GetValueForVariablePath(expression[1:]).GetLoadAddress()
        return self.frame.GetValueForVariablePath(expression).GetValueAsUnsigned()

    @staticmethod
    def render(value, summary, children, more):
        if not children:
            return summary
        return '%s {\n%s%s\n}' % (summary, '\n'.join('  ' + c for c in children),
                                  '\n  ...' if more else '')

    def show(self, value):
        limit = value.limit or 100
        everything = limit >= printer_checks.ALL
        self.command('settings set target.max-children-count %d' % (256 if everything
                                                                   else limit))
        if value.detached:
            held = self.frame.GetValueForVariablePath(value.expression)
            copy = self.target.CreateValueFromData(value.expression, held.GetData(),
                                                   held.GetType())
            description = lldb.SBStream()
            copy.GetDescription(description)
            out = description.GetData()
        else:
            out = self.command('frame variable %s%s' % ('-A ' if everything else '',
                                                         value.expression))
        out = '\n'.join(line for line in out.splitlines() if not line.startswith('***'))
        return re.sub(r'^\(.*?\) %s = ' % re.escape(value.expression), '', out.rstrip('\n'))

    @staticmethod
    def render_frame(function, arguments):
        return '%s(%s)' % (function, ', '.join('%s=%s' % a for a in arguments))

    def frame_line(self, function):
        out = self.command('thread backtrace')
        found = re.search(r'`(%s\(.*\)) at ' % function, out)
        return found.group(1) if found else out

    def frame_variables(self):
        return [re.sub(r'^\(.*?\) (?=\w+ = )', '', line)
                for line in self.command('frame variable').splitlines()]


def __lldb_init_module(debugger, internal_dict):
    checker = Lldb(debugger)
    printer_checks.Checks(checker).run()
    if checker.process is not None and checker.process.IsValid():
        checker.process.Kill()
