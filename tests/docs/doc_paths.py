#!/usr/bin/env python3
"""Every file and folder the README and docs/*.md name must exist.

Usage: doc_paths.py REPO        check README.md, CONTRIBUTING.md and docs/*.md
       doc_paths.py --self-test check the rule itself on a made-up tree

The rule, word by word:
- Words are taken from code spans (`...`) and fenced blocks, split at white
  space (a command's words count one by one), from the targets of relative
  links [text](target), and from prose words that start with a top-level
  folder of the repository and '/' (runtime/core/tick.cpp without backticks).
  Surrounding quotes and parentheses and trailing ,.;: are dropped first.
- Passed over as no path: URLs (with "://"), options (starting with '-'),
  settings (with '='), placeholders (with any of < > [ ] { } % $ ~ or a
  backslash) and absolute paths.
- A word with '/' is a repository path when its first part is a top-level
  folder of the repository (runtime, tests, docs, .ci, ...), build/ aside:
  build outputs (build/native/..., bin/plugins/, portable/logs) and other
  hosts' paths (path/to/game.cdi, 127.0.0.0/8) are not in the repository.
  It is relative to the root and must exist (a trailing '/' asks for a
  folder; a '*' in its last part is a pattern that must match an entry).
- A link target is relative to the document that holds it and must exist.
- A bare file name (no '/') with a source extension (SOURCE_EXTENSIONS) must
  be the name of a file somewhere in the tree: prose names a file after
  naming its folder.
"""

import fnmatch
import os
import re
import sys
import tempfile

SOURCE_EXTENSIONS = (".h", ".cpp", ".c", ".S", ".py", ".sh", ".cmake", ".ld", ".md")
PLACEHOLDER = re.compile(r"[<>\[\]{}%$~\\]")
CODE_SPAN = re.compile(r"`([^`\n]+)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")
SKIPPED_FOLDERS = {".git", "build"}


def doc_files(repo):
    names = ["README.md", "CONTRIBUTING.md"]
    docs = os.path.join(repo, "docs")
    if os.path.isdir(docs):
        names += sorted("docs/" + n for n in os.listdir(docs) if n.endswith(".md"))
    return [n for n in names if os.path.isfile(os.path.join(repo, n))]


def top_folders(repo):
    return {n for n in os.listdir(repo) if os.path.isdir(os.path.join(repo, n)) and n not in SKIPPED_FOLDERS}


def file_names(repo):
    names = set()
    for root, dirs, files in os.walk(repo):
        if root == repo:
            dirs[:] = [d for d in dirs if d not in SKIPPED_FOLDERS and not d.startswith("build")]
        names.update(files)
    return names


def words_of(text, tops):
    """(line number, word, is_link) for every candidate word of one document."""
    prose_path = re.compile(r"(?<![\w/.`-])((?:%s)/[\w./*-]*)" % "|".join(map(re.escape, sorted(tops)))) if tops else None
    in_fence = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            in_fence = not in_fence
            continue
        if in_fence:
            # A fenced block holds commands: its words count like a code span's.
            for word in line.split():
                yield number, word, False
            continue
        for span in CODE_SPAN.findall(line):
            for word in span.split():
                yield number, word, False
        for target in LINK.findall(line):
            yield number, target, True
        if prose_path:
            for word in prose_path.findall(CODE_SPAN.sub("", line)):
                yield number, word, False


def as_path(word, is_link, tops):
    """The repository path a word names, or None when it names none."""
    word = word.lstrip("(\"'").rstrip(",.;:)\"'")
    if not word or "://" in word or word.startswith(("-", "/", "#")) or "=" in word or PLACEHOLDER.search(word):
        return None
    if is_link:
        return word
    if "/" in word:
        return word if word.split("/", 1)[0] in tops else None
    return word if word.endswith(SOURCE_EXTENSIONS) else None


