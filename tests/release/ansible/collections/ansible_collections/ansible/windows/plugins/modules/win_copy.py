#!/usr/bin/python
# -*- coding: utf-8 -*-
"""Stand-in of ansible.windows.win_copy for the roll-out tests: copies a file
of the control machine into the PC's Wine prefix (nothing in check mode)."""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import filecmp
import os
import shutil

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wineprefix import unix_path


def main():
    module = AnsibleModule(argument_spec=dict(src=dict(type="path", required=True), dest=dict(type="str", required=True)),
                           supports_check_mode=True)
    src, dest = module.params["src"], unix_path(module.params["dest"])
    if not os.path.isfile(src):
        module.fail_json(msg="Cannot copy src file: '%s' as it does not exist" % src)
    changed = not (os.path.isfile(dest) and filecmp.cmp(src, dest, shallow=False))
    if changed and not module.check_mode:
        if os.path.lexists(dest):
            os.remove(dest)  # a file of a cloned prefix may be a hard link
        shutil.copyfile(src, dest)
    module.exit_json(changed=changed, dest=module.params["dest"])


if __name__ == "__main__":
    main()
