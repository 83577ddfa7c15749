# SPDX-License-Identifier: MIT
# Run inside gdb on printer_program: compares each printout with its expected text.
import re

import gdb

# Fill in the cursor's place with %.
WALK = 'AssocArray<int> of 4 (cursor %s) = ' \
       '{["say \\"hi\\""] = -1, [3] = 30, ["dorvek"] = 5, [1] = 10}'
WORDS = 'AssocArray<char *> of 3 (cursor %s) = {["none"] = 0x0, ["w"] = "world", [2] = "hello"}'
LEFT = '{["say \\"hi\\""] = -1, [3] = 30, [1] = 10}'
MANY = 'AssocArray<int> of 250 (cursor before walk) = {'


def many(pairs):
    return ', '.join('[%d] = %d' % (i, 2 * i) for i in range(249, 249 - pairs, -1))


# (stop point, gdb settings, expression, expected text). `<&x>` stands for the
# address of x in this run. gdb 13 counts keys and values each against
# `print elements`, so a limit of 200 shows 100 elements.
CHECKS = [
    (1, '', 'empty', 'AssocArray<int> of 0 (cursor before walk)'),
    (1, 'set print pretty on', 'empty', 'AssocArray<int> of 0 (cursor before walk)'),
    (1, '', 'one', 'AssocArray<int> of 1 (cursor before walk) = {[7] = 70}'),
    (1, '', 'a', WALK % 'before walk'),
    (1, 'set print pretty on', 'a', '\n'.join([
        'AssocArray<int> of 4 (cursor before walk) = {',
        '  ["say \\"hi\\""] = -1,',
        '  [3] = 30,',
        '  ["dorvek"] = 5,',
        '  [1] = 10',
        '}'])),
    (1, '', 'words', WORDS % 'before walk'),
    (1, '', 'many', MANY + many(100) + '...}'),
    (1, 'set print elements 4', 'many', MANY + many(2) + '...}'),
    (1, 'set print elements 4; set print pretty on', 'many', '\n'.join([
        MANY, '  [249] = 498,', '  [248] = 496', '  ...', '}'])),
    (1, 'set print elements unlimited', 'many', MANY + many(250) + '}'),
    (1, '', '*a.head', 'Element<int> ["say \\"hi\\""] = -1'),
    (1, '', 'a.head->next->next->next[0]', 'Element<int> [1] = 10'),
    (1, '', '*words.head', 'Element<char *> ["none"] = 0x0'),
    (1, '', 'words.head->next->next[0]', 'Element<char *> [2] = "hello"'),
    (1, '', 'h', 'Element<int> handle ["dorvek"], owner <&a>'),
    (1, 'set print pretty on', 'h', 'Element<int> handle ["dorvek"], owner <&a>'),
    (1, '', 'byIndex', 'Element<int> handle [42], owner <&a>'),
    (2, '', 'a', WALK % 'on [3]'),
    (2, '', '*a.cursor', 'Element<int> [3] = 30'),
    (2, '', 'words', WORDS % 'on ["none"]'),
    (2, '', '*words.cursor', 'Element<char *> ["none"] = 0x0'),
    (3, '', 'a', 'AssocArray<int> of 3 (cursor on removed ["dorvek"] = 5) = ' + LEFT),
    (3, '', '*a.cursor', 'Element<int> ["dorvek"] = 5 (removed)'),
    (3, 'set print pretty on', 'a', '\n'.join([
        'AssocArray<int> of 3 (cursor on removed ["dorvek"] = 5) = {',
        '  ["say \\"hi\\""] = -1,',
        '  [3] = 30,',
        '  [1] = 10',
        '}'])),
    (3, '', 'h', 'Element<int> handle ["dorvek"], owner <&a>'),
    (4, '', 'a', 'AssocArray<int> of 3 (cursor before walk) = ' + LEFT),
    (4, '', 'one', 'AssocArray<int> of 1 (cursor at <&h>, not an element) = {[7] = 70}'),
    (4, '', '*one.cursor', 'Element<int> handle ["dorvek"], owner <&a>'),
]

DEFAULTS = ['set print pretty off', 'set print elements 200']


def expected_text(text):
    return re.sub(r'<(&\w+)>',
                  lambda m: '0x%x' % int(gdb.parse_and_eval(m.group(1))), text)


def printed(expression):
    out = gdb.execute('print ' + expression, to_string=True)
    return re.sub(r'^\$\d+ = ', '', out).rstrip('\n')


def check_point(point, results):
    gdb.selected_frame().older().select()  # `up` would print the frame
    for where, settings, expression, expected in CHECKS:
        if where != point:
            continue
        for command in DEFAULTS + [s for s in settings.split(';') if s.strip()]:
            gdb.execute(command.strip())
        try:
            got, want = printed(expression), expected_text(expected)
        except gdb.error as e:
            got, want = 'error: %s' % e, expected
        results[(point, settings, expression)] = got == want
        if got != want:
            print('FAIL at %d [%s] print %s\n  expected: %r\n  got:      %r'
                  % (point, settings, expression, want, got))


def main():
    results = {}
    gdb.Breakpoint('mark', internal=True).silent = True
    try:
        gdb.execute('run', to_string=True)
        while gdb.selected_inferior().pid != 0:
            check_point(int(gdb.parse_and_eval('point')), results)
            gdb.execute('continue', to_string=True)
    except gdb.error as e:
        print('gdb could not run the program: %s' % e)
    for point, settings, expression, _ in CHECKS:
        if (point, settings, expression) not in results:
            results[(point, settings, expression)] = False
            print('FAIL at %d [%s] print %s: not reached' % (point, settings, expression))
    failed = list(results.values()).count(False)
    print('%d passed, %d failed' % (len(results) - failed, failed))
    gdb.execute('quit %d' % (1 if failed or not results else 0))


main()
