#!/usr/bin/python
# -*- coding: utf-8 -*-
"""Stand-in of ansible.windows.win_reboot for the roll-out tests: notes the
restart in restarts.txt beside the PC's Wine prefix instead of making it."""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ansible.windows.plugins.module_utils.wineprefix import restarts_file


def main():
    module = AnsibleModule(argument_spec=dict(reboot_timeout=dict(type="int", default=600)),
                           supports_check_mode=True)
    if not module.check_mode:
        with open(restarts_file(), "a") as f:
            f.write("restart\n")
    module.exit_json(changed=True, rebooted=not module.check_mode, elapsed=0)


if __name__ == "__main__":
    main()
