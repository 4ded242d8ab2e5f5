"""Compiles and runs the fenced code blocks of documentation pages (docs/*.md, README.md).

    check_snippets.py --config CONFIG.json --work DIR PAGE.md

Every fenced block has a language. An HTML comment on the line just before the fence,
`<!-- snippet: ROLE ... -->`, says what the block is (docs/README.md describes the convention
for authors):

  cpp     module NAME         part of the extension module NAME: the blocks of one module are
                              one translation unit, in page order, after a prelude of
                              `#include <corvane/python.hpp>` and `namespace py = corvane::python;`
          module NAME init    statements of NAME's init function, which the checker writes
                              (CORVANE_PYTHON_MODULE(NAME) { <init blocks, in order> })
          program NAME        part of the embedding program NAME (with main), linked with
                              libpython and run; the page's modules are importable in it
          compile-error [module=NAME] [init] expect=TEXT
                              must not compile, with TEXT in the compiler's messages; compiled
                              after the namespace-scope blocks of NAME (init: inside a function)
  python                      run in the page's Python session (one interpreter per page, the
                              blocks in order, sharing their globals; the page's modules are
                              importable); no annotation needed
  pycon                       an interactive session in the same interpreter: each `>>>`
                              statement is run and what it prints (the repr of an expression,
                              a traceback's last lines) must be the text shown; `...` in shown
                              text matches anything; no annotation needed
  text    output              the exact standard output of the block before it (a program, or
                              a python block)
          value EXPR          str() of the Python expression EXPR, evaluated in the session
          (none)              prose, not checked
  cmake   project NAME [build]
                              the CMakeLists.txt of the project NAME (blocks concatenate). Its
                              directory holds the page's modules and programs as NAME.cpp, and a
                              link to the toolkit's source tree at each add_subdirectory() path
                              that does not exist; it is configured with the interpreter, with
                              CMAKE_PREFIX_PATH naming an installed copy of the build tree and
                              FETCHCONTENT_SOURCE_DIR_CORVANE_PYTHON the source tree; `build`
                              builds it too
  sh      tested-by PATH...   not run here: each PATH (relative to the source tree) is a test or
                              script that runs these commands, and must exist

C++ is compiled with the build's compiler at -O0 with -Wall -Wextra -Werror, against the build
tree's headers and library; #line directives make compiler messages name the page and line. A
failure names the page, the line and the error; the exit status is then 1.

    check_snippets.py --layout [--fix] PAGE.md...

checks (or rewrites) the layout of the pages' cpp blocks as clang-format lays out the sources
with the tree's .clang-format; scripts/check-format runs it. Init blocks and other statements
are laid out as the body of a function.
"""

import argparse
import concurrent.futures
import contextlib
import io
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import traceback

LANGUAGES = {"cpp", "python", "pycon", "text", "cmake", "sh"}
ANNOTATION = re.compile(r"^\s*<!--\s*snippet:\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(```+)\s*([\w+-]*)\s*$")
PRELUDE = "#include <corvane/python.hpp>\nnamespace py = corvane::python;\n"
TIMEOUT = 300


class Failure(Exception):
    pass


class Block:
    def __init__(self, lang, line, text, annotation, annotation_line):
        self.lang = lang
        self.line = line  # the first line of the code, 1-based
        self.text = text
        self.role = annotation.split(None, 1)[0] if annotation else None
        # What follows the role: words and key=value options, or for `value` an expression.
        self.rest = annotation.split(None, 1)[1] if annotation and " " in annotation else ""
        words = shlex.split(self.rest) if self.role not in (None, "value") else []
        self.args = [w for w in words if "=" not in w]
        self.options = dict(w.split("=", 1) for w in words if "=" in w)
        self.annotation = annotation
        self.annotation_line = annotation_line


def parse_page(path):
    """The fenced blocks of a page, with their annotations."""
    lines = open(path, encoding="utf-8").read().split("\n")
    blocks = []
    i = 0
    pending = None  # (annotation, line) just before a fence
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            m = ANNOTATION.match(lines[i])
            if m:
                pending = (m.group(1), i + 1)
            elif lines[i].strip():
                pending = None
            i += 1
            continue
        indent, ticks, lang = fence.groups()
        start = i + 1
        body = []
        i += 1
        while i < len(lines) and not (lines[i].strip() == ticks):
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        if i == len(lines):
            raise Failure(f"{path}:{start}: a fenced block that does not end")
        annotation, annotation_line = pending if pending else (None, None)
        if annotation is not None and annotation_line != start - 1:
            annotation, annotation_line = None, None
        blocks.append(Block(lang, start + 1, "\n".join(body) + "\n", annotation, annotation_line))
        pending = None
        i += 1
    return blocks


