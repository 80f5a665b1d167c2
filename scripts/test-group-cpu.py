#!/usr/bin/env python3
"""The processor time of each ctest group: user and system seconds, wall seconds, context switches.

Runs every test group of a build folder (or those of the programs named) the way ctest runs it (its
command, working directory and environment, from `ctest --show-only=json-v1`) under /usr/bin/time, a
few at a time, and writes one line per group as it ends:

    NAME USER SYSTEM WALL VOLUNTARY-SWITCHES INVOLUNTARY-SWITCHES EXIT

The times include the processes a group starts and waits for (the app, the sandbox, their commands).
A group that ctest expects to fail (the layering checks' "refused" cases) exits 1 here. Then:

    awk '{print $2 + $3, $2, $3, $1}' OUT | sort -rn | head -20     # the costliest groups

Usage: scripts/test-group-cpu.py BUILD_DIR OUT [JOBS] [PROGRAM...]
"""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile


def groups(build, programs):
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True)
    for test in json.loads(listing.stdout)["tests"]:
        if programs and os.path.basename(test["command"][0]) not in programs:
            continue
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        env = dict(os.environ)
        for pair in props.get("ENVIRONMENT", []):
            key, _, value = pair.partition("=")
            env[key] = value
        yield test["name"], test["command"], props.get("WORKING_DIRECTORY", build), env, float(props.get("TIMEOUT", 600))


def run(group):
    name, command, cwd, env, timeout = group
    with tempfile.NamedTemporaryFile("r", suffix=".time") as times:
        try:
            done = subprocess.run(["/usr/bin/time", "-o", times.name, "-f", "%U %S %e %w %c"] + command, cwd=cwd, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)
            status = str(done.returncode)
        except subprocess.TimeoutExpired:
            status = "timeout"
        lines = times.read().strip().splitlines()
    return "%s %s %s" % (name, lines[-1] if lines else "0 0 0 0 0", status)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, out = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    programs = set(sys.argv[4:])
    with open(out, "w") as f, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for line in pool.map(run, list(groups(build, programs))):
            f.write(line + "\n")
            f.flush()


if __name__ == "__main__":
    main()
