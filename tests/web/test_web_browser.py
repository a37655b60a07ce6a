"""The lab page in a real browser: headless Chromium driven over WebDriver against the real
drenavo-web, a throwaway PostgreSQL and mosquitto, and stations on drenavo-loadsim.

    python3 test_web_browser.py BINDIR [SCREENSHOTDIR]
"""

import csv
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request
import uuid

sys.path.insert(0, os.path.dirname(__file__))
import labrig  # noqa: E402
from labrig import wait_for  # noqa: E402

BINDIR = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None

try:
    from selenium import webdriver
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import NoAlertPresentException
except ImportError:
    webdriver = None

ODD = '<img src=x onerror=alert(1)>"q\'&amp;'  # a topic level may carry markup and quotes
BIG_RUN = uuid.UUID("5e1f0000-0000-4000-8000-000000000001")


def browser(download_dir):
    o = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1280,1000",
              "--disable-gpu"):
        o.add_argument(a)
    o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    o.add_experimental_option("prefs", {"download.default_directory": download_dir,
                                        "download.prompt_for_download": False})
    return webdriver.Chrome(options=o)


class WebPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if webdriver is None or not shutil.which("chromedriver") or labrig.PG_BIN is None:
            raise unittest.SkipTest("chromium-driver, python3-selenium or PostgreSQL missing")
        cls.rig = rig = labrig.Rig(BINDIR)
        rig.init_store(["st-trip", "st-kill", "st-run"])
        # One trips at its minimum voltage soon, one is killed, one runs on.
        rig.add_station("st-trip", ["--current-ma", "3000", "--capacity-mah", "500", "--time-scale", "60"],
                        ["--interval", "100", "--min-voltage", "11.6", "--protect-ms", "300"],
                        {"cell": "C-1", "cycle": "1"})
        rig.add_station("st-kill", ["--current-ma", "1000", "--capacity-mah", "100000"],
                        ["--interval", "200"], {"cell": "C-2"})
        rig.add_station("st-run", ["--current-ma", "1500", "--capacity-mah", "100000"],
                        ["--interval", "100"], {"cell": "C-3", "note": '<i>"q\'</i>'})
        cls.web = rig.start_web()
        cls.downloads = tempfile.mkdtemp(prefix="drenavo-web-dl-")
        cls.driver = browser(cls.downloads)
        cls.driver.set_script_timeout(30)

    def tearDown(self):
        # What the page said, for a test that failed.
        for entry in self.driver.get_log("browser"):
            if entry["level"] == "SEVERE" and "favicon" not in entry["message"]:
                print("browser:", entry["message"], file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "driver", None):
            cls.driver.quit()
        if getattr(cls, "rig", None):
            cls.rig.close()
        shutil.rmtree(getattr(cls, "downloads", ""), ignore_errors=True)

    # --- helpers ---

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.driver.save_screenshot(os.path.join(SHOTS, name + ".png"))

    def login(self, user, password):
        d = self.driver
        d.get(self.web.url + "#/lab")
        d.refresh()
        wait_for(lambda: d.find_elements(By.ID, "login-form") or d.find_elements(By.ID, "logout"), 10)
        if d.find_elements(By.ID, "logout"):
            d.find_element(By.ID, "logout").click()
        wait_for(lambda: d.find_elements(By.ID, "login-form"), 10)
        for field, value in (("login-user", user), ("login-password", password)):
            d.find_element(By.ID, field).clear()
            d.find_element(By.ID, field).send_keys(value)
        d.find_element(By.ID, "login-submit").click()

    def as_user(self, user, password):
        """Logged in as `user`, logging in only when the page is not already."""
        d = self.driver
        if self.js("return (window.location.href.startsWith(arguments[0]) && document.querySelector('#who span')) ? document.querySelector('#who span').textContent : ''", self.web.url).split(" ")[0] != user:
            self.login(user, password)
            wait_for(lambda: d.find_elements(By.ID, "logout"), 15)

    def tile(self, station):
        return self.js("return window.drenavo.tiles[arguments[0]] || null", station)

    def tile_attr(self, station, attr):
        return self.js("const t=[...document.querySelectorAll('.tile')].find(e=>e.dataset.station===arguments[0]);"
                       "return t ? t.getAttribute(arguments[1]) : null", station, attr)

    def banner(self):
        return self.js("const b=document.getElementById('banner'); return b.hidden ? '' : b.textContent")

    # --- tests, in order: each leaves the lab as the next expects it ---

    def test_1_login_is_required_and_checked(self):
        status, _, body = self.web.request("/api/runs")
        self.assertEqual(status, 401)
        status, _, _ = self.web.request("/api/export?station=st-run&id=" + str(BIG_RUN) + "&format=csv")
        self.assertEqual(status, 401)
        # A login sent by a page of another site is refused before it is tried.
        status, _, _ = self.web.request("/api/login", {"user": "reader1", "password": "reader-pw"},
                                        headers={"Origin": "http://evil.example"})
        self.assertEqual(status, 403)

        def refused(user, password, shown):
            with self.subTest(user=user):
                self.login(user, password)
                wait_for(lambda: self.driver.find_element(By.ID, "login-error").text, 15)
                self.assertIn(shown, self.driver.find_element(By.ID, "login-error").text)

        def unthrottled():
            wait_for(lambda: self.web.request("/api/login", {"user": "", "password": ""})[0] != 429, 20, 0.5)

        refused("reader1", "not-the-password", "wrong user or password")
        refused("nobody", "x", "wrong user or password")
        # The server's own account, which the store lets in without a password: refused.
        refused("drenavo_web", "anything", "wrong user or password")
        self.shot("login")
        # Failures from one address slow down the next attempt before it is even tried.
        status, headers, _ = self.web.request("/api/login", {"user": "reader1", "password": "reader-pw"})
        self.assertEqual(status, 429)
        self.assertIn("Retry-After", headers)
        unthrottled()
        refused("outsider", "outsider-pw", "not in drenavo_reader")
        unthrottled()
        self.login("reader1", "reader-pw")
        wait_for(lambda: self.driver.find_elements(By.ID, "tiles"), 15)
        cookie = next(c for c in self.driver.get_cookies() if c["name"] == "drenavo_session")
        self.assertTrue(cookie["httpOnly"])
        self.assertEqual(cookie.get("sameSite"), "Strict")

    def test_2_tiles_go_running_tripped_offline(self):
        self.login("reader1", "reader-pw")
        wait_for(lambda: (self.tile("st-run") or {}).get("state") == "running", 30)
        wait_for(lambda: (self.tile("st-trip") or {}).get("state") == "tripped", 60)
        wait_for(lambda: self.tile_attr("st-trip", "data-state") == "tripped", 3)
        self.rig.stations["st-kill"].kill()
        wait_for(lambda: (self.tile("st-kill") or {}).get("status") == "offline", 10)
        wait_for(lambda: self.tile_attr("st-kill", "data-status") == "offline", 3)
        order = self.js("return [...document.querySelectorAll('.tile')].map(t=>t.dataset.station)")
        self.assertEqual(order[:2], ["st-trip", "st-kill"])
        colours = self.js("return ['st-trip','st-kill'].map(s=>getComputedStyle([...document.querySelectorAll('.tile')]"
                          ".find(e=>e.dataset.station===s)).backgroundColor)")
        self.assertEqual(colours, ["rgb(253, 226, 225)", "rgb(230, 230, 230)"])
        # A reader has no Load OFF.
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "button.danger"), [])
        # Live: the running tile's values change within a second or so of the station's.
        first = self.tile("st-run")["valuesAt"]
        wait_for(lambda: self.tile("st-run")["valuesAt"] != first, 3)
        filt = self.driver.find_element(By.ID, "tile-filter")
        filt.send_keys("trip")
        self.assertEqual(self.js("return [...document.querySelectorAll('.tile')].map(t=>t.dataset.station)"), ["st-trip"])
        filt.clear()
        self.js("document.getElementById('tile-filter').dispatchEvent(new Event('input'))")
        self.shot("lab")
        # A phone's width: one tile a row, nothing wider than the screen.
        self.driver.set_window_size(390, 844)
        try:
            wait_for(lambda: self.js("return document.documentElement.scrollWidth <= window.innerWidth"), 5)
            self.shot("lab-phone")
        finally:
            self.driver.set_window_size(1280, 1000)

    def test_3_markup_shows_as_text(self):
        self.as_user("reader1", "reader-pw")
        self.rig.broker.publish(f"drenavo/{ODD}/status", "online", retain=True)
        wait_for(lambda: self.tile(ODD), 10)
        wait_for(lambda: self.js("return [...document.querySelectorAll('.tile h2')].some(h=>h.textContent===arguments[0])", ODD), 3)
        self.assertEqual(self.js("return document.querySelectorAll('.tiles img').length"), 0)
        self.driver.get(self.web.url + "#/runs?station=st-run")
        wait_for(lambda: self.driver.find_elements(By.CSS_SELECTOR, "#runs-body tr"), 15)
        labels = self.js("return [...document.querySelectorAll('#runs-body td.labels .label')].map(l=>l.textContent)")
        self.assertIn('note: <i>"q\'</i>', labels)
        self.assertEqual(self.js("return document.querySelectorAll('#runs-body i').length"), 0)
        status, _, _ = self.web.request("/api/runs?station=" + "x%27%3B%20DROP%20TABLE%20lab.run%3B--")
        self.assertEqual(status, 401)  # no session: refused before anything is read

    def _runs_shown(self):
        return self.js("return [...document.querySelectorAll('#runs-body tr')].map(r=>[r.dataset.station, r.querySelector('.reason').textContent, r.querySelector('.labels').textContent])")

    def test_4_runs_list_filters(self):
        self.as_user("reader1", "reader-pw")
        self.add_big_run()
        d = self.driver
        d.get(self.web.url + "#/runs")
        wait_for(lambda: len(self._runs_shown()) >= 4, 15)
        started = [r["started"] for r in json.loads(self.web.request("/api/runs", cookie=self.cookie())[2])["runs"]]
        self.assertEqual(started, sorted(started, reverse=True))  # newest first
        cases = [
            ("station=st-trip", lambda r: r[0] == "st-trip"),
            ("label=cell%3DC-2", lambda r: r[0] == "st-kill" and "cell: C-2" in r[2]),
            ("reason=", lambda r: r[1] == "(no end)"),
        ]
        for query, holds in cases:
            with self.subTest(query=query):
                d.get(self.web.url + "#/runs?" + query)
                d.refresh()
                wait_for(lambda: self._runs_shown() and all(holds(r) for r in self._runs_shown()), 15)
        trip_reason = self.rig.pg.psql("SELECT end_reason FROM lab.run WHERE station = 'st-trip'")[0][0]
        d.get(self.web.url + "#/runs?reason=" + trip_reason)
        d.refresh()
        wait_for(lambda: self._runs_shown() and all(r[0] == "st-trip" for r in self._runs_shown()), 15)
        # Paged: two a page, each page after the last row of the one before, none twice.
        seen = []
        d.get(self.web.url + "#/runs")
        status, _, body = self.web.request("/api/runs?limit=2", cookie=self.cookie())
        page = json.loads(body)
        while True:
            seen += [(r["station"], r["id"]) for r in page["runs"]]
            if "next" not in page:
                break
            status, _, body = self.web.request("/api/runs?limit=2&after=" + page["next"], cookie=self.cookie())
            page = json.loads(body)
        total = int(self.rig.pg.psql("SELECT count(*) FROM lab.run")[0][0])
        self.assertEqual(len(seen), total)
        self.assertEqual(len(set(seen)), total)
        d.get(self.web.url + "#/runs")
        wait_for(lambda: len(self._runs_shown()) >= 4, 15)
        self.shot("runs")

    def cookie(self):
        c = next(c for c in self.driver.get_cookies() if c["name"] == "drenavo_session")
        return "drenavo_session=" + c["value"]

    def add_big_run(self):
        # A run of 50,000 readings a second apart, as station st-run would have sent it, made
        # in the store by its superuser: more readings than the chart has columns.
        if self.rig.pg.psql(f"SELECT 1 FROM lab.run WHERE id = '{BIG_RUN}'"):
            return
        self.rig.pg.psql(f"""
            INSERT INTO lab.run (station, id, started_at, ended_at, end_reason, min_voltage_v, interval_ms, ah, wh, readings, labels)
            VALUES ('st-run', '{BIG_RUN}', now() - interval '2 days', now() - interval '2 days' + interval '50000 seconds',
                    'duration', 10.5, 1000, 13.9, 170.1, 50000, '{{"cell": "C-9", "cycle": "7"}}');
            INSERT INTO lab.reading (station, run_id, seq, at, current_a, voltage_v, power_w)
            SELECT 'st-run', '{BIG_RUN}', g, now() - interval '2 days' + g * interval '1 second',
                   1.0 + (g % 7) * 0.01, 12.6 - g * 0.00002 + (g % 2) * 0.05, 12.0
              FROM generate_series(0, 49999) AS g;""")

    def test_5_run_page_draws_and_zooms(self):
        self.as_user("reader1", "reader-pw")
        self.add_big_run()
        d = self.driver
        d.get(self.web.url + f"#/run/st-run/{BIG_RUN}")
        wait_for(lambda: self.js("return window.drenavo.curve.last && window.drenavo.charts.run ? 1 : 0"), 20)
        first = self.js("return window.drenavo.curve.last")
        self.assertEqual(first["readings"], 50000)
        self.assertGreater(50000 / first["columns"], 10)  # an envelope, not every reading
        data = self.js("return window.drenavo.charts.run.data.map(a=>Array.from(a))")
        lo, hi = self.rig.pg.psql(f"SELECT min(voltage_v), max(voltage_v) FROM lab.reading WHERE run_id = '{BIG_RUN}'")[0]
        self.assertAlmostEqual(min(data[2]), float(lo), places=6)
        self.assertAlmostEqual(max(data[1]), float(hi), places=6)
        # The curve is on the canvas: pixels of the voltage colour.
        blue = self.js("""const c=document.querySelector('#run-chart canvas'); const x=c.getContext('2d');
            const p=x.getImageData(0,0,c.width,c.height).data; let n=0;
            for(let i=0;i<p.length;i+=4){ if(Math.abs(p[i]-11)<40&&Math.abs(p[i+1]-87)<40&&Math.abs(p[i+2]-208)<40&&p[i+3]>0) n++; }
            return n;""")
        self.assertGreater(blue, 500)
        self.shot("run")
        fetches = self.js("return window.drenavo.curve.fetches")
        for _ in range(4):
            d.find_element(By.ID, "zoom-in").click()
        try:
            wait_for(lambda: self.js("return window.drenavo.curve.fetches") > fetches and
                     self.js("return window.drenavo.curve.last.readings") < 50000 / 8, 10)
        except TimeoutError:
            self.fail(self.js("return JSON.stringify(window.drenavo.curve) + document.getElementById('run-status').textContent + location.hash"))
        last = self.js("return window.drenavo.curve.last")
        self.assertLess(last["to"] - last["from"], (first["to"] - first["from"]) / 8)
        self.assertLess(last["readings"] / last["columns"], first["readings"] / first["columns"])
        # Zoomed far enough in, every reading is drawn as it is.
        for _ in range(6):
            d.find_element(By.ID, "zoom-in").click()
        wait_for(lambda: self.js("return window.drenavo.curve.last.readings === window.drenavo.curve.last.columns"), 10)
        self.shot("run-zoomed")

    def test_6_csv_download_equals_the_command_line(self):
        self.as_user("reader1", "reader-pw")
        run_id = self.rig.pg.psql("SELECT id FROM lab.run WHERE station = 'st-trip'")[0][0]
        d = self.driver
        d.get(self.web.url + f"#/run/st-trip/{run_id}")
        wait_for(lambda: d.find_elements(By.ID, "download-csv"), 15)
        d.find_element(By.ID, "download-csv").click()
        got = wait_for(lambda: [f for f in os.listdir(self.downloads) if f.endswith(".csv")], 30)
        path = os.path.join(self.downloads, got[0])
        wait_for(lambda: os.path.getsize(path) > 0, 10)
        ref = os.path.join(self.rig.root, "ref.csv")
        subprocess.run([self.rig.bin("drenavo-cli"), "export", "--central=" + self.rig.pg.conninfo("drenavo_web"),
                        "--run", run_id, "--station", "st-trip", "--format", "csv", "-o", ref],
                       check=True, env=dict(os.environ, DRENAVO_SETTINGS=os.path.join(self.rig.root, "admin.conf")))
        with open(path, "rb") as a, open(ref, "rb") as b:
            mine, theirs = a.read(), b.read()
        self.assertEqual(mine, theirs)
        self.assertGreater(len(list(csv.reader(mine.decode().splitlines()))), 20)
        self.shot("run-tripped")

    def test_6b_compare_by_label_with_a_link(self):
        self.as_user("reader1", "reader-pw")
        self.add_big_run()
        trip = self.rig.pg.psql("SELECT id FROM lab.run WHERE station = 'st-trip'")[0][0]
        d = self.driver
        d.get(self.web.url + f"#/compare?runs=st-run/{BIG_RUN},st-trip/{trip}&label=cell%3DC-9")
        wait_for(lambda: self.js("return window.drenavo.charts.compareAh && window.drenavo.charts.cycles ? 1 : 0"), 20)
        series = self.js("return window.drenavo.charts.compareAh.series.slice(1).map(s=>s.label)")
        self.assertEqual(len(series), 2)
        self.assertTrue(series[0].startswith("st-run") and "C-9, cycle 7" in series[0], series)
        # V against Ah: the big run's last point is near the ampere-hours its readings add up to.
        ah = self.js("const d=window.drenavo.charts.compareAh.data[0]; return d[d.length-1]")
        self.assertAlmostEqual(ah, sum(1.0 + (g % 7) * 0.01 for g in range(1, 50000)) / 3600, delta=0.05)
        self.assertEqual(self.js("return window.drenavo.charts.cycles.data[0]"), [7])
        link = d.find_element(By.ID, "compare-link").get_attribute("value")
        self.assertIn(f"runs=st-run/{BIG_RUN},st-trip/{trip}", urllib.parse.unquote(link))
        self.shot("compare")
        # The link, opened as someone would who was sent it, shows the same comparison.
        d.get(self.web.url + "#/lab")
        d.get(link)
        d.refresh()
        wait_for(lambda: self.js("return window.drenavo.charts.compareAh ? window.drenavo.charts.compareAh.series.length : 0") == 3, 20)

    def test_7_outages_come_back_without_a_reload(self):
        self.as_user("reader1", "reader-pw")
        d = self.driver
        d.get(self.web.url + "#/lab")
        wait_for(lambda: (self.tile("st-run") or {}).get("state") == "running", 15)
        marker = self.js("window.__noReload = 1; return 1")
        self.rig.broker.kill()
        wait_for(lambda: "no live data since" in self.banner(), 10)
        self.shot("lab-no-broker")
        self.rig.broker.start()
        wait_for(lambda: self.banner() == "", 20)
        seen = self.tile("st-run")["valuesAt"]
        wait_for(lambda: self.tile("st-run")["valuesAt"] != seen, 10)
        # The store: a run page says it is out of reach, and comes back by itself.
        self.rig.pg.kill()
        d.get(self.web.url + f"#/run/st-run/{BIG_RUN}")
        wait_for(lambda: "unreachable" in d.find_element(By.ID, "run-status").text, 30)
        # The tiles live on from the broker meanwhile.
        self.rig.pg.start()
        wait_for(lambda: self.js("return !!document.getElementById('run-summary')"), 30)
        self.assertEqual(self.js("return window.__noReload"), marker)

    def test_8_supervisor_stops_a_run(self):
        st = self.rig.stations["st-run"]
        self.login("super1", "super-pw")
        wait_for(lambda: self.tile_attr("st-run", "data-state") == "running", 20)
        run_id = self.tile("st-run")["run"]
        button = wait_for(lambda: self.driver.find_elements(By.CSS_SELECTOR, "button.danger[data-station='st-run']"), 5)
        self.shot("lab-supervisor")
        before = len(st.sim_lines())
        # A change without the page's token is refused.
        status, _, _ = self.web.request("/api/stop", {"station": "st-run"}, cookie=self.cookie())
        self.assertEqual(status, 403)
        button[0].click()
        alert = wait_for(lambda: self._alert(), 5)
        alert.accept()
        st.cli.wait(30)
        lines = [l for l in st.sim_lines()[before:] if ": mode " in l]
        modes = [l.split(": mode ")[1].split(":")[0] for l in lines]
        self.assertEqual(modes[-2:], ["2", "0"], lines)
        self.assertEqual(st.cli.returncode, 0)
        wait_for(lambda: self.rig.pg.psql(f"SELECT end_reason FROM lab.run WHERE station = 'st-run' AND id = '{run_id}'") == [["remote stop"]], 30)
        wait_for(lambda: self.driver.find_element(By.ID, "lab-notice").text == "Load OFF sent to st-run", 30)
        rows = self.rig.pg.psql("SELECT who, station, run_id, sent, recorded_by FROM lab.remote_stop")
        self.assertEqual(rows, [["super1", "st-run", run_id, "t", "drenavo_web"]])
        wait_for(lambda: self.tile_attr("st-run", "data-state") == "done", 30)

    def test_9_tls(self):
        # With a certificate the page is served over HTTPS only, its cookie marked Secure.
        d = os.path.join(self.rig.root, "tls")
        os.makedirs(d)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2",
                        "-keyout", d + "/web.key", "-out", d + "/web.crt"], check=True, capture_output=True)
        context = ssl.create_default_context(cafile=d + "/web.crt")
        web = labrig.Web(self.rig, ["--tls-cert", d + "/web.crt", "--tls-key", d + "/web.key", "--listen", "0.0.0.0"],
                         name="web-tls", scheme="https", context=context)
        try:
            self.assertIn("serving https://", open(web.log).read())
            status, headers, _ = web.request("/api/login", {"user": "reader1", "password": "reader-pw"})
            self.assertEqual(status, 200)
            self.assertIn("; Secure", headers["Set-Cookie"])
            self.assertIn("max-age=", headers["Strict-Transport-Security"])
            with self.assertRaises(Exception):  # no plain HTTP on the same port
                urllib.request.urlopen(f"http://127.0.0.1:{web.port}/api/me", timeout=5)
        finally:
            web.close()

    def _alert(self):
        try:
            return self.driver.switch_to.alert
        except NoAlertPresentException:
            return None


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
