#!/usr/bin/env python3
"""The monitor's page in a real browser: headless Chromium, driven through
chromedriver's WebDriver HTTP interface, loads the page from the real
monitor on the simulated UPS, reads the readings from the DOM, sees a
utility failure arrive without a reload, and takes screenshots. A second
monitor follows a fake NUT server whose UPS names itself with markup: the
browser must show that text and run none of it.

usage: webpage_browser.py BUILD [--shots DIR]
Exit status 77 when Chromium or chromedriver is not installed.
"""
import argparse
import base64
import datetime
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

BOUND = 20.0  # generous wait for anything to start or appear
CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")

HOSTILE = {
    "ups.model": '<script>window.__ran=1</script>',
    "ups.mfr": '"><img src=x onerror="window.__ran=2">',
    "ups.firmware": "</dd><svg onload=window.__ran=3>",
}

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(cond, bound=BOUND, every=0.05):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        value = cond()
        if value:
            return value
        time.sleep(every)
    return cond()


def http_get(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as r:
            return r.status, dict(r.headers), r.read()
    except (urllib.error.URLError, ConnectionError, socket.timeout):
        return None, {}, b""


class Processes:
    """Every process the test starts, each in its own group, ended at exit."""

    def __init__(self):
        self.procs = []

    def start(self, args, **kw):
        p = subprocess.Popen(args, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def stop_all(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in reversed(self.procs):
            try:
                p.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()


def seed_month(folder, template, now):
    """Today's readings, one a minute, with a ten-minute outage two hours ago."""
    data = os.path.join(folder, "data")
    os.makedirs(data, exist_ok=True)
    path = os.path.join(data, "ups%04d%02d.mdb" % (now.year, now.month))
    shutil.copy(template, path)
    midnight = now.replace(hour=0, minute=0, second=0, microsecond=0)
    fail_from = now - datetime.timedelta(hours=2)
    fail_to = fail_from + datetime.timedelta(minutes=10)
    db = sqlite3.connect(path)
    t = midnight
    while t < now - datetime.timedelta(minutes=1):
        out = fail_from <= t < fail_to
        load = 30 + 8 * ((t.hour * 60 + t.minute) % 97) / 97
        db.execute("INSERT INTO DataRecord VALUES (?,?,?,?,?,?,?,?)",
                   (t.strftime("%Y-%m-%d"), t.strftime("%H:%M:%S"), 0.0 if out else 229 + (t.minute % 7) * 0.5,
                    230.0, 50.0, load, 2.2 if out else 2.27, 35.0))
        t += datetime.timedelta(minutes=1)
    for at, text in ((midnight, "UPS Monitor Running!"), (fail_from, "Attention! Utility Power Failure!"),
                     (fail_to, "Utility Power Normal!")):
        if at < now:
            db.execute("INSERT INTO EventRecord VALUES (?,?,?,?)",
                       (at.strftime("%Y-%m-%d"), at.strftime("%H:%M:%S"), text, at.month))
    db.commit()
    db.close()


def write_ini(folder, lines):
    with open(os.path.join(folder, "Power.INI"), "w") as f:
        f.write("\n".join(lines) + "\n")


class FakeNut:
    """A NUT server of one UPS whose texts are hostile."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.stop = False
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while not self.stop:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.talk, args=(conn,), daemon=True).start()

    @staticmethod
    def quote(v):
        return '"' + v.replace("\\", "\\\\").replace('"', '\\"') + '"'

    def talk(self, conn):
        buf = b""
        with conn:
            while True:
                try:
                    chunk = conn.recv(4096)
                except OSError:
                    return
                if not chunk:
                    return
                buf += chunk
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    words = line.decode().split()
                    if words[:2] == ["LIST", "VAR"]:
                        vars_ = dict(HOSTILE)
                        vars_.update({"ups.status": "OL", "input.voltage": "231.0", "output.voltage": "230.0",
                                      "ups.load": "20", "battery.charge": "100", "input.frequency": "50.0"})
                        out = "BEGIN LIST VAR ups\n"
                        for k, v in vars_.items():
                            out += "VAR ups %s %s\n" % (k, self.quote(v))
                        out += "END LIST VAR ups\n"
                        conn.sendall(out.encode())
                    elif words[:1] == ["LOGOUT"]:
                        conn.sendall(b"OK Goodbye\n")
                        return
                    else:
                        conn.sendall(b"ERR UNKNOWN-COMMAND\n")

    def close(self):
        self.stop = True
        self.sock.close()


class Browser:
    def __init__(self, procs, tmp, scripts=True):
        self.port = free_port()
        self.log = open(os.path.join(tmp, "chromedriver-%d.log" % self.port), "w")
        procs.start([DRIVER, "--port=%d" % self.port], stdout=self.log, stderr=subprocess.STDOUT)
        self.base = "http://127.0.0.1:%d" % self.port
        if not wait_for(lambda: http_get(self.base + "/status")[0] == 200):
            raise RuntimeError("chromedriver did not start")
        args = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-dev-shm-usage", "--user-data-dir=" + os.path.join(tmp, "chromium-profile-%d" % self.port),
                "--window-size=1200,900", "--lang=en-US"]
        options = {"binary": CHROMIUM, "args": args}
        if not scripts:
            options["prefs"] = {"profile.managed_default_content_settings.javascript": 2}
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": options}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read() or b"{}").get("value")

    def s(self, method, path, body=None):
        return self.call(method, "/session/%s%s" % (self.session, path), body)

    def go(self, url):
        self.s("POST", "/url", {"url": url})

    def js(self, script, *args):
        return self.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def text(self, element_id):
        return self.js("var e = document.getElementById(arguments[0]); return e ? e.textContent : null;",
                       element_id)

    def cdp(self, cmd, params):
        return self.s("POST", "/goog/cdp/execute", {"cmd": cmd, "params": params})

    def screenshot(self, path, width, mobile=False):
        """The whole page at `width` CSS pixels."""
        self.cdp("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": 800, "deviceScaleFactor": 1, "mobile": mobile})
        time.sleep(0.3)
        height = self.js("return Math.ceil(document.documentElement.scrollHeight);")
        self.cdp("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        time.sleep(0.5)
        shot = self.cdp("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

    def close(self):
        try:
            self.s("DELETE", "")
        except Exception:  # the browser may be gone already; the group is ended anyway
            pass


def start_monitor(procs, build, folder, tmp, name):
    runtime = os.path.join(tmp, name + "-runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    log = open(os.path.join(tmp, name + ".log"), "w")
    return procs.start([os.path.join(build, "app", "upsmonitor"), "--folder", folder], env=env, stdout=log,
                       stderr=subprocess.STDOUT)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--shots", default=os.environ.get("UPS_SCREENSHOT_DIR"))
    opts = ap.parse_args()
    if not CHROMIUM or not DRIVER:
        print("SKIPPED: chromium and chromium-driver are not installed")
        return 77
    build = os.path.abspath(opts.build)
    tmp = tempfile.mkdtemp(prefix="webpage-browser-")
    procs = Processes()
    nut = None
    browser = None
    try:
        # The monitor on the simulator, with a day of readings behind it.
        folder = os.path.join(tmp, "desk")
        os.makedirs(folder)
        link = os.path.join(tmp, "ttyUPS")
        sim = procs.start([os.path.join(build, "tools", "upssim", "upssim"), "--model", "ON LINE", "--link", link],
                          stdin=subprocess.PIPE, stdout=open(os.path.join(tmp, "upssim.log"), "w"),
                          stderr=subprocess.STDOUT)
        if not wait_for(lambda: os.path.islink(link)):
            raise RuntimeError("the simulator did not start")
        seed_month(folder, os.path.join(build, "app", "data", "ups.mdb"), datetime.datetime.now())
        port = free_port()
        write_ini(folder, ["[Config]", "UPS Model=ON LINE", "Communications Port=COM1", "Language=English",
                           "AC Fail=5", "Low Battery=2", "Record UPS Data=1 Minutes", "[Ports]", "COM1=" + link,
                           "[Metrics]", "Enabled=1", "Listen=127.0.0.1:%d" % port])
        start_monitor(procs, build, folder, tmp, "desk")
        page = "http://127.0.0.1:%d/" % port
        check(wait_for(lambda: b'id="r0" class="value">230<' in http_get(page)[2]), "the monitor serves its page")

        browser = Browser(procs, tmp)
        browser.go(page + "?lang=en")
        check(wait_for(lambda: browser.text("live") == "live"), "the page's stream opens")
        readings = [browser.text("r%d" % i) for i in range(6)]
        print("     readings from the DOM:", readings)
        check(readings[0] == "230" and readings[1] == "230" and readings[4] == "50", "the readings are the UPS's")
        check(browser.text("state") == "Utility Power Normal!", "the state line says the utility is normal")
        check(browser.text("link") == "connected", "the link is shown up")
        check("UPS Monitor Running!" in (browser.text("events") or ""), "the month's events are listed")
        check(browser.js("var i = document.getElementById('chart'); return i.complete && i.naturalWidth > 0;"),
              "the chart is drawn")
        check(browser.js("return document.querySelectorAll('script').length;") == 1, "one script, the page's own")
        if opts.shots:
            browser.screenshot(os.path.join(opts.shots, "webpage-en.png"), 1100)

        # A utility failure reaches the open page without a reload.
        # The page notes the moment the failure shows (both clocks are this
        # machine's), so the driver's own round trips are not counted.
        browser.js("""window.__sameDocument = true; window.__failShown = 0;
            var list = document.getElementById('events');
            new MutationObserver(function () {
                if (!window.__failShown && list.firstChild &&
                    list.firstChild.textContent.indexOf('Utility Power Failure') >= 0)
                    window.__failShown = Date.now();
            }).observe(list, {childList: true, subtree: true, characterData: true});""")
        t0 = time.time() * 1000
        sim.stdin.write(b"utility fail\n")
        sim.stdin.flush()
        shown = wait_for(lambda: browser.js("return window.__failShown;"), bound=BOUND, every=0.1)
        took = (shown - t0) / 1000 if shown else float("inf")
        # The time is a figure to read (about 1 s on a quiet machine), not a
        # pass mark: a loaded machine may take longer.
        print("     utility failure on the page after %.2f s" % took)
        check(shown, "the failure appears without a reload")
        check(wait_for(lambda: "Shutdown after" in (browser.text("state") or "")), "the state line counts down")
        check(browser.js("return window.__sameDocument === true;"), "without a reload")
        check(browser.text("r0") == "0", "the input voltage falls to 0")
        cd1 = browser.text("cd")
        check(wait_for(lambda: browser.text("cd") not in (cd1, "none"), bound=3), "the countdown runs")
        sim.stdin.write(b"utility ok\n")
        sim.stdin.flush()
        check(wait_for(lambda: browser.text("state") == "Utility Power Normal!"), "and the utility comes back")

        # Chinese, and a phone's width: one column.
        browser.go(page + "?lang=zh")
        check(wait_for(lambda: browser.text("live") == "实时"), "the Chinese page's stream opens")
        check(browser.text("state") == "市电正常！" or "市电" in (browser.text("state") or ""), "Chinese state line")
        if opts.shots:
            browser.screenshot(os.path.join(opts.shots, "webpage-zh.png"), 1100)
        browser.go(page + "?lang=en")
        browser.cdp("Emulation.setDeviceMetricsOverride",
                    {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
        wait_for(lambda: browser.text("live") == "live")
        columns = browser.js("return getComputedStyle(document.querySelector('main')).gridTemplateColumns;")
        check(len(columns.split()) == 1, "one column at 390 px (%s)" % columns)
        check(browser.js("return document.documentElement.scrollWidth <= 390;"), "nothing wider than the phone")
        if opts.shots:
            browser.screenshot(os.path.join(opts.shots, "webpage-phone.png"), 390, mobile=True)
        browser.cdp("Emulation.clearDeviceMetricsOverride", {})

        # Without scripts the page still shows everything and reloads itself.
        noscript = Browser(procs, tmp, scripts=False)
        try:
            noscript.go(page)
            check(noscript.text("live") == "reconnecting\u2026", "with scripts off no script ran")
            noscript.js("window.__loaded = true;")
            sim.stdin.write(b"set in 221\n")
            sim.stdin.flush()
            check(wait_for(lambda: noscript.text("r0") == "221" and not noscript.js("return window.__loaded;"),
                           bound=BOUND), "and the page reloads itself with the new reading")
        finally:
            noscript.close()
        sim.stdin.write(b"set in 230\n")
        sim.stdin.flush()
        status, headers, body = http_get(page)
        check('http-equiv="refresh"' in body.decode() and "<noscript>" in body.decode(), "it refreshes without scripts")
        policy = headers.get("Content-Security-Policy", "")
        check(policy.startswith("default-src 'none'; script-src 'sha256-") and "unsafe" not in policy,
              "a strict policy is sent")
        total = sum(len(http_get(page + part)[2]) for part in ("", "chart.svg"))
        check(total < 100 * 1024, "the page with its chart is %d bytes" % total)

        # A followed NUT server that names its UPS with markup.
        nut = FakeNut()
        nut_folder = os.path.join(tmp, "follower")
        os.makedirs(nut_folder)
        nut_port = free_port()
        write_ini(nut_folder, ["[Config]", "UPS Model=ON LINE", "Communications Port=NUT", "Language=English",
                               "[Remote]", "Server=127.0.0.1:%d" % nut.port, "Ups=ups", "[Metrics]", "Enabled=1",
                               "Listen=127.0.0.1:%d" % nut_port])
        start_monitor(procs, build, nut_folder, tmp, "follower")
        hostile_page = "http://127.0.0.1:%d/" % nut_port
        check(wait_for(lambda: b'id="r0" class="value">231<' in http_get(hostile_page)[2]),
              "the follower serves the fake server's readings")
        browser.js("window.__ran = 0;")
        browser.go(hostile_page)
        wait_for(lambda: browser.text("live") == "live")
        for element, variable in (("model", "ups.model"), ("mfr", "ups.mfr"), ("rev", "ups.firmware")):
            check(browser.text(element) == HOSTILE[variable], "the %s is shown as the text it is" % variable)
        check(not browser.js("return window.__ran;"), "none of it ran")
        check(browser.js("return document.querySelectorAll('img').length;") == 1, "no element was injected")
        check(browser.js("return document.querySelectorAll('script').length;") == 1, "no script was injected")

        # A UPS on the cable that names itself with markup.
        sim2_link = os.path.join(tmp, "ttyUPS2")
        sim2 = procs.start([os.path.join(build, "tools", "upssim", "upssim"), "--model", "ON LINE", "--link",
                            sim2_link], stdin=subprocess.PIPE, stdout=open(os.path.join(tmp, "upssim2.log"), "w"),
                           stderr=subprocess.STDOUT)
        sim2.stdin.write(("identity %s,%s,x\n" % (HOSTILE["ups.model"], HOSTILE["ups.mfr"])).encode())
        sim2.stdin.flush()
        if not wait_for(lambda: os.path.islink(sim2_link)):
            raise RuntimeError("the second simulator did not start")
        cable_folder = os.path.join(tmp, "cable")
        os.makedirs(cable_folder)
        cable_port = free_port()
        write_ini(cable_folder, ["[Config]", "UPS Model=ON LINE", "Communications Port=COM1", "Language=English",
                                 "[Ports]", "COM1=" + sim2_link, "[Metrics]", "Enabled=1",
                                 "Listen=127.0.0.1:%d" % cable_port])
        start_monitor(procs, build, cable_folder, tmp, "cable")
        cable_page = "http://127.0.0.1:%d/" % cable_port
        check(wait_for(lambda: b"&lt;script&gt;window.__ran=1" in http_get(cable_page)[2]),
              "the simulator's identity reaches the page escaped")
        browser.go(cable_page)
        wait_for(lambda: browser.text("live") == "live")
        wanted = "%s %s" % (HOSTILE["ups.model"], HOSTILE["ups.mfr"])
        check(browser.text("model") == wanted, "the UPS's identity is shown as the text it is")
        check(not browser.js("return window.__ran;"), "none of it ran")
        check(browser.js("return document.querySelectorAll('img').length;") == 1, "no element was injected")
    finally:
        if browser:
            browser.close()
        if nut:
            nut.close()
        procs.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
