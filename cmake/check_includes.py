#!/usr/bin/env python3
"""Who may include whom (docs/design.md, "Layers"), checked over every source of the tree.

    component/   includes only component/
    platform/    includes platform/ and the component's contract (component/runtime/,
                 component/services/), which it implements
    app/         the host includes app/, platform/ and the contract, and of the component only
                 its entry interface (component/driver/idbupdate.h); the module (app/module.cpp)
                 composes the component with the platform and may include both
    product code never includes test support (testing/, fixtures/)

Tests (files named *_test.*, *_test_*.*) and the folders that only serve them (testing/,
fixtures/, fuzz/, bench/) may include anything. Prints every breach with its file and line and
exits 1 when there is one.
"""
import re
import sys

import source_check

CONTRACT = ("component/runtime/", "component/services/")
RULES = [
    # (files the rule covers, prefixes they may include)
    (lambda p: p == "app/module.cpp", ("app/", "platform/", "component/")),
    (lambda p: p.startswith("app/"),
     ("app/", "platform/", "component/driver/idbupdate.h") + CONTRACT),
    (lambda p: p.startswith("platform/"), ("platform/",) + CONTRACT),
    (lambda p: p.startswith("component/"), ("component/",)),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
OWN_ROOTS = ("app/", "platform/", "component/", "testing/", "fixtures/", "fuzz/", "bench/")


def breaches(root):
    for rel, path in source_check.product_sources(root):
        allowed = next((a for covers, a in RULES if covers(rel)), None)
        if allowed is None:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or not m.group(1).startswith(OWN_ROOTS):
                continue
            if not m.group(1).startswith(allowed):
                yield f"{rel}:{number}: includes {m.group(1)}"


def self_test_files():
    """Every rule once broken and once kept, in a scratch tree: only the breaches are named."""
    cases = {
        "component/driver/a.cpp": ['"component/runtime/variant.h"', '"platform/base/x.h"'],
        "platform/sqlite/b.cpp": ['"component/services/dbu_service.h"',
                                  '"component/driver/cdbupdate.h"', '"app/host.h"'],
        "app/c.cpp": ['"component/driver/idbupdate.h"', '"component/scripts/resources.h"',
                      '"testing/fakes.h"'],
        "app/module.cpp": ['"component/scripts/resources.h"', '"fixtures/x.h"'],
        "app/c_test.cpp": ['"testing/fakes.h"'],
        "testing/d.cpp": ['"app/host.h"'],
    }
    expected = [
        "app/c.cpp:2: includes component/scripts/resources.h",
        "app/c.cpp:3: includes testing/fakes.h",
        "app/module.cpp:2: includes fixtures/x.h",
        "component/driver/a.cpp:2: includes platform/base/x.h",
        "platform/sqlite/b.cpp:2: includes component/driver/cdbupdate.h",
        "platform/sqlite/b.cpp:3: includes app/host.h",
    ]
    files = {rel: "".join(f"#include {i}\n" for i in includes) + "#include <vector>\n"
             for rel, includes in cases.items()}
    return files, expected


if __name__ == "__main__":
    sys.exit(source_check.main(breaches, self_test_files,
                               "{count} include(s) across the layers' rule (docs/design.md)"))
