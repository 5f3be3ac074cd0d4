"""The README stays true where a test can tell: the files and folders it names
exist, the programs its commands run are here, each option it gives a program
is in that program's --help, the olt-sim controls it names are olt-sim's, and
its first session names every variable scripts/run reads."""
import os
import re
import shutil
import subprocess

from conftest import BIN, OLT_SIM, QELOLT, SRC, check_all

README = open(os.path.join(SRC, "README.md"), encoding="utf-8").read()
FOLDERS = ("app", "osal", "system", "chip", "olt", "onu", "cli", "switch", "snmp", "platform",
           "sim", "tests", "bench", "scripts", "tools", "mibs")
# A path of the tree, as the README writes them: <...> and * stand for many.
PATH = re.compile(r"(?<![\w/.$-])((?:%s)/[\w./<>*-]*)" % "|".join(FOLDERS))
SPANS = re.findall(r"`([^`\n]+)`", README)
BLOCKS = re.findall(r"^```\n(.*?)^```", README, re.S | re.M)


def helps():
    """{program: its --help}: qelolt, olt-sim, mkmif."""
    out = {}
    for prog in (QELOLT, OLT_SIM, os.path.join(BIN, "mkmif")):
        r = subprocess.run([prog, "--help"], capture_output=True, text=True, timeout=30)
        out[os.path.basename(prog)] = r.stdout + r.stderr
    return out


def test_named_paths_exist():
    named = {m.rstrip(".,;:)") for m in PATH.findall(README)}
    assert "sim/" in named and "scripts/run" in named, named  # the pattern finds them
    missing = []
    for path in sorted(named):
        if "<" in path or "*" in path:
            path = path[:min(i for i in (path.find("<"), path.find("*")) if i >= 0)]
        if not os.path.exists(os.path.join(SRC, path)):
            missing.append(path)
    assert missing == []


def test_commands_run_here():
    lines = [l.split("#")[0].strip() for b in BLOCKS for l in b.splitlines()]
    programs = {l.split()[0] for l in lines if l and not l.startswith("epon")}
    programs |= {s.split()[0] for s in SPANS if s.startswith(("scripts/", "build/release/"))}
    assert {"scripts/run", "telnet", "snmpget"} <= programs, programs

    def runs(prog):
        if prog.startswith("scripts/"):
            assert os.access(os.path.join(SRC, prog), os.X_OK), "not an executable of the tree"
        elif prog.startswith("build/release/"):  # a target of the build
            assert os.access(os.path.join(BIN, prog.split("/")[-1]), os.X_OK), "not built"
        else:
            assert shutil.which(prog), "not installed"
    check_all(sorted(programs), runs)


def test_options_are_in_the_programs_help():
    text = helps()
    options = set(re.findall(r"(?<![\w-])(--[a-z][\w-]*)", README)) - {"--help"}
    assert {"--chip-link", "--onu-events", "--onu-backoff"} <= options, options

    def helped(opt):
        assert any(re.search(re.escape(opt) + r"\b", h) for h in text.values()), "in no program's --help"
    check_all(sorted(options), helped)
    # olt-sim's controls: "onu WORD ..." names one of its onu commands.
    onu_help = next(l for l in text["olt-sim"].splitlines() if l.startswith("  onu "))
    words = {s.split()[1] for s in SPANS if re.match(r"onu [a-z]+", s)}
    assert {"var", "frames", "backoff", "ports"} <= words, words

    def controlled(w):
        assert re.search(r"[:;] %s\b" % w, onu_help), "not an onu command of olt-sim"
    check_all(sorted(words), controlled)
    assert "ctl [--control PATH] WORD..." in text["olt-sim"]


def test_first_session_names_every_variable_scripts_run_reads():
    scripts = ["run", "build", "deps", "ccache-env"]  # scripts/run and what it runs
    read = set()
    for name in scripts:
        read |= set(re.findall(r"\$\{?(QEL_[A-Z_]+)", open(os.path.join(SRC, "scripts", name)).read()))
    assert "QEL_JOBS" in read and "QEL_ROOT" in read, read
    first = README.split("## A first session", 1)[1].split("\n## ", 1)[0]
    assert sorted(v for v in read if f"`{v}`" not in first) == []
