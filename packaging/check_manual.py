#!/usr/bin/env python3
"""Every option that `dbupdate --help` and `dbupdate COMMAND --help` show is in the man page
(under its command) and in the bash completion (for its command).

usage: check_manual.py DBUPDATE MAN_PAGE.gz COMPLETION
"""
import gzip
import os
import re
import subprocess
import sys


def help_of(binary, *args):
    env = dict(os.environ, LANG="C.UTF-8", LANGUAGE="")
    env.pop("LC_ALL", None)
    return subprocess.run([binary, *args, "--help"], capture_output=True, text=True, env=env,
                          check=True).stdout


def options_in(help_text):
    return set(re.findall(r"^\s+(?:-\w,\s*)?(--[a-z][a-z-]*)", help_text, re.M))


def main():
    binary, man_path, completion_path = sys.argv[1:4]
    with gzip.open(man_path, "rt", encoding="utf-8") as f:
        man = f.read().replace("\\-", "-")
    completion = open(completion_path, encoding="utf-8").read()
    top = help_of(binary)
    commands = re.findall(r"^  ([a-z]+)\s", top.split("Subcommands:")[1].split("\n\n")[0], re.M)
    problems = []
    if not commands:
        problems.append("no commands found in dbupdate --help")
    # The man page's section of each command: from its .SS line to the next section.
    sections = dict(re.findall(r"^\.SS (\S+)\n(.*?)(?=^\.S[SH] )", man, re.M | re.S))
    cases = dict(re.findall(r"^    ([a-z]+)\) options='([^']*)'", completion, re.M))
    for option in options_in(top):
        if option not in man:
            problems.append(f"dbupdate {option}: not in the man page")
        if option not in completion:
            problems.append(f"dbupdate {option}: not in the completion")
    for command in commands:
        if command not in re.search(r"compgen -W \$'([^']*)'", completion).group(1).split():
            problems.append(f"{command}: not among the completion's commands")
        options = options_in(help_of(binary, command))
        if not options:
            problems.append(f"{command}: no options found in its --help")
        for option in sorted(options):
            if f".B {option}\n" not in sections.get(command, "") and \
                    f".B {option} " not in sections.get(command, ""):
                problems.append(f"{command} {option}: not in the man page's {command}")
            if option not in cases.get(command, "").split():
                problems.append(f"{command} {option}: not in the completion of {command}")
    for p in problems:
        print(p)
    print(f"{len(commands)} commands, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