def where(page, block):
    return f"{page}:{block.line}"


class Unit:
    """A translation unit: a module, a program or a source that must not compile."""

    def __init__(self, kind, name):
        self.kind = kind
        self.name = name
        self.parts = []  # blocks at namespace scope
        self.init = []  # blocks of the init function
        self.expect = None
        self.block = None

    def source(self, page):
        out = ['#line 1 "<snippet prelude>"\n', PRELUDE]
        for block in self.parts:
            out.append(f'#line {block.line} "{page}"\n')
            out.append(block.text)
        if self.init:
            opening = (f"CORVANE_PYTHON_MODULE({self.name}) {{\n" if self.kind == "module"
                       else "[[maybe_unused]] static void snippet_statements() {\n")
            out.append('#line 1 "<snippet init>"\n' + opening)
            for block in self.init:
                out.append(f'#line {block.line} "{page}"\n')
                out.append(block.text)
            out.append('#line 2 "<snippet init>"\n}\n')
        return "".join(out)


class Page:
    def __init__(self, page, config, work):
        self.page = page  # as given, relative to the source tree where possible
        self.config = config
        self.work = work
        self.blocks = parse_page(os.path.join(config["source_dir"], page))
        self.modules = {}
        self.programs = {}
        self.failing = []
        self.projects = {}  # name -> [blocks], in order
        self.project_builds = set()
        self.session = []  # steps of the Python session
        self.program_outputs = {}  # program name -> (block of the expected output)
        self.failures = []
        self.sorted_out()

    # --- reading the annotations ----------------------------------------------------------

    def fail(self, block, message):
        self.failures.append(f"{where(self.page, block)}: {message}")

    def sorted_out(self):
        previous = None  # the last block whose output an `output` block may show
        for block in self.blocks:
            if block.lang not in LANGUAGES:
                self.fail(block, f"a fenced block needs one of the languages "
                                 f"{', '.join(sorted(LANGUAGES))}, not '{block.lang}'")
                continue
            handler = getattr(self, "take_" + block.lang)
            try:
                handler(block, previous)
            except Failure as e:
                self.fail(block, str(e))
            if block.lang in ("cpp", "python", "pycon") and block.role != "compile-error":
                previous = block

    def take_cpp(self, block, previous):
        role = block.role
        if role in ("module", "program"):
            if len(block.args) not in (1, 2) or (len(block.args) == 2 and
                                                  (block.args[1] != "init" or role != "module")):
                raise Failure(f"'{block.annotation}': {role} NAME" +
                              (" [init]" if role == "module" else ""))
            table = self.modules if role == "module" else self.programs
            unit = table.setdefault(block.args[0], Unit(role, block.args[0]))
            (unit.init if "init" in block.args[1:] else unit.parts).append(block)
        elif role == "compile-error":
            if "expect" not in block.options:
                raise Failure("a compile-error block needs expect=TEXT")
            unit = Unit("compile-error", f"fails_{block.line}")
            unit.expect = block.options["expect"]
            unit.block = block
            base = block.options.get("module")
            if base is not None:
                if base not in self.modules:
                    raise Failure(f"module={base}: no such module before this block")
                unit.parts = list(self.modules[base].parts)
            (unit.init if "init" in block.args else unit.parts).append(block)
            self.failing.append(unit)
        else:
            raise Failure("a cpp block needs <!-- snippet: module NAME [init] -->, "
                          "<!-- snippet: program NAME --> or <!-- snippet: compile-error ... -->")

    def take_python(self, block, previous):
        if block.role is not None:
            raise Failure(f"python blocks take no annotation, not '{block.annotation}'")
        self.session.append({"kind": "python", "line": block.line, "text": block.text})

    def take_pycon(self, block, previous):
        if block.role is not None:
            raise Failure(f"pycon blocks take no annotation, not '{block.annotation}'")
        self.session.append({"kind": "pycon", "line": block.line, "text": block.text})

    def take_text(self, block, previous):
        if block.role is None:
            return
        if block.role == "value":
            expression = block.rest
            if not expression:
                raise Failure("value needs a Python expression")
            self.session.append({"kind": "value", "line": block.line, "text": block.text,
                                 "expression": expression})
        elif block.role == "output":
            if previous is None:
                raise Failure("an output block follows no cpp, python or pycon block")
            if previous.lang == "cpp" and previous.role == "program":
                self.program_outputs[previous.args[0]] = block
            elif previous.lang == "python" and self.session and \
                    self.session[-1]["line"] == previous.line:
                self.session[-1]["output"] = block.text
                self.session[-1]["output_line"] = block.line
            else:
                raise Failure("an output block follows a program or a python block")
        else:
            raise Failure(f"text blocks are prose, or 'output' or 'value EXPR', "
                          f"not '{block.annotation}'")

    def take_cmake(self, block, previous):
        if block.role != "project" or len(block.args) not in (1, 2) or \
                block.args[1:] not in ([], ["build"]):
            raise Failure("a cmake block needs <!-- snippet: project NAME [build] -->")
        self.projects.setdefault(block.args[0], []).append(block)
        if block.args[1:] == ["build"]:
            self.project_builds.add(block.args[0])

    def take_sh(self, block, previous):
        if block.role != "tested-by" or not block.args:
            raise Failure("a sh block needs <!-- snippet: tested-by PATH... --> naming the tests "
                          "or scripts that run its commands")
        for path in block.args:
            if not os.path.exists(os.path.join(self.config["source_dir"], path)):
                raise Failure(f"tested-by {path}: no such file in the source tree")

    # --- building -----------------------------------------------------------------------

    def compile(self, unit):
        """Compiles a unit; returns a failure message or None."""
        config = self.config
        src_dir = os.path.join(self.work, "src")
        source = os.path.join(src_dir, f"{unit.name}.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write(unit.source(self.page))
        flags = ["-std=c++17", "-O0", "-Wall", "-Wextra", "-Werror", "-fvisibility=hidden"]
        flags += [f"-I{d}" for d in config["include_dirs"]]
        library = config["library"]
        rpath = f"-Wl,-rpath,{os.path.dirname(library)}"
        if unit.kind == "module":
            out = os.path.join(self.work, "modules", unit.name + config["extension_suffix"])
            command = [config["cxx"], *flags, "-fPIC", "-shared", source, "-o", out, library,
                       rpath]
        elif unit.kind == "program":
            out = os.path.join(self.work, "bin", unit.name)
            command = [config["cxx"], *flags, source, "-o", out, library,
                       config["python_library"], rpath]
        else:
            command = [config["cxx"], *flags, "-fsyntax-only", source]
        run = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT,
                             cwd=self.work)
        messages = run.stdout + run.stderr
        if unit.kind == "compile-error":
            if run.returncode == 0:
                return f"{where(self.page, unit.block)}: compiles, and must not"
            if unit.expect not in messages:
                return (f"{where(self.page, unit.block)}: fails to compile without "
                        f"'{unit.expect}' among the messages:\n{messages}")
            return None
        if run.returncode != 0:
            return f"{self.page}: {unit.kind} {unit.name} does not compile:\n{messages}"
        return None

    def installed_prefix(self):
        prefix = os.path.join(self.work, "prefix")
        if not os.path.isdir(prefix):
            run = subprocess.run(["cmake", "--install", self.config["binary_dir"], "--prefix",
                                  prefix], capture_output=True, text=True, timeout=TIMEOUT)
            if run.returncode != 0:
                raise Failure(f"installing the build tree failed:\n{run.stdout}{run.stderr}")
        return prefix

    def project(self, name, blocks):
        config = self.config
        directory = os.path.join(self.work, "projects", name)
        os.makedirs(directory)
        text = "".join(block.text for block in blocks)
        with open(os.path.join(directory, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write(text)
        for unit in list(self.modules.values()) + list(self.programs.values()):
            with open(os.path.join(directory, f"{unit.name}.cpp"), "w", encoding="utf-8") as f:
                f.write(unit.source(self.page))
        for path in re.findall(r"add_subdirectory\(\s*([^\s)]+)", text):
            link = os.path.join(directory, path)
            if not os.path.exists(link):
                os.makedirs(os.path.dirname(link), exist_ok=True)
                os.symlink(config["source_dir"], link)
        build = os.path.join(directory, "build")
        configure = ["cmake", "-S", directory, "-B", build,
                     f"-DPython3_EXECUTABLE={config['python']}",
                     f"-DFETCHCONTENT_SOURCE_DIR_CORVANE_PYTHON={config['source_dir']}"]
        if "find_package(corvane_python" in text:
            configure.append(f"-DCMAKE_PREFIX_PATH={self.installed_prefix()}")
        steps = [configure]
        if name in self.project_builds:
            steps.append(["cmake", "--build", build, "-j", str(self.config["jobs"])])
        for step in steps:
            run = subprocess.run(step, capture_output=True, text=True, timeout=TIMEOUT)
            if run.returncode != 0:
                output = "\n".join((run.stdout + run.stderr).split("\n")[-40:])
                raise Failure(f"{where(self.page, blocks[0])}: project {name}: "
                              f"'{' '.join(step[:2])}' failed:\n{output}")

    def environment(self):
        env = dict(os.environ)
        modules = os.path.join(self.work, "modules")
        env["PYTHONPATH"] = modules + os.pathsep + env.get("PYTHONPATH", "")
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        return env

    def check(self):
        if self.config.get("check_links", True):
            self.check_links()
        if self.failures:
            return self.failures
        shutil.rmtree(self.work, ignore_errors=True)
        for sub in ("src", "modules", "bin"):
            os.makedirs(os.path.join(self.work, sub))
        units = list(self.modules.values()) + list(self.programs.values()) + self.failing
        for unit in self.modules.values():
            if unit.init and any("CORVANE_PYTHON_MODULE" in b.text for b in unit.parts):
                return [f"{self.page}: module {unit.name} has init blocks and defines its own "
                        f"CORVANE_PYTHON_MODULE"]
        jobs = max(1, min(len(units), self.config["jobs"]))
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(self.compile, units))
        self.failures += [r for r in results if r]
        if self.failures:
            return self.failures
        for name, blocks in self.projects.items():
            try:
                self.project(name, blocks)
            except Failure as e:
                self.failures.append(str(e))
        for name, unit in self.programs.items():
            run = subprocess.run([os.path.join(self.work, "bin", name)], capture_output=True,
                                 text=True, timeout=TIMEOUT, env=self.environment(),
                                 cwd=self.work)
            first = unit.parts[0]
            if run.returncode != 0:
                self.failures.append(f"{where(self.page, first)}: program {name} exited with "
                                     f"{run.returncode}:\n{run.stdout}{run.stderr}")
            elif name in self.program_outputs:
                expected = self.program_outputs[name]
                difference = compare(expected.text, run.stdout)
                if difference:
                    self.failures.append(f"{where(self.page, expected)}: the output of program "
                                         f"{name} differs:\n{difference}")
        if self.session:
            steps = os.path.join(self.work, "session.json")
            with open(steps, "w", encoding="utf-8") as f:
                json.dump({"page": self.page, "steps": self.session}, f)
            run = subprocess.run([self.config["python"], os.path.abspath(__file__), "--session",
                                  steps], capture_output=True, text=True, timeout=TIMEOUT,
                                 env=self.environment(), cwd=self.work)
            if run.returncode != 0:
                # A crash (a signal) prints nothing of its own: say how the session ended.
                ended = (f"{self.page}: the Python session was killed by signal {-run.returncode}"
                         if run.returncode < 0 else
                         f"{self.page}: the Python session exited with {run.returncode}")
                self.failures.append(f"{run.stdout}{run.stderr}{ended}")
        return self.failures

    # --- links -------------------------------------------------------------------------

    def check_links(self):
        """Relative links name files (and headings) that exist; the index reaches every header."""
        source_dir = self.config["source_dir"]
        here = os.path.dirname(os.path.join(source_dir, self.page))
        prose, lines = prose_lines(os.path.join(source_dir, self.page))
        linked_pages = []
        for number, line in zip(lines, prose):
            for target in re.findall(r"\]\(([^)\s]+)\)", line):
                if re.match(r"^[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                full = os.path.normpath(os.path.join(here, path)) if path else \
                    os.path.join(source_dir, self.page)
                if not os.path.exists(full):
                    self.failures.append(f"{self.page}:{number}: the link {target} names no file")
                    continue
                if anchor and full.endswith(".md") and anchor not in anchors(full):
                    self.failures.append(f"{self.page}:{number}: the link {target} names no "
                                         f"heading of {os.path.relpath(full, source_dir)}")
                if full.endswith(".md"):
                    linked_pages.append(full)
        if self.page == os.path.join("docs", "README.md"):
            self.check_header_coverage(linked_pages)

    def check_header_coverage(self, pages):
        """Every public header is named in the heading lines of a page the index links to."""
        include = os.path.join(self.config["source_dir"], "include")
        headers = ["corvane/python.hpp"]
        for sub in ("corvane/python", "corvane/python/stl"):
            headers += sorted(f"{sub}/{name}" for name in os.listdir(os.path.join(include, sub))
                              if name.endswith(".hpp"))
        covered = set()
        for page in pages:
            head = "\n".join(open(page, encoding="utf-8").read().split("\n")[:12])
            covered.update(re.findall(r"corvane/python[\w/]*\.hpp", head))
        for header in headers:
            if header not in covered:
                self.failures.append(f"{self.page}: no reference page linked from here covers "
                                     f"<{header}> (in its first lines)")

    def summary(self):
        counts = [(len(self.modules), "modules"), (len(self.programs), "programs"),
                  (len(self.failing), "compile errors"), (len(self.projects), "projects"),
                  (len(self.session), "session steps")]
        return ", ".join(f"{n} {what}" for n, what in counts if n) or "no snippets"


def prose_lines(path):
    """The lines of a page outside its fenced blocks, with their numbers."""
    prose, numbers = [], []
    fence = None
    for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        m = FENCE.match(line)
        if fence is None and m:
            fence = m.group(2)
        elif fence is not None and line.strip() == fence:
            fence = None
        elif fence is None:
            prose.append(line)
            numbers.append(number)
    return prose, numbers


def anchors(path):
    """The anchors of a page's headings, as the usual Markdown renderers make them."""
    seen = {}
    result = set()
    for line in prose_lines(path)[0]:
        m = re.match(r"^#+\s+(.*?)\s*$", line)
        if not m:
            continue
        slug = re.sub(r"[^\w\- ]", "", m.group(1).lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def normalised(text):
    lines = [line.rstrip() for line in text.strip("\n").split("\n")]
    return "\n".join(lines)


def compare(expected, actual):
    """None when the texts agree (`...` in the expected one matching anything), else a diff."""
    want, got = normalised(expected), normalised(actual)
    if want == got or ellipsis_match(want, got):
        return None
    return f"--- shown\n{want}\n--- got\n{got}"


def ellipsis_match(want, got):
    if "..." not in want:
        return False
    pattern = ".*?".join(re.escape(piece) for piece in want.split("..."))
    return re.fullmatch(pattern, got, re.DOTALL) is not None


# --- the Python session (run in the interpreter under test) --------------------------------

def pycon_examples(text, first_line):
    """(line, source, shown output) for each `>>>` statement of an interactive session."""
    lines = text.rstrip("\n").split("\n")
    examples = []
    i = 0
    while i < len(lines):
        if not lines[i].startswith(">>>"):
            raise Failure(f"line {first_line + i}: expected a '>>>' prompt: {lines[i]!r}")
        line = first_line + i
        source = [lines[i][4:]]
        i += 1
        while i < len(lines) and (lines[i].startswith("... ") or lines[i] == "..."):
            source.append(lines[i][4:])
            i += 1
        shown = []
        while i < len(lines) and not lines[i].startswith(">>>"):
            shown.append(lines[i])
            i += 1
        examples.append((line, "\n".join(source) + "\n", "\n".join(shown)))
    return examples


def shown_exception(error):
    return "".join(traceback.format_exception_only(type(error), error))


def run_source(source, page, line, mode, namespace):
    """Runs source as if it stood at `line` of the page; returns what it printed."""
    code = compile("\n" * (line - 1) + source, page, mode)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(code, namespace)
    return out.getvalue()


def run_pycon_example(page, line, source, shown, namespace):
    try:
        printed = run_source(source, page, line, "single", namespace)
    except Exception as error:  # noqa: BLE001: the session shows any exception
        if not shown.startswith("Traceback (most recent call last):"):
            return (f"{page}:{line}: raised, where the session shows no traceback:\n"
                    + "".join(traceback.format_exception(error)))
        # The last lines of a traceback: the exception (its message and notes), after the
        # indented lines of the stack.
        rest = shown.split("\n")[1:]
        while rest and (rest[0].startswith(" ") or rest[0] == "..."):
            rest.pop(0)
        difference = compare("\n".join(rest), shown_exception(error))
        if difference:
            return f"{page}:{line}: the exception differs:\n{difference}"
        return None
    difference = compare(shown, printed)
    if difference:
        return f"{page}:{line}: the output differs:\n{difference}"
    return None


def run_session(steps_file):
    data = json.load(open(steps_file, encoding="utf-8"))
    page = data["page"]
    namespace = {"__name__": "__main__"}
    ran = 0
    for step in data["steps"]:
        line = step["line"]
        try:
            if step["kind"] == "python":
                printed = run_source(step["text"], page, line, "exec", namespace)
                if "output" in step:
                    difference = compare(step["output"], printed)
                    if difference:
                        raise Failure(f"{page}:{step['output_line']}: the output of the block at "
                                      f"line {line} differs:\n{difference}")
                ran += 1
            elif step["kind"] == "pycon":
                for example_line, source, shown in pycon_examples(step["text"], line):
                    problem = run_pycon_example(page, example_line, source, shown, namespace)
                    if problem:
                        raise Failure(problem)
                    ran += 1
            else:
                value = str(eval(step["expression"], namespace))
                difference = compare(step["text"], value)
                if difference:
                    raise Failure(f"{page}:{line}: {step['expression']} differs:\n{difference}")
                ran += 1
        except Failure as e:
            print(e)
            return 1
        except Exception as error:  # noqa: BLE001: a failing block is reported, whatever it raised
            print(f"{page}:{line}: the {step['kind']} block failed:")
            print("".join(traceback.format_exception(error)), end="")
            return 1
    print(f"{page}: {ran} Python blocks and statements ran")
    return 0


# --- the layout of the C++ blocks -----------------------------------------------------------

def laid_out(text, statements, style):
    """The text as clang-format lays it out; statements as the body of a function."""
    def run(source):
        return subprocess.run(["clang-format", f"--style=file:{style}", "--assume-filename=x.cpp"],
                              input=source, capture_output=True, text=True, check=True).stdout
    if not statements:
        return run(text)
    # The comments keep clang-format from joining a one-line body onto the function's line.
    lines = run("void snippet_body() {\n// begin\n" + text + "// end\n}\n").split("\n")
    body = lines[lines.index("  // begin") + 1:lines.index("  // end")]
    return "".join((line[2:] if line.startswith("  ") else line) + "\n" for line in body)


def check_layout(pages, fix):
    style = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".clang-format")
    differing = []
    for page in pages:
        lines = open(page, encoding="utf-8").read().split("\n")
        for block in reversed([b for b in parse_page(page) if b.lang == "cpp"]):
            text = laid_out(block.text, "init" in block.args, style)
            if text == block.text:
                continue
            differing.append(f"{page}:{block.line}")
            start = block.line - 1
            lines[start:start + block.text.count("\n")] = text.rstrip("\n").split("\n")
        if fix:
            with open(page, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
    if differing and not fix:
        print(f"== format: {len(differing)} C++ blocks of the documentation differ from "
              f".clang-format (scripts/check-format --fix rewrites them):")
        for where_ in reversed(differing):
            print(f"  {where_}")
        return 1
    return 0


def main():
    if sys.argv[1:2] == ["--layout"]:
        fix = sys.argv[2:3] == ["--fix"]
        return check_layout(sys.argv[3:] if fix else sys.argv[2:], fix)
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--config")
    parser.add_argument("--work")
    parser.add_argument("--session")
    parser.add_argument("--no-links", action="store_true", help="leave the links unchecked")
    parser.add_argument("page", nargs="?")
    options = parser.parse_args()
    if options.session:
        return run_session(options.session)
    config = json.load(open(options.config, encoding="utf-8"))
    config.setdefault("jobs", len(os.sched_getaffinity(0)) or 2)  # the CPUs this process may use
    config["check_links"] = not options.no_links
    page = os.path.relpath(os.path.abspath(options.page), config["source_dir"])
    try:
        checked = Page(page, config, options.work)
        failures = checked.check()
    except Failure as e:
        failures = [str(e)]
    if failures:
        for failure in failures:
            print(failure.rstrip("\n"))
        print(f"{page}: {len(failures)} failing snippet(s)")
        return 1
    print(f"{page}: {checked.summary()}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
