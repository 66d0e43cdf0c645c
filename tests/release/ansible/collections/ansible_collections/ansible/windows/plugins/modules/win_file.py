#!/usr/bin/python
# -*- coding: utf-8 -*-
"""Stand-in of ansible.windows.win_file for the roll-out tests: makes or
removes a folder or file in the PC's Wine prefix (nothing in check mode)."""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import shutil

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wineprefix import unix_path


def main():
    module = AnsibleModule(argument_spec=dict(path=dict(type="str", required=True),
                                              state=dict(type="str", choices=["absent", "directory"], required=True)),
                           supports_check_mode=True)
    path = unix_path(module.params["path"])
    if module.params["state"] == "directory":
        changed = not os.path.isdir(path)
        if changed and not module.check_mode:
            os.makedirs(path)
    else:
        changed = os.path.lexists(path)
        if changed and not module.check_mode:
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
    module.exit_json(changed=changed, path=module.params["path"])


if __name__ == "__main__":
    main()
