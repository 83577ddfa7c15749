# SPDX-License-Identifier: MIT
# Run inside gdb on printer_program, after the printers: compares each printout with
# the text printer_checks.py expects, and quits with 1 on any mismatch.
import os
import re
import sys

import gdb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import printer_checks  # noqa: E402


class Gdb:
    null_text = '0x0'
    has_pretty = True

    def __init__(self):
        self.pointer_size = gdb.lookup_type('void').pointer().sizeof

    def start(self):
        gdb.Breakpoint('mark', internal=True).silent = True
        try:
            gdb.execute('run', to_string=True)
        except gdb.error as e:
            return str(e)
        return None if self.stopped() else 'it never stopped at mark()'

    def stopped(self):
        if gdb.selected_inferior().pid == 0:
            return False
        gdb.newest_frame().older().select()  # `up` would print the frame
        return True

    def resume(self):
        gdb.execute('continue', to_string=True)

    def evaluate(self, expression):
        return int(gdb.parse_and_eval(expression))

    @staticmethod
    def render(value, summary, children, more):
        if not children:
            return summary
        if value.pretty:
            return '%s = {\n%s%s\n}' % (summary, ',\n'.join('  ' + c for c in children),
                                        '\n  ...' if more else '')
        return '%s = {%s%s}' % (summary, ', '.join(children), '...' if more else '')

    def show(self, value):
        # gdb counts keys and values each against `print elements`.
        limit = value.limit or 100
        gdb.execute('set print elements %s' % (2 * limit if limit < printer_checks.ALL
                                               else 'unlimited'))
        gdb.execute('set print pretty %s' % ('on' if value.pretty else 'off'))
        if value.detached:
            held = gdb.parse_and_eval(value.expression)
            data = gdb.selected_inferior().read_memory(held.address, held.type.sizeof)
            return gdb.Value(bytes(data), held.type).format_string()
        out = gdb.execute('print ' + value.expression, to_string=True)
        return re.sub(r'^\$\d+ = ', '', out).rstrip('\n')

    @staticmethod
    def render_frame(function, arguments):
        return '%s (%s)' % (function, ', '.join('%s=%s' % a for a in arguments))

    def frame_line(self, function):
        gdb.execute('set print pretty off')
        out = gdb.execute('backtrace', to_string=True)
        found = re.search(r' in (%s \(.*\)) at ' % function, out)
        return found.group(1) if found else out

    def frame_variables(self):
        gdb.execute('set print pretty off')
        out = gdb.execute('info args', to_string=True) + gdb.execute('info locals',
                                                                      to_string=True)
        return [line for line in out.splitlines()
                if line not in ('No arguments.', 'No locals.')]


passed = printer_checks.Checks(Gdb()).run()
if gdb.selected_inferior().pid != 0:
    gdb.execute('kill', to_string=True)
gdb.execute('quit %d' % (0 if passed else 1))
