"""drenavo-web under load, with the real servers on this machine; prints figures, asserts none.

    python3 bench/web/web_bench.py BINDIR [--stations 100] [--rate 5] [--seconds 20]
                                         [--readings 1000000] [--runs 100000] [--clients 50]

1. The lab page with N live stations each sending R readings a second (mosquitto_pub per
   station): the first full render in headless Chromium, the update lag (a reading's own time to
   its arrival in the page) and drenavo-web's CPU.
2. A run of M readings: its first view when put straight into the table (its blocks made then)
   and when uploaded as a station does (its blocks kept by the uploads), its first curve and
   each zoom step, as the page asks for them, beside the bare envelope query through psql.
3. C clients at once on the runs list of K runs: latency percentiles, beside the same SQL
   through psql.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time
import urllib.request
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "web"))
import labrig  # noqa: E402
from labrig import wait_for  # noqa: E402


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))] if v else float("nan")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def login(web, user="reader1", password="reader-pw"):
    status, headers, _ = web.request("/api/login", {"user": user, "password": password})
    assert status == 200, status
    return headers["Set-Cookie"].split(";")[0]


def timed_get(web, path, cookie):
    t = time.perf_counter()
    status, _, body = web.request(path, cookie=cookie)
    return (time.perf_counter() - t) * 1000, status, body


def psql_ms(rig, sql, repeat=5):
    """The statement's own time as psql's \\timing reports it, best and median of `repeat`."""
    script = "\\timing on\n" + "\n".join([sql] * repeat) + "\n"
    r = subprocess.run(["psql", "-X", "-q", "-o", "/dev/null", rig.pg.conninfo("drenavo_web")],
                       input=script, capture_output=True, text=True)
    times = [float(line.split()[1]) for line in r.stdout.splitlines() if line.startswith("Time:")]
    return min(times), statistics.median(times)


def live_stations(rig, web, stations, rate, seconds):
    from selenium import webdriver
    from selenium.webdriver.common.by import By
    names = [f"bench-{i:03d}" for i in range(stations)]
    for n in names:
        rig.broker.publish(f"drenavo/{n}/status", "online", retain=True)
    pubs = [subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(rig.broker.port), "-l", "-q", "0",
                              "-t", f"drenavo/{n}/reading"], stdin=subprocess.PIPE, text=True) for n in names]
    stop = threading.Event()

    def feed():
        seq = 0
        while not stop.is_set():
            started = time.time()
            for n, p in zip(names, pubs):
                at = time.time()
                p.stdin.write(json.dumps({"run": "r", "seq": seq, "V": 12.0 + (seq % 50) / 100, "A": 1.5, "W": 18.0,
                                          "Ah": seq / 1000, "Wh": seq / 100,
                                          "at": time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(at)) + f".{int(at * 1000) % 1000:03d}Z"}) + "\n")
                p.stdin.flush()
            seq += 1
            time.sleep(max(0, 1 / rate - (time.time() - started)))
    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    o = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1400,1000"):
        o.add_argument(a)
    d = webdriver.Chrome(options=o)
    try:
        # Every message the page gets, with its arrival time, seen from inside the page.
        d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.__lags = []; const ES = window.EventSource;
            window.EventSource = function (u) { const es = new ES(u);
              es.addEventListener('message', (m) => { const now = Date.now(); const msg = JSON.parse(m.data);
                if (msg.type === 'rows') for (const r of msg.rows) if (r.valuesAt) window.__lags.push(now - r.valuesAt); });
              return es; };
            window.EventSource.CLOSED = ES.CLOSED;"""})
        d.get(web.url)
        wait_for(lambda: d.find_elements(By.ID, "login-form"), 10)
        d.find_element(By.ID, "login-user").send_keys("reader1")
        d.find_element(By.ID, "login-password").send_keys("reader-pw")
        d.find_element(By.ID, "login-submit").click()
        wait_for(lambda: d.find_elements(By.ID, "logout"), 10)
        time.sleep(1)
        renders = []
        for _ in range(3):
            d.refresh()
            wait_for(lambda: d.execute_script("return document.querySelectorAll('.tile').length") >= stations, 20, 0.01)
            renders.append(d.execute_script("return performance.now()"))
        d.execute_script("window.__lags = []")
        cpu0, t0 = cpu_seconds(web.proc.pid), time.monotonic()
        time.sleep(seconds)
        cpu = (cpu_seconds(web.proc.pid) - cpu0) / (time.monotonic() - t0) * 100
        lags = d.execute_script("return window.__lags")
    finally:
        d.quit()
        stop.set()
        feeder.join()
        for p in pubs:
            p.stdin.close()
            p.wait()
    print(f"lab page, {stations} stations at {rate} readings/s each ({stations * rate} messages/s), {seconds} s:")
    print(f"  first full render (navigation to {stations} tiles): " + ", ".join(f"{r:.0f} ms" for r in renders))
    print(f"  update lag (reading's time to its arrival in the page), {len(lags)} updates: "
          f"p50 {pct(lags, 50):.0f} ms, p99 {pct(lags, 99):.0f} ms, max {max(lags):.0f} ms")
    print(f"  drenavo-web CPU: {cpu:.1f}% of one core")


