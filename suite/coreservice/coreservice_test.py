#!/usr/bin/env python3
"""The core-service stand-in on its own: protocol, storage and stopping.

    coreservice_test.py PATH-OF-hs-coreservice
"""
import os
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None


def wait_for(predicate, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return False


class Service:
    def __init__(self, folder, idle_exit=60):
        self.db = os.path.join(folder, 'core.db')
        self.port_file = self.db + '.port'
        self.process = subprocess.Popen(
            [PROGRAM, '--db', self.db, '--port-file', self.port_file, '--idle-exit', str(idle_exit)])
        assert wait_for(lambda: os.path.exists(self.port_file)), 'no port file'
        self.port = int(open(self.port_file).read())

    def connect(self):
        conn = socket.create_connection(('127.0.0.1', self.port), timeout=10)
        return conn, conn.makefile('rwb')

    def request(self, *fields):
        conn, f = self.connect()
        try:
            return exchange(f, *fields)
        finally:
            conn.close()

    def stop(self):
        subprocess.run([PROGRAM, '--stop', '--port-file', self.port_file], check=True)
        self.process.wait(10)


def escape(field):
    return field.replace(b'\\', b'\\\\').replace(b'\t', b'\\t').replace(b'\n', b'\\n').replace(b'\r', b'\\r')


def exchange(f, *fields):
    f.write(b'\t'.join(escape(x if isinstance(x, bytes) else x.encode()) for x in fields) + b'\n')
    f.flush()
    return f.readline().rstrip(b'\n')


class CoreServiceTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.service = Service(self.folder.name)

    def tearDown(self):
        if self.service.process.poll() is None:
            self.service.stop()
        self.folder.cleanup()

    def test_client_requests_on_one_connection(self):
        s = self.service
        s.request('PUT', '9', 'Setting/ServerName', 'OLDSV:8080', '')
        conn, f = s.connect()
        self.assertEqual(exchange(f, 'HELLO'), b'OK\tHGC-STANDIN 1')
        self.assertEqual(exchange(f, 'QUERY', '9', '1', 'Setting/ServerName', '', ''),
                         b'OK\t1\tSetting/ServerName\tOLDSV:8080')
        self.assertEqual(exchange(f, 'QUERY', '9', '1', 'Other', '', ''), b'ERR\tnot found')
        self.assertEqual(exchange(f, 'MODIFY', '9', 'Setting/ServerName', '', '', '', 'a\tb\\c'), b'OK')
        self.assertEqual(exchange(f, 'MODIFY', '4', 'New', '', '', '', 'x'), b'OK')
        self.assertEqual(exchange(f, 'QUERY', 'x', '1', 'k', '', ''), b'ERR\tbad argument')
        self.assertEqual(exchange(f, 'NOPE'), b'ERR\tunknown request')
        self.assertEqual(exchange(f, 'BYE'), b'OK')
        self.assertEqual(f.readline(), b'')  # closed by the service
        conn.close()
        self.assertEqual(s.request('GET', '9', 'Setting/ServerName'), b'OK\ta\\tb\\\\c\t')
        self.assertEqual(s.request('GET', '4', 'New'), b'OK\tx\t')

    def test_flags_make_the_service_refuse(self):
        s = self.service
        s.request('PUT', '5', 'Locked', 'OLDSV', 'readonly')
        s.request('PUT', '5', 'Empty', 'OLDSV', 'x,norecord')
        self.assertEqual(s.request('MODIFY', '5', 'Locked', '', '', '', 'NEW'), b'ERR\tread-only')
        self.assertEqual(s.request('GET', '5', 'Locked'), b'OK\tOLDSV\treadonly')
        self.assertEqual(s.request('QUERY', '5', '1', 'Empty', '', ''), b'OK\t0')

    def test_database_is_readable_by_a_person(self):
        s = self.service
        sjis = 'サーバ\\共有'.encode('cp932')
        self.assertEqual(s.request('PUT', '22', 'Path', sjis, ''), b'OK')
        self.assertEqual(s.request('PUT', '22', 'Broken', b'\x83', ''), b'OK')  # a lone lead byte
        self.assertEqual(s.request('GET', '22', 'Path'), b'OK\t' + escape(sjis) + b'\t')
        self.assertEqual(s.request('GET', '22', 'Broken'), b'OK\t\x83\t')
        rows = dict(sqlite3.connect(s.db).execute('SELECT key_path, value FROM appinfo').fetchall())
        self.assertEqual(rows['Path'], 'サーバ\\共有')
        self.assertEqual(rows['Broken'], b'\x83')

    def test_stop_removes_the_port_file(self):
        s = self.service
        s.stop()
        self.assertEqual(s.process.returncode, 0)
        self.assertFalse(os.path.exists(s.port_file))

    def test_idle_service_stops_by_itself(self):
        with tempfile.TemporaryDirectory() as folder:
            idle = Service(folder, idle_exit=1)
            self.assertEqual(idle.process.wait(10), 0)
            self.assertFalse(os.path.exists(idle.port_file))


if __name__ == '__main__':
    PROGRAM = sys.argv.pop(1)
    unittest.main()
