# SPDX-License-Identifier: MIT
"""Plots read-hit time per lookup against size, per implementation, as an SVG.

Usage: python3 bench/plot_crossover.py BENCHMARK_JSON OUT_SVG

BENCHMARK_JSON is what assoc_array_bench writes with --benchmark_out=FILE
--benchmark_out_format=json. Each point is the median aggregate where the run
had repetitions, else the mean of the runs.
"""
import json
import re
import statistics
import sys

try:
    import matplotlib
    from matplotlib.figure import Figure  # not pyplot: no GUI backend at all
except ImportError:
    sys.exit('matplotlib is needed: apt-get install python3-matplotlib')

OPERATIONS = {'ReadKey': 'keyed read hits', 'ReadIndex': 'index read hits'}
IMPLEMENTATIONS = {'Ours': 'ours', 'Floor': 'floor',
                   'UnorderedMap': 'unordered_map', 'Vector': 'vector'}
# Drawn when the run has them: a build against a header without the hash index
# has no indexed series, and one without abseil installed no abseil series.
OPTIONAL = {'Indexed': 'ours, hash-indexed', 'Abseil': 'abseil node_hash_map'}
# One look per implementation, whichever others the run has.
STYLES = {impl: (marker, f'C{i}') for i, (impl, marker) in enumerate(
    zip(['Ours', 'Floor', 'UnorderedMap', 'Vector', 'Indexed', 'Abseil'], 'os^DvP'))}
SIZES = [2 ** k for k in range(4, 13)]  # 16 .. 4096
NS_PER_UNIT = {'ns': 1, 'us': 1e3, 'ms': 1e6, 's': 1e9}
# "ReadKey<Ours>/16", perhaps followed by "/iterations:N" or the like.
NAME = re.compile(r'(\w+)<(\w+)>/(\d+)(?:/|$)')


def load(path):
    """Returns {(operation, implementation, n): nanoseconds per lookup}."""
    try:
        with open(path, encoding='utf-8') as file:
            benchmarks = json.load(file)['benchmarks']
    except (OSError, ValueError, KeyError, TypeError) as error:
        sys.exit(f'{path}: cannot read it as Google Benchmark JSON: {error}')
    medians, runs = {}, {}
    for b in benchmarks:
        match = NAME.match(b.get('run_name', b.get('name', '')))
        if match is None or b.get('error_occurred'):
            continue
        key = (match[1], match[2], int(match[3]))
        ns = b['real_time'] * NS_PER_UNIT[b.get('time_unit', 'ns')]
        if b.get('run_type') == 'aggregate':
            if b.get('aggregate_name') == 'median':
                medians[key] = ns
        else:
            runs.setdefault(key, []).append(ns)
    times = {key: statistics.mean(ns) for key, ns in runs.items()}
    times.update(medians)
    needed = [(op, impl, n) for op in OPERATIONS
              for impl in IMPLEMENTATIONS for n in SIZES]
    missing = [f'{op}<{impl}>/{n}' for op, impl, n in needed
               if (op, impl, n) not in times]
    if missing:
        sys.exit(f'{path}: lacks {len(missing)} of the {len(needed)} '
                 f'benchmarks needed, such as {", ".join(missing[:3])}')
    return times


def series(times):
    """The implementations to draw: the required ones, then each optional one that
    has every point."""
    drawn = dict(IMPLEMENTATIONS)
    drawn.update({impl: label for impl, label in OPTIONAL.items()
                  if all((op, impl, n) in times for op in OPERATIONS for n in SIZES)})
    return drawn


def plot(times, out):
    # Fixed element ids and no date: the same timings give the same file.
    matplotlib.rcParams['svg.hashsalt'] = 'assoc_array crossover'
    figure = Figure(figsize=(10, 4.8), layout='constrained')
    panels = figure.subplots(1, 2, sharey=True)
    for panel, (op, title) in zip(panels, OPERATIONS.items()):
        for impl, label in series(times).items():
            ours = impl in ('Ours', 'Indexed')  # drawn over the floor, which one tracks
            marker, color = STYLES[impl]
            panel.plot(SIZES, [times[op, impl, n] for n in SIZES],
                       marker=marker, color=color, markersize=4, label=label,
                       linewidth=2.2 if ours else 1.4, zorder=3 if ours else 2)
        panel.set_xscale('log', base=2)
        panel.set_yscale('log')
        panel.set_xticks(SIZES, [str(n) for n in SIZES])
        panel.minorticks_off()
        panel.grid(True, which='major', alpha=0.3)
        panel.set(title=title, xlabel='number of elements')
    panels[0].set_ylabel('time per lookup (ns)')
    panels[0].legend(title='implementation')
    figure.suptitle('Read hits: AssocArray against the alternatives')
    figure.savefig(out, format='svg', metadata={'Date': None})


def main(argv):
    if len(argv) != 3:
        sys.exit(f'usage: python3 {argv[0]} BENCHMARK_JSON OUT_SVG')
    plot(load(argv[1]), argv[2])


if __name__ == '__main__':
    main(sys.argv)