def exists(repo, path, names, bare_name_anywhere=True):
    if "/" not in path and bare_name_anywhere:
        return path in names
    folder_wanted = path.endswith("/")
    full = os.path.join(repo, path.rstrip("/"))
    if "*" in os.path.basename(full):
        parent = os.path.dirname(full)
        return os.path.isdir(parent) and any(fnmatch.fnmatch(n, os.path.basename(full)) for n in os.listdir(parent))
    return os.path.isdir(full) if folder_wanted else os.path.exists(full)


def missing_paths(repo):
    """'doc:line: path' for every named path that does not exist."""
    tops, names, missing = top_folders(repo), file_names(repo), []
    for doc in doc_files(repo):
        with open(os.path.join(repo, doc), encoding="utf-8") as f:
            text = f.read()
        seen = set()
        for number, word, is_link in words_of(text, tops):
            path = as_path(word, is_link, tops)
            if path is None or (path, number) in seen:
                continue
            seen.add((path, number))
            where = path
            if is_link:
                where = os.path.normpath(os.path.join(os.path.dirname(doc), path)) + ("/" if path.endswith("/") else "")
            if (is_link and where.startswith("..")) or not exists(repo, where, names, not is_link):
                missing.append("%s:%d: %s" % (doc, number, path))
    return missing


def self_test():
    """The rule on a made-up tree: each stale name found, nothing else."""
    with tempfile.TemporaryDirectory() as repo:
        for p in ("runtime/core/tick.cpp", "runtime/pvr/pvr_d3d11_frame.cpp", "docs/other.md", "scripts/demo",
                  "scripts/translate-game"):
            os.makedirs(os.path.dirname(os.path.join(repo, p)), exist_ok=True)
            open(os.path.join(repo, p), "w").close()
        with open(os.path.join(repo, "README.md"), "w") as f:
            f.write(
                "Kept: `runtime/core/tick.cpp`, `runtime/core/`, `tick.cpp`, `scripts/demo --bench N`,\n"
                "[other](docs/other.md), runtime/pvr/pvr_d3d11* and runtime/core/tick.cpp. in prose.\n"
                "Passed over: `build/native/demo.wav`, `bin/plugins/`, `https://x.test/a`, `--pvr-dump=PATH`,\n"
                "`MLV_X=<cache>/a.bin`, `127.0.0.0/8`, `BM_Tick/0`, `<device>.h`, `launcher.json`, `/usr/bin`.\n"
                "```sh\n"
                "scripts/demo --windows\n"
                "scripts/translate-game path/to/game.cdi  # (runtime/core/tick.cpp)\n"
                "```\n"
                "Stale: `runtime/core/gone.cpp`, `runtime/gone/`, `runtime/core/tick.cpp/`, `gone.h`,\n"
                "[gone](docs/gone.md), runtime/core/prose_gone.cpp, runtime/pvr/pvr_gone* [o](other.md)\n"
                "```sh\n"
                "scripts/gone (scripts/gone2)\n"
                "```\n"
            )
        with open(os.path.join(repo, "docs", "other.md"), "w") as f:
            f.write("A link beside it: [readme](../README.md), a stale one: [x](missing.md).\n")
        want = [
            "README.md:9: runtime/core/gone.cpp",
            "README.md:9: runtime/gone/",
            "README.md:9: runtime/core/tick.cpp/",
            "README.md:9: gone.h",
            "README.md:10: docs/gone.md",
            "README.md:10: runtime/core/prose_gone.cpp",
            "README.md:10: runtime/pvr/pvr_gone*",
            "README.md:10: other.md",
            "README.md:12: scripts/gone",
            "README.md:12: scripts/gone2",
            "docs/other.md:1: missing.md",
        ]
        got = missing_paths(repo)
        if sorted(got) != sorted(want):
            print("[doc-paths] self-test: the rule found\n  " + "\n  ".join(got) + "\nwhere it should find\n  " +
                  "\n  ".join(want))
            return 1
    print("[doc-paths] self-test ok")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: doc_paths.py REPO | --self-test")
        return 2
    missing = missing_paths(argv[1])
    if missing:
        print("[doc-paths] named in the docs but not in the tree:\n  " + "\n  ".join(missing))
        return 1
    print("[doc-paths] ok (%s)" % ", ".join(doc_files(argv[1])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
