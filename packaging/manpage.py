#!/usr/bin/env python3
"""Writes a manual page (roff) from a program's own --help texts, so that the page and the
program cannot tell different stories.

The help text is read as: a "Usage: ..." line, a description (paragraphs), then blocks
headed "Commands:" and "Options:". A command block lists "  NAME  summary" lines; with
--commands, each command's own "PROGRAM NAME --help" (usage line, summary, details) becomes
an entry of the page's COMMANDS section. Option lines ("  --name VALUE  text", continued
on deeper-indented lines) become tagged paragraphs. A roff fragment given with --extra
(EXIT STATUS, ENVIRONMENT, FILES, SEE ALSO...) is appended as it is."""

import argparse
import re
import subprocess
import sys

# An option table line: the option (or a positional in capitals) and its text, two or more
# spaces apart.
ENTRY = re.compile(r"^(\s+)((?:-|[A-Z]{2,}\b)\S*(?:,? [-<A-Z][^ ]*)*)\s{2,}(\S.*)$")


def help_text(program, *arguments):
    result = subprocess.run([program, *arguments, "--help"], capture_output=True, text=True,
                            env={"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
    if result.returncode != 0:
        sys.exit(f"{program} {' '.join(arguments)} --help exited with {result.returncode}:\n"
                 f"{result.stderr}")
    return result.stdout


def escape(text):
    """Roff text: backslashes kept, no line read as a request, option dashes as minus signs."""
    text = text.replace("\\", "\\e")
    text = re.sub(r"(?<![\w-])(--?[\w][\w-]*)", lambda m: m.group(1).replace("-", "\\-"), text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def code(text):
    """A command or usage line: every dash is a minus sign, so that it can be copied."""
    return escape(text).replace("-", "\\-").replace("\\\\-", "\\-")


def blocks(text):
    """Splits a help text into (heading, lines) pairs; the heading of the first is None."""
    result = [(None, [])]
    for line in text.splitlines():
        if re.match(r"^[A-Z][\w ]*:$", line):
            result.append((line[:-1], []))
        else:
            result[-1][1].append(line.rstrip())
    return result


def body(lines):
    """Roff for help lines: prose becomes filled paragraphs, option tables tagged ones."""
    out = []
    paragraph = []
    in_table = False

    def flush():
        if paragraph:
            out.append(escape(" ".join(paragraph)))
            paragraph.clear()

    for line in lines:
        if not line.strip():
            flush()
            if out and not in_table:
                out.append(".PP")
            continue
        entry = ENTRY.match(line)
        if entry:
            flush()
            if not in_table:
                out.append(".RS")
            in_table = True
            out.extend([".TP", "\\fB" + code(entry.group(2)) + "\\fR",
                        escape(entry.group(3))])
        elif in_table and line.startswith("  "):
            out.append(escape(line.strip()))
        else:
            if in_table:
                out.append(".RE")
                out.append(".PP")
                in_table = False
            paragraph.append(line.strip())
    flush()
    if in_table:
        out.append(".RE")
    while out and out[-1] == ".PP":
        out.pop()
    while out and out[0] == ".PP":
        out.pop(0)
    return out


def option_entries(lines):
    """The tagged paragraphs of an "Options:" block (QCommandLineParser's layout too)."""
    out = []
    for line in lines:
        if not line.strip():
            continue
        entry = ENTRY.match(line)
        if entry:
            out.extend([".TP", "\\fB" + code(entry.group(2)) + "\\fR", escape(entry.group(3))])
        elif out:
            out.append(escape(line.strip()))
        else:
            sys.exit(f"unexpected line in the options: {line!r}")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True, help="the program to run")
    parser.add_argument("--name", required=True, help="the program's name on the page")
    parser.add_argument("--summary", required=True, help="the NAME line's text")
    parser.add_argument("--version", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("--commands", action="store_true",
                        help="read each listed command's own --help too")
    parser.add_argument("--extra", help="a roff fragment appended to the page")
    parser.add_argument("--output", required=True)
    options = parser.parse_args()

    parts = blocks(help_text(options.program))
    intro = parts[0][1]
    usage = [line for line in intro if line.startswith("Usage: ")]
    if not usage:
        sys.exit("no Usage: line in the help text")
    description = [line for line in intro if not line.startswith("Usage: ")]
    # QCommandLineParser names the program by the path it was started with.
    synopsis = re.sub(r"^\S*/" + re.escape(options.name) + r"(?=\s|$)", options.name,
                      usage[0][len("Usage: "):])

    page = [
        f'.TH {options.name.upper()} 1 "{options.date}" "Quorvel {options.version}" '
        '"User Commands"',
        ".SH NAME",
        f"{code(options.name)} \\- {escape(options.summary)}",
        ".SH SYNOPSIS",
        ".nh",
        ".ad l",
        "\\fB" + code(synopsis) + "\\fR",
        ".ad",
        ".hy",
        ".SH DESCRIPTION",
        *body(description),
    ]
    for heading, lines in parts[1:]:
        if heading == "Commands" and options.commands:
            page.append(".SH COMMANDS")
            for line in lines:
                match = re.match(r"^\s+(\S+)\s{2,}", line)
                if not match:
                    continue
                command = blocks(help_text(options.program, match.group(1)))[0][1]
                page.extend([".TP", "\\fB" + code(command[0][len("Usage: "):]) + "\\fR"])
                page.extend(line if line != ".PP" else ".IP" for line in body(command[1:]))
        elif heading == "Options":
            page.append(".SH OPTIONS")
            page.extend(option_entries(lines))
        else:
            page.append(f".SH {escape(heading.upper())}")
            page.extend(body(lines))
    if options.extra:
        with open(options.extra, encoding="utf-8") as extra:
            page.append(extra.read().rstrip("\n"))
    with open(options.output, "w", encoding="utf-8") as output:
        output.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main()
