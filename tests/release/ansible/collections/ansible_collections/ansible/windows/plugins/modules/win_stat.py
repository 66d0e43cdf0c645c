#!/usr/bin/python
# -*- coding: utf-8 -*-
"""Stand-in of ansible.windows.win_stat for the roll-out tests (fetch asks it
whether a file of the PC is there, and for its checksum)."""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import hashlib
import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wineprefix import unix_path


def main():
    module = AnsibleModule(argument_spec=dict(path=dict(type="str", required=True), follow=dict(type="bool"),
                                              get_checksum=dict(type="bool", default=True),
                                              checksum_algorithm=dict(type="str", default="sha1")),
                           supports_check_mode=True)
    path = unix_path(module.params["path"])
    stat = {"exists": os.path.exists(path), "isdir": os.path.isdir(path)}
    if stat["exists"] and not stat["isdir"] and module.params["get_checksum"]:
        with open(path, "rb") as f:
            stat["checksum"] = hashlib.new(module.params["checksum_algorithm"], f.read()).hexdigest()
    module.exit_json(changed=False, stat=stat)


if __name__ == "__main__":
    main()
