#!/usr/bin/env python3
"""Fails when an include in src/ or tools/ runs against the layer order of .ci/layers, or when
files of different layers include each other round a cycle.

A file's layer is its folder under src/; src/main.cpp and tools/ stand above every layer. A
module is a header and its source file (src/core/prompt.h and src/core/prompt.cpp): a cycle of
modules is one through their includes. Tests may include anything and are not read.
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
LIST = os.path.join(ROOT, ".ci", "layers")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TOP = "top"  # main.cpp and the tools


def read_list():
    layers, exceptions, problems = None, {}, []
    with open(LIST, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("layers:"):
                layers = line.split(":", 1)[1].split()
                continue
            words = line.split(None, 2)
            if len(words) < 3:
                problems.append(f".ci/layers:{number}: an exception needs a file, a header and a reason")
                continue
            exceptions[(words[0], words[1])] = words[2]
    if not layers:
        problems.append(".ci/layers: no 'layers:' line")
    return layers or [], exceptions, problems


def sources():
    for top in ("src", "tools"):
        for folder, _, names in os.walk(os.path.join(ROOT, top)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(folder, name), ROOT)


def layer_of(path, layers):
    parts = path.split(os.sep)
    if parts[0] == "tools" or path == os.path.join("src", "main.cpp"):
        return TOP
    if len(parts) > 2 and parts[1] in layers:
        return parts[1]
    return None


def resolve(includer, header):
    """The included file as a path from the root: beside the includer, else under src/."""
    for base in (os.path.dirname(includer), "src"):
        candidate = os.path.normpath(os.path.join(base, header))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None


def cross_layer_cycles(edges, layer):
    """Strongly connected sets of modules that span more than one layer (Tarjan's algorithm)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(start):
        # Iterative, so that a deep include chain cannot exhaust Python's recursion.
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len({layer[m] for m in component}) > 1:
                    found.append(sorted(component))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def includes(path):
    """(line number, header as written, the file it names or None) for each quoted include."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), resolve(path, match.group(1))


def main():
    layers, exceptions, problems = read_list()
    rank = {name: i for i, name in enumerate(layers)}
    rank[TOP] = len(layers)
    file_layer = {}
    for path in sources():
        file_layer[path] = layer_of(path, layers)
        if file_layer[path] is None:
            problems.append(f"{path}: in no layer of .ci/layers")
    used, edges, module_layer = set(), {}, {}
    for path, layer in file_layer.items():
        if layer is None:
            continue
        module = os.path.splitext(path)[0]
        module_layer[module] = layer
        for number, header, target in includes(path):
            if file_layer.get(target) is None:
                if target not in file_layer:
                    problems.append(f"{path}:{number}: {header} not found")
                continue
            target_module = os.path.splitext(target)[0]
            if target_module != module:
                edges.setdefault(module, set()).add(target_module)
            target_layer = file_layer[target]
            if rank[target_layer] <= rank[layer]:
                continue
            if (path, header) in exceptions:
                used.add((path, header))
                continue
            problems.append(f"{path}:{number}: {layer} includes {header} of {target_layer}, "
                            "a layer above it")
    for path, header in sorted(set(exceptions) - used):
        problems.append(f".ci/layers: the exception {path} -> {header} is no longer needed")
    for cycle in cross_layer_cycles(edges, module_layer):
        problems.append("modules of different layers include each other: " + ", ".join(cycle))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