READING = ("date_trunc('month', now()) + interval '1 hour' + g * interval '100 ms'",
           "1.5 + 0.1 * sin(g / 50.0)", "12.6 - 2.0 * g / {n} + 0.05 * sin(g / 7.0)", "18.0")


def uploaded_run(rig, run, readings, batch=5000):
    """The run sent as a station sends it: lab.upload as the station's own role, a batch at a
    time. Returns the upload statements' times in ms."""
    at, amps, volts, watts = READING
    volts = volts.format(n=readings)
    started = "date_trunc('month', now()) + interval '1 hour'"
    times = []
    for first in range(0, readings, batch):
        last = min(readings, first + batch) - 1
        sql = (f"WITH r AS (SELECT g, {at} AS at, {amps} AS a, {volts} AS v, {watts} AS w "
               f"FROM generate_series({first}, {last}) AS g) "
               f"SELECT lab.upload('bench', NULL, jsonb_build_array(jsonb_build_object('id', '{run}', "
               f"'started_at', {started}, 'min_voltage_v', 10, 'interval_ms', 100)), "
               f"array_agg('{run}'::uuid ORDER BY g), array_agg(g::bigint ORDER BY g), array_agg(at ORDER BY g), "
               f"array_agg(a ORDER BY g), array_agg(v ORDER BY g), array_agg(w ORDER BY g), "
               f"'{{}}', '{{}}', '{{}}', '{{}}', '{{}}', 0) FROM r")
        t = time.perf_counter()
        rig.pg.psql(sql, user="bench")
        times.append((time.perf_counter() - t) * 1000)
    rig.pg.psql(f"UPDATE lab.run SET ended_at = started_at + {readings} * interval '100 ms', "
                f"end_reason = 'duration', readings = {readings} WHERE station = 'bench' AND id = '{run}'")
    return times


def direct_run(rig, run, readings):
    """The run's readings put straight into the table, as logs that came before the blocks."""
    at, amps, volts, watts = READING
    rig.pg.psql(f"""
        INSERT INTO lab.run (station, id, started_at, ended_at, end_reason, min_voltage_v, interval_ms, readings)
        VALUES ('bench', '{run}', date_trunc('month', now()) + interval '1 hour',
                date_trunc('month', now()) + interval '1 hour' + {readings} * interval '100 ms', 'duration', 10, 100, {readings});
        INSERT INTO lab.reading (station, run_id, seq, at, current_a, voltage_v, power_w)
        SELECT 'bench', '{run}', g, {at}, {amps}, {volts.format(n=readings)}, {watts}
          FROM generate_series(0, {readings - 1}) AS g;""")


def big_run(rig, web, readings):
    cookie = login(web)
    older = uuid.UUID("b1900000-0000-4000-8000-000000000002")
    t = time.monotonic()
    direct_run(rig, older, readings)
    rig.pg.psql("VACUUM ANALYZE lab.reading")
    ms, _, _ = timed_get(web, f"/api/curve?station=bench&id={older}&columns=1200", cookie)
    print(f"run of {readings} readings put straight into the table (made in {time.monotonic() - t:.0f} s):")
    print(f"  the first view of the run (its blocks made then): {ms:.0f} ms")
    run = uuid.UUID("b1900000-0000-4000-8000-000000000001")
    t = time.monotonic()
    uploads = uploaded_run(rig, run, readings)
    rig.pg.psql("VACUUM ANALYZE lab.reading")
    print(f"run of {readings} readings uploaded as a station does, {len(uploads)} batches of up to 5000 "
          f"(made in {time.monotonic() - t:.0f} s): lab.upload p50 {pct(uploads, 50):.0f} ms, "
          f"p99 {pct(uploads, 99):.0f} ms per batch (psql's start included)")
    key = f"station=bench&id={run}&columns=1200"
    ms, status, body = timed_get(web, "/api/curve?" + key, cookie)
    c = json.loads(body)
    print(f"  the first view of the run (its blocks kept by the uploads): {ms:.0f} ms")
    first, last = c["first"], c["last"]
    firsts = [timed_get(web, "/api/curve?" + key, cookie)[0] for _ in range(5)]
    print(f"  first curve (whole run, 1200 columns, blocks of {c['block']}), each later view: "
          + ", ".join(f"{x:.0f}" for x in firsts) + " ms")
    span = (first, last)
    steps = []
    for _ in range(10):
        mid = (span[0] + span[1]) / 2
        w = (span[1] - span[0]) / 4
        span = (int(mid - w), int(mid + w))
        ms, _, body = timed_get(web, f"/api/curve?{key}&from={span[0]}&to={span[1]}", cookie)
        z = json.loads(body)
        steps.append((ms, sum(z["n"]), z["block"]))
    print("  zoom steps (each half the span before): " + ", ".join(f"{m:.0f} ms ({n} readings, blocks of {b})" for m, n, b in steps))
    env = (f"SELECT least(1199, (ms - {first}) * 1200 / ({last} - {first} + 1)) AS col, min(ms), max(ms), min(v), max(v), "
           f"min(a), max(a), min(w), max(w), count(*) FROM (SELECT floor(extract(epoch FROM at) * 1000)::bigint AS ms, "
           f"voltage_v AS v, current_a AS a, power_w AS w FROM lab.reading WHERE station = 'bench' AND run_id = '{run}' "
           f"AND at >= timestamptz 'epoch' + {first} * interval '1 millisecond' AND at < timestamptz 'epoch' + "
           f"({last} + 1) * interval '1 millisecond') x GROUP BY 1 ORDER BY 1;")
    best, median = psql_ms(rig, env)
    print(f"  reference: the bare envelope query of the whole run through psql: best {best:.0f} ms, median {median:.0f} ms")


