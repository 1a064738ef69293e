#!/usr/bin/env python3
"""Paths cross the program as UTF-8 strings and reach the file system only through
dbu::os::PathFromUtf8 and dbu::os::Utf8FromPath (platform/os/paths.h), checked over every product
source outside platform/os.

On Windows, std::filesystem::path made from a narrow string, and .string() of a path, go through
the ANSI code page, not UTF-8: an umlaut in a folder's name turns into another name. So outside
platform/os no product source
    - calls .string(), .u8string(), .generic_string() or .generic_u8string() (on a path),
    - constructs a std::filesystem::path from anything (fs::path(x), fs::path{x}, fs::path p(x)),
    - hands a std::filesystem function, a directory iterator or a file stream anything but a path:
      its first argument must be PathFromUtf8(...), a name the tree declares as a path (a
      variable, a parameter, a member, a function returning one; optional<path> too), an entry's
      .path(), or a std::filesystem function that gives a path or a status,
    - reads an environment variable with getenv (narrow, in the ANSI code page on Windows; the
      program reads them through os::Variable, platform/os/arguments.h).
Tests (files named *_test.*, *_test_*.*) and the folders that only serve them (testing/, fixtures/,
fuzz/, bench/) are not checked. Prints every breach with its file and line and exits 1 when there
is one.
"""
import re
import sys

import source_check

CHECKED = ("app/", "platform/", "component/")
EXEMPT = ("platform/os/",)
FS = r"(?:std::filesystem|fs)"
PATH_TYPE = rf"(?:{FS}::path|std::optional<{FS}::path>|std::vector<{FS}::path>)"
# Names declared with a path type: variables, parameters, members and functions returning one.
DECLARED = re.compile(rf"{PATH_TYPE}\s*[&*]?\s+(\w+)")
# Names made from a path: `auto x = PathFromUtf8(...)`, `for (auto& e : directory_iterator(...))`.
AUTO_PATH = re.compile(r"\bauto\s*&?\s+(\w+)\s*=\s*(?:os::)?PathFromUtf8\s*\(")
GETENV = re.compile(r"\b(?:std::)?getenv\s*\(")
TO_STRING = re.compile(r"\.(string|u8string|generic_string|generic_u8string)\s*\(\s*\)")
CONSTRUCTED = re.compile(rf"\b{FS}::path(?:\s+\w+)?\s*[({{]\s*[^\s)}}]")
# Calls whose first argument names a file.
TAKES_PATH = re.compile(
    rf"\b{FS}::(?:exists|is_directory|is_regular_file|is_symlink|is_empty|remove|remove_all|"
    r"rename|create_directory|create_directories|absolute|canonical|weakly_canonical|equivalent|"
    r"status|symlink_status|file_size|last_write_time|copy_file|copy|copy_symlink|"
    r"directory_iterator|recursive_directory_iterator|relative|proximate|space|resize_file|"
    r"permissions|read_symlink|hard_link_count|create_symlink|create_hard_link)\s*\("
    r"|\bstd::(?:i|o)?fstream\s*(?:\w+\s*)?[({]"
    r"|\bstd::make_unique<std::(?:i|o)?fstream>\s*\("
    r"|\b(?:std::)?(?:i|o)?fstream\s*\(")
# First arguments that are paths whatever the tree declares.
# (A path built there from a string is named as such on its own.)
PATH_FUNCTIONS = ("os::PathFromUtf8", "PathFromUtf8", "path", "absolute", "canonical", "weakly_canonical",
                  "relative", "proximate", "temp_directory_path", "current_path", "read_symlink",
                  "status", "symlink_status")
FS_CALL = re.compile(rf"^{FS}::(\w+)\s*\(")
# A function's parameters, not a constructor's argument: `fs::path P(const std::string& s)`.
PARAMETERS = re.compile(
    r"^(?:const\s+)?(?:\w+::)*\w+(?:<[^>]*>)?(?:\s*[&*]+\s*|\s+)\w+\s*(?:=[^,]*)?(?:,|$)")
ENTRY_PATH = re.compile(r"^\w+\s*(?:\.|->)\s*path\s*\(\s*\)")
LEADING_NAME = re.compile(r"^\*?\s*((?:\w+::)*\w+)")


