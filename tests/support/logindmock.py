#!/usr/bin/python3
"""A private system bus holding a fake systemd-logind, so that a test of the
power-off never reaches the real one.

Prints the bus address on its first line, then "ready". Every call to the
fake is written to --log. With --refuse, PowerOff and Hibernate answer
AccessDenied; with --on-call CMD, CMD runs (by /bin/sh) inside the call
before it answers, so a test can see what was true at that moment. Ends
when its standard input closes."""
import argparse
import json
import os
import subprocess
import sys
import time

import dbus

ap = argparse.ArgumentParser()
ap.add_argument("--log", required=True)
ap.add_argument("--refuse", action="store_true")
ap.add_argument("--on-call", default="")
ap.add_argument("--can-poweroff", default="yes")
ap.add_argument("--can-hibernate", default="yes")
args = ap.parse_args()

bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                       stdout=subprocess.PIPE, text=True)
address = bus.stdout.readline().strip()
env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
params = {"CanPowerOff": args.can_poweroff, "CanHibernate": args.can_hibernate}
mock = subprocess.Popen([sys.executable, "-m", "dbusmock", "--system", "-t", "logind", "-l", args.log,
                         "-p", json.dumps(params)], env=env, stdout=subprocess.DEVNULL)

conn = dbus.bus.BusConnection(address)
deadline = time.monotonic() + 30
while not conn.name_has_owner("org.freedesktop.login1"):
    if time.monotonic() > deadline or mock.poll() is not None:
        sys.exit("logindmock: the fake logind did not come up")
    time.sleep(0.05)

code = ""
if args.on_call:
    code += "import subprocess; subprocess.run(%r, shell=True)\n" % args.on_call
if args.refuse:
    code += ("raise dbus.exceptions.DBusException('refused by the test', "
             "name='org.freedesktop.DBus.Error.AccessDenied')\n")
if code:
    logind = conn.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
    for method in ("PowerOff", "Hibernate"):
        logind.AddMethod("org.freedesktop.login1.Manager", method, "b", "", code,
                         dbus_interface="org.freedesktop.DBus.Mock")

print(address, flush=True)
print("ready", flush=True)
sys.stdin.read()
mock.terminate()
mock.wait()
bus.terminate()
bus.wait()
