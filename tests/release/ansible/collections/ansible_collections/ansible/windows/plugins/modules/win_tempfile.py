#!/usr/bin/python
# -*- coding: utf-8 -*-
"""Stand-in of ansible.windows.win_tempfile for the roll-out tests: a new
folder below C:\\windows\\temp of the PC's Wine prefix."""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wineprefix import unix_path

TEMP = "C:\\windows\\temp"


def main():
    module = AnsibleModule(argument_spec=dict(state=dict(type="str", choices=["directory"], required=True),
                                              prefix=dict(type="str", default="ansible.")),
                           supports_check_mode=True)
    made = tempfile.mkdtemp(prefix=module.params["prefix"], dir=unix_path(TEMP))
    module.exit_json(changed=True, state="directory", path=TEMP + "\\" + os.path.basename(made))


if __name__ == "__main__":
    main()
