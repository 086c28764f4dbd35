#!/usr/bin/env python3
"""Makes the manual page tessmar-map.1 from the program's own --help text, so the two never
say different things.

Usage: make-manpage.py PROGRAM METAINFO OUT
  PROGRAM   the built tessmar-map (run with --help, which needs no display)
  METAINFO  the AppStream metainfo, whose newest release gives the page's version and date
  OUT       the page to write
"""
import re
import subprocess
import sys


def roff(text):
    """Text as troff reads it literally: backslashes escaped, dashes as minus signs (options
    are typed with them), and a line never starting with a control character."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text)


def sections(help_text):
    """The usage line, the description, and each titled list ("Options:", "Arguments:",
    "Exit status:") as (term, description) pairs."""
    lines = help_text.splitlines()
    usage = lines[0].removeprefix("Usage: ").strip()
    description = []
    i = 1
    while i < len(lines) and not re.match(r"^\S.*:$", lines[i]):
        if lines[i].strip():
            description.append(lines[i].strip())
        i += 1
    lists = []
    for line in lines[i:]:
        if re.match(r"^\S.*:$", line):
            lists.append((line[:-1], []))
        elif not line.strip():
            continue
        elif re.match(r"^  \S", line):
            # A term, two blanks or more, then the start of its description.
            term, _, rest = line.strip().partition("  ")
            lists[-1][1].append([term, rest.strip()])
        else:
            lists[-1][1][-1][1] += " " + line.strip()
    return usage, " ".join(description), lists


def main():
    program, metainfo, out = sys.argv[1:4]
    help_text = subprocess.run([program, "--help"], check=True, capture_output=True,
                               text=True, env={"LC_ALL": "C.UTF-8"}).stdout
    release = re.search(r'<release version="([^"]+)" date="([^"]+)"',
                        open(metainfo, encoding="utf-8").read())
    version, date = release.group(1), release.group(2)
    usage, description, lists = sections(help_text)
    name, _, synopsis = usage.partition(" ")
    # The name line says what the program does, as the description's first clause.
    summary = description.split(":")[0].rstrip(".")
    summary = summary[0].lower() + summary[1:]
    page = [
        f'.TH TESSMAR\\-MAP 1 "{date}" "tessmar\\-map {roff(version)}" "User Commands"',
        ".SH NAME",
        f"{roff(name)} \\- {roff(summary)}",
        ".SH SYNOPSIS",
        f".B {roff(name)}",
        roff(synopsis),
        ".SH DESCRIPTION",
        roff(description),
    ]
    for title, entries in lists:
        page.append(f".SH {roff(title.upper())}")
        for term, text in entries:
            page += [".TP", f".B {roff(term)}", roff(text)]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main()
