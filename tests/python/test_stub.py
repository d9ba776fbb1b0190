# SPDX-License-Identifier: GPL-3.0-or-later
# The stub's Literal types name each choice as the module's own tables do,
# and the package's functions take the extension's arguments.
import ast
import inspect
from pathlib import Path

import pytest

import haftperlen
from haftperlen import _haftperlen

STUB = Path(haftperlen.__file__).with_name("__init__.pyi")


def literal_names(annotation):
    """The strings of the Literal inside an annotation (Optional[...] too)."""
    for node in ast.walk(annotation):
        if (isinstance(node, ast.Subscript) and isinstance(node.value, ast.Name)
                and node.value.id == "Literal"):
            items = node.slice.elts if isinstance(node.slice, ast.Tuple) else [node.slice]
            return [item.value for item in items]
    return None


def typed_choices():
    """(where, choice, names) for each argument and property named for a choice."""
    found = []
    for node in ast.walk(ast.parse(STUB.read_text())):
        if not isinstance(node, ast.FunctionDef):
            continue
        if node.name in _haftperlen._choices and node.returns is not None:
            found.append((f"property {node.name}", node.name, literal_names(node.returns)))
        for arg in node.args.args + node.args.kwonlyargs:
            if arg.arg in _haftperlen._choices:
                found.append((f"{node.name}({arg.arg})", arg.arg, literal_names(arg.annotation)))
    return found


def test_every_choice_is_typed_with_the_modules_names():
    found = typed_choices()
    # Run's four properties and grow's and ensemble's four arguments each.
    assert {choice for _, choice, _ in found} == set(_haftperlen._choices)
    assert len(found) == 3 * len(_haftperlen._choices)
    for where, choice, names in found:
        assert names == _haftperlen._choices[choice], where


def extension_parameters(function):
    """(name, keyword only, default or None) of an extension function, from the
    signature pybind11 writes on its docstring's first line."""
    head = function.__doc__.splitlines()[0]
    inside = head[head.index("(") + 1:head.rindex(")")]
    keyword_only, found = False, []
    for part in (p.strip() for p in inside.split(",")):
        if part == "*":
            keyword_only = True
            continue
        name, _, default = part.partition("=")
        found.append((name.split(":")[0].strip(), keyword_only,
                      ast.literal_eval(default.strip()) if default else inspect.Parameter.empty))
    return found


@pytest.mark.parametrize("name", ["grow", "ensemble"])
def test_the_package_passes_every_argument_of_the_extension(name):
    # stubtest checks the stub against the package; this, the package's
    # functions against the extension's, so an argument on one side fails.
    wrapper = inspect.signature(getattr(haftperlen, name)).parameters.values()
    assert [(p.name, p.kind == p.KEYWORD_ONLY, p.default) for p in wrapper] == \
        extension_parameters(getattr(_haftperlen, name))
