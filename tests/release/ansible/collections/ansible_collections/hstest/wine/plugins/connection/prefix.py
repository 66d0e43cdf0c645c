# -*- coding: utf-8 -*-
"""A classroom PC of the roll-out tests: a Wine prefix on this machine.

Commands run here as the local connection runs them, with WINEPREFIX set to
the PC's prefix, so that the stand-ins of the Windows modules act on that PC.
Windows modules are preferred as over WinRM (so that fetch asks win_stat),
and files are fetched from the PC's drive C: inside the prefix.
"""
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: prefix
short_description: A Windows PC that is a Wine prefix on the control machine
description:
  - Runs commands locally with WINEPREFIX set to the PC's prefix.
extends_documentation_fragment:
  - connection_pipelining
options:
  wine_prefix:
    description: The Wine prefix that is the PC.
    required: true
    vars:
      - name: hs_wine_prefix
"""

import shlex

from ansible.plugins.connection.local import Connection as LocalConnection
from ansible_collections.ansible.windows.plugins.module_utils.wineprefix import unix_path


class Connection(LocalConnection):
    transport = "hstest.wine.prefix"
    # Windows modules first, as a Windows connection has them.
    module_implementation_preferences = (".ps1", ".py", "")

    def exec_command(self, cmd, in_data=None, sudoable=True):
        prefix = shlex.quote(self.get_option("wine_prefix"))
        return super(Connection, self).exec_command("WINEPREFIX=%s %s" % (prefix, cmd), in_data, sudoable)

    def fetch_file(self, in_path, out_path):
        if len(in_path) > 1 and in_path[1] == ":":
            in_path = unix_path(in_path, self.get_option("wine_prefix"))
        return super(Connection, self).fetch_file(in_path, out_path)
