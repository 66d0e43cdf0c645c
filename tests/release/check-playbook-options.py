#!/usr/bin/python3
"""Checks that every task of a playbook gives its module only options that
the module has, as the installed collections document them (ansible-doc).

    check-playbook-options.py PLAYBOOK.yml

ansible-lint cannot load the PowerShell modules of ansible.windows and so
does not check their options; a misspelt or unsupported option would only
fail on the PCs.
"""
import json
import subprocess
import sys

import yaml

TASK_KEYWORDS = {
    "name", "when", "register", "vars", "changed_when", "failed_when", "ignore_errors", "tags",
    "loop", "loop_control", "notify", "become", "become_user", "delegate_to", "run_once",
    "until", "retries", "delay", "environment", "no_log", "check_mode", "args",
}
TASK_LISTS = ("tasks", "pre_tasks", "post_tasks", "handlers", "block", "rescue", "always")
# Modules whose options are the names of what they set.
FREE_FORM_MODULES = {"ansible.builtin.set_fact"}


def tasks_of(node):
    """Every task below a play or block, blocks themselves excluded."""
    for key in TASK_LISTS:
        for task in node.get(key, []) or []:
            if any(k in task for k in ("block", "rescue", "always")):
                yield from tasks_of(task)
            else:
                yield task


def module_of(task):
    modules = [k for k in task if k not in TASK_KEYWORDS]
    return modules[0] if len(modules) == 1 else None


def documented_options(modules):
    out = subprocess.run(["ansible-doc", "-j", *sorted(modules)], capture_output=True, text=True, check=True)
    docs = json.loads(out.stdout)
    return {name: set((docs.get(name, {}).get("doc") or {}).get("options") or {}) for name in modules}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        plays = yaml.safe_load(f)
    tasks = [t for play in plays for t in tasks_of(play)]
    failures = []
    modules = {}
    for task in tasks:
        module = module_of(task)
        if module is None:
            failures.append(f"task {task.get('name')!r}: cannot tell its module")
        else:
            modules.setdefault(module, []).append(task)
    options = documented_options(modules)
    for module, module_tasks in sorted(modules.items()):
        if module in FREE_FORM_MODULES:
            continue
        if not options[module]:
            failures.append(f"{module}: not installed or has no documented options")
            continue
        for task in module_tasks:
            given = task[module] if isinstance(task[module], dict) else {}
            for option in sorted(set(given) - options[module]):
                failures.append(f"task {task.get('name')!r}: {module} has no option {option!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(tasks)} tasks, {len(modules)} modules checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
