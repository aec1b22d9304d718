"""The package's modules import one another in layers: no module imports,
even inside a function, one that imports it back, and none takes another's
private names, which would tie it to that module's insides."""

import ast

from helpers import PACKAGE_DIR

PACKAGE = "ostrivane"
MODULES = {path.stem: path for path in PACKAGE_DIR.glob("*.py")}


def imported(path):
    """(module, names) for every import of a package module in the file at
    path, wherever it stands; module is the stem ("__init__" for the package
    itself) and names what is taken from it (empty for a plain import)."""
    found = []

    def target(dotted):
        # "ostrivane._samples" or, relative, "_samples"; "" is the package.
        parts = dotted.split(".") if dotted else []
        return parts[0] if parts else "__init__"

    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"), str(path))):
        if isinstance(node, ast.Import):
            for alias in node.names:
                if alias.name.split(".")[0] == PACKAGE:
                    found.append((target(alias.name.partition(".")[2]), ()))
        elif isinstance(node, ast.ImportFrom):
            if node.level == 0:
                if node.module.split(".")[0] != PACKAGE:
                    continue
                module = node.module.partition(".")[2]
            else:
                module = node.module or ""
            if module == "":
                # from . import x: a module of the package, or a name the
                # package itself defines.
                for alias in node.names:
                    if alias.name in MODULES:
                        found.append((alias.name, ()))
                    else:
                        found.append(("__init__", (alias.name,)))
            else:
                found.append((target(module), tuple(alias.name for alias in node.names)))
    return found


def import_graph():
    return {name: {module for module, _ in imported(path) if module != name}
            for name, path in MODULES.items()}


def find_cycle(graph):
    """A list of modules each importing the next and the last the first, or None."""
    state = {}  # absent: not seen; 1: on the current path; 2: done

    def visit(node, path):
        state[node] = 1
        path.append(node)
        for child in sorted(graph.get(node, ())):
            if state.get(child) == 1:
                return path[path.index(child):]
            if child not in state:
                cycle = visit(child, path)
                if cycle:
                    return cycle
        path.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node, [])
            if cycle:
                return cycle
    return None


def test_the_cycle_finder_finds_cycles():
    assert find_cycle({"a": {"b"}, "b": {"c"}, "c": set()}) is None
    assert find_cycle({"a": {"b"}, "b": {"c"}, "c": {"a"}}) == ["a", "b", "c"]
    assert find_cycle({"a": {"b"}, "b": {"b2", "c"}, "b2": set(), "c": {"b"}}) == ["b", "c"]


def test_no_module_of_the_package_imports_itself_back():
    cycle = find_cycle(import_graph())
    assert cycle is None, " -> ".join(cycle + cycle[:1])


def test_no_private_name_is_imported_from_another_module():
    taken = [f"{name}.py takes {module}.{item}"
             for name, path in sorted(MODULES.items())
             for module, items in imported(path)
             for item in items
             if item.startswith("_") and module != name]
    assert taken == []