def runs_list(rig, web, runs, clients):
    t = time.monotonic()
    rig.pg.psql(f"""
        INSERT INTO lab.run (station, id, started_at, ended_at, end_reason, min_voltage_v, interval_ms, ah, wh, readings, labels)
        SELECT (ARRAY['st-a','st-b','st-c'])[1 + g % 3], gen_random_uuid(), now() - g * interval '1 minute',
               now() - g * interval '1 minute' + interval '50 minutes', (ARRAY['duration','tripped'])[1 + g % 2], 10, 100,
               1.5, 18.0, 30000, jsonb_build_object('cell', 'C-' || (g % 500), 'cycle', (g / 500)::text)
          FROM generate_series(1, {runs}) AS g;
        ANALYZE lab.run;""")
    print(f"runs list of {runs} runs (made in {time.monotonic() - t:.0f} s), {clients} clients at once:")
    cookies = [login(web) for _ in range(3)]
    paths = ["/api/runs?limit=50", "/api/runs?limit=50&station=st-b", "/api/runs?limit=50&label=cell%3DC-42",
             "/api/runs?limit=50&reason=tripped"]
    # The pages after the first, as a user paging on would ask for them.
    next_key = json.loads(web.request("/api/runs?limit=50", cookie=cookies[0])[2])["next"]
    paths.append("/api/runs?limit=50&after=" + next_key)
    times, errors = [], []
    lock = threading.Lock()

    def client(i):
        for k in range(20):
            ms, status, _ = timed_get(web, paths[(i + k) % len(paths)], cookies[i % len(cookies)])
            with lock:
                (times if status == 200 else errors).append(ms)
    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    t = time.monotonic()
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    wall = time.monotonic() - t
    print(f"  {len(times)} pages in {wall:.1f} s ({len(times) / wall:.0f}/s), {len(errors)} failed: "
          f"p50 {pct(times, 50):.0f} ms, p99 {pct(times, 99):.0f} ms, max {max(times):.0f} ms")
    alone = [timed_get(web, "/api/runs?limit=50", cookies[0])[0] for _ in range(10)]
    print(f"  one client alone, first page: median {statistics.median(alone):.1f} ms")
    sql = ("SELECT r.id, r.station, (extract(epoch FROM r.started_at) * 1000000)::bigint, "
           "(extract(epoch FROM r.ended_at) * 1000)::bigint, r.end_reason, r.ah, r.wh, coalesce(r.readings, "
           "(SELECT count(*) FROM lab.reading g WHERE g.station = r.station AND g.run_id = r.id)), r.labels::text, "
           "CASE WHEN r.ended_at IS NULL THEN (SELECT (extract(epoch FROM g.at) * 1000)::bigint FROM lab.reading g "
           "WHERE g.station = r.station AND g.run_id = r.id ORDER BY g.at DESC LIMIT 1) END, r.min_voltage_v, "
           "r.interval_ms, r.end_detail FROM lab.run r ORDER BY r.started_at DESC, r.station DESC, r.id DESC LIMIT 51;")
    best, median = psql_ms(rig, sql)
    print(f"  reference: the first page's SQL through psql: best {best:.1f} ms, median {median:.1f} ms")


def main():
    a = argparse.ArgumentParser()
    a.add_argument("bindir")
    a.add_argument("--stations", type=int, default=100)
    a.add_argument("--rate", type=float, default=5)
    a.add_argument("--seconds", type=float, default=20)
    a.add_argument("--readings", type=int, default=1000000)
    a.add_argument("--runs", type=int, default=100000)
    a.add_argument("--clients", type=int, default=50)
    a.add_argument("--only", choices=["live", "curve", "runs"], help="one part alone")
    o = a.parse_args()
    rig = labrig.Rig(o.bindir)
    try:
        rig.init_store(["bench", "st-a", "st-b", "st-c"])
        web = rig.start_web()
        print(f"drenavo-web on {os.cpu_count()} cores, PostgreSQL and mosquitto on the same machine")
        if o.only in (None, "live"):
            live_stations(rig, web, o.stations, o.rate, o.seconds)
        if o.only in (None, "curve"):
            big_run(rig, web, o.readings)
        if o.only in (None, "runs"):
            runs_list(rig, web, o.runs, o.clients)
    finally:
        rig.close()


if __name__ == "__main__":
    main()