def blank_comments_and_literals(text):
    """The text with comments removed and the inside of string and character literals blanked,
    lengths and lines kept, so that what the checks find is code."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('"' + "".join(ch if ch == "\n" else " " for ch in text[i + 1:j - 1]) + '"')
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def first_argument(code, start):
    """The first argument of the call whose opening bracket is at `start`."""
    depth = 0
    for j in range(start, len(code)):
        ch = code[j]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
            if depth == 0:
                return code[start + 1:j].strip()
        elif ch == "," and depth == 1:
            return code[start + 1:j].strip()
    return code[start + 1:].strip()


def is_path(argument, names):
    arg = argument.lstrip("(").strip()
    if not arg or ENTRY_PATH.match(arg):
        return True
    m = FS_CALL.match(arg)
    if m:
        return m.group(1) in PATH_FUNCTIONS
    m = LEADING_NAME.match(arg)
    return bool(m) and (m.group(1) in PATH_FUNCTIONS or m.group(1).split("::")[-1] in names)


def sources(root):
    for rel, path in source_check.product_sources(root):
        if rel.startswith(CHECKED):
            yield rel, blank_comments_and_literals(path.read_text(encoding="utf-8"))


def breaches(root):
    files = dict(sources(root))
    # What headers declare as paths is known everywhere; the rest in its own file.
    shared = {n for rel, code in files.items() if rel.endswith(".h") for n in DECLARED.findall(code)}
    for rel, code in files.items():
        if rel.startswith(EXEMPT):
            continue
        names = shared | set(DECLARED.findall(code)) | set(AUTO_PATH.findall(code))
        names |= set(re.findall(rf"for\s*\(\s*(?:const\s+)?auto\s*&?\s*(\w+)\s*:\s*{FS}::"
                                r"(?:recursive_)?directory_iterator", code))
        found = []
        for m in TO_STRING.finditer(code):
            found.append((m.start(), f"turns a path into a string with .{m.group(1)}() "
                                      "(use os::Utf8FromPath)"))
        for m in GETENV.finditer(code):
            found.append((m.start(), "reads a variable with getenv (use os::Variable)"))
        for m in CONSTRUCTED.finditer(code):
            bracket = m.start() + max(m.group(0).rfind("("), m.group(0).rfind("{"))
            if not PARAMETERS.match(first_argument(code, bracket)):
                found.append((m.start(), "builds a path from a string (use os::PathFromUtf8)"))
        for m in TAKES_PATH.finditer(code):
            if CONSTRUCTED.match(code, m.start()):
                continue
            argument = first_argument(code, m.end() - 1)
            if not is_path(argument, names):
                call = m.group(0).rstrip("({ \n").split()[0]
                found.append((m.start(), f"passes {argument} to {call} where a path belongs "
                                         "(use os::PathFromUtf8)"))
        for offset, what in sorted(found):
            yield f"{rel}:{code.count(chr(10), 0, offset) + 1}: {what}"


def self_test_files():
    """Each kind of breach once made and the ways to keep the rule once each, in a scratch tree:
    only the breaches are named."""
    cases = {
        "platform/base/a.h": "std::optional<std::filesystem::path> LocalPath(std::string_view s);\n",
        "app/a.cpp": (
            "namespace fs = std::filesystem;\n"
            "std::string S(const fs::path& p) { return p.string(); }\n"
            "fs::path p = fs::path(name) / \"x\";\n"
            "fs::path q{name};\n"
            "if (fs::exists(db)) {}\n"
            "std::ifstream in(list, std::ios::binary);\n"
            "auto out = std::make_unique<std::ofstream>(events_path_);\n"
            "for (const auto& e : fs::directory_iterator(folder, ec)) {}\n"
            "std::string t = e.path().filename().u8string();\n"
            "fs::remove_all(\n    data_dir, ec);\n"
            "const char* db = std::getenv(\"DBUPDATE_DB\");\n"),
        "app/b.cpp": (
            "// fs::exists(db) and .string() in a comment\n"
            "fs::path P(const std::string& s) { return os::PathFromUtf8(s); }\n"
            "const auto there = os::PathFromUtf8(folder);\n"
            "std::optional<fs::path> local = LocalPath(ng);\n"
            "if (fs::exists(P(db)) && fs::is_directory(there / \"NG\")) {}\n"
            "if (fs::exists(fs::symlink_status(P(db), ec))) {}\n"
            "std::ifstream in(*local, std::ios::binary);\n"
            "std::ofstream(os::PathFromUtf8(ini)) << \".string()\";\n"
            "for (const auto& e : fs::directory_iterator(there, ec)) fs::remove(e.path(), ec);\n"
            "fs::path empty;\n"
            "const std::string s = os::Utf8FromPath(fs::absolute(P(x)).lexically_normal());\n"
            "const std::string db = os::Variable(\"DBUPDATE_DB\");\n"),
        "platform/os/c.cpp": "std::string S(const fs::path& p) { return p.string(); }\n",
        "app/c_test.cpp": "if (fs::exists(db)) {}\n",
        "testing/d.cpp": "fs::path p(name);\n",
    }
    expected = [
        "app/a.cpp:2: turns a path into a string with .string() (use os::Utf8FromPath)",
        "app/a.cpp:3: builds a path from a string (use os::PathFromUtf8)",
        "app/a.cpp:4: builds a path from a string (use os::PathFromUtf8)",
        "app/a.cpp:5: passes db to fs::exists where a path belongs (use os::PathFromUtf8)",
        "app/a.cpp:6: passes list to std::ifstream where a path belongs (use os::PathFromUtf8)",
        "app/a.cpp:7: passes events_path_ to std::make_unique<std::ofstream> where a path belongs "
        "(use os::PathFromUtf8)",
        "app/a.cpp:8: passes folder to fs::directory_iterator where a path belongs "
        "(use os::PathFromUtf8)",
        "app/a.cpp:9: turns a path into a string with .u8string() (use os::Utf8FromPath)",
        "app/a.cpp:10: passes data_dir to fs::remove_all where a path belongs "
        "(use os::PathFromUtf8)",
        "app/a.cpp:12: reads a variable with getenv (use os::Variable)",
    ]
    return cases, expected


if __name__ == "__main__":
    sys.exit(source_check.main(
        breaches, self_test_files,
        "{count} conversion(s) that pass through the ANSI code page on Windows "
        "(use os::PathFromUtf8, os::Utf8FromPath, os::Variable)"))
