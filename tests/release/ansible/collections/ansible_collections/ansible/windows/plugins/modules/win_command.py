#!/usr/bin/python
# -*- coding: utf-8 -*-
"""Stand-in of ansible.windows.win_command for the roll-out tests: runs the
program in the PC's Wine prefix. Like the real module it does not run in
check mode (a task must say check_mode: false)."""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wineprefix import run_program


def main():
    module = AnsibleModule(argument_spec=dict(argv=dict(type="list", elements="str", required=True),
                                              chdir=dict(type="str")),
                           supports_check_mode=False)
    rc, stdout, stderr = run_program(module.params["argv"], module.params["chdir"])
    module.exit_json(changed=True, rc=rc, stdout=stdout, stderr=stderr, stdout_lines=stdout.splitlines(),
                     stderr_lines=stderr.splitlines(), cmd=" ".join(module.params["argv"]))


if __name__ == "__main__":
    main()
