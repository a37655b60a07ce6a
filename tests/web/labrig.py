"""A lab on one machine for the web page's tests and benchmarks: a throwaway PostgreSQL and
mosquitto in a temporary folder, the store made by `drenavo-cli central init`, stations on
drenavo-loadsim, and drenavo-web. Every process is the real program; outages are real kills."""

import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

PG_BIN = next((d for d in sorted(
    (f"/usr/lib/postgresql/{v}/bin" for v in os.listdir("/usr/lib/postgresql")),
    reverse=True) if os.path.exists(d + "/initdb")), None) if os.path.isdir(
    "/usr/lib/postgresql") else None

PEOPLE = {  # role: (password, group)
    "reader1": ("reader-pw", "drenavo_reader"),
    "super1": ("super-pw", "drenavo_supervisor"),
    "outsider": ("outsider-pw", None),
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, timeout, step=0.05):
    """Polls `what` until it gives a true value or the timeout passes."""
    end = time.monotonic() + timeout
    while True:
        v = what()
        if v:
            return v
        if time.monotonic() > end:
            raise TimeoutError(f"gave up after {timeout} s waiting for {getattr(what, '__name__', what)}")
        time.sleep(step)


def as_postgres(cmd):
    return (["runuser", "-u", "postgres", "--"] + cmd) if os.geteuid() == 0 else cmd


class Postgres:
    def __init__(self, root):
        self.dir = os.path.join(root, "pg")
        self.sock = os.path.join(root, "pgsock")
        os.makedirs(self.dir)
        os.makedirs(self.sock)
        if os.geteuid() == 0:
            pw = pwd.getpwnam("postgres")
            for d in (root, self.dir, self.sock):
                os.chown(d, pw.pw_uid, pw.pw_gid)
        self.port = free_port()
        self.data = os.path.join(self.dir, "data")
        subprocess.run(as_postgres([PG_BIN + "/initdb", "-D", self.data, "-A", "trust", "-U", "postgres",
                                    "-E", "UTF8", "--locale=C", "--no-sync"]),
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(self.data, "postgresql.conf"), "a") as f:
            f.write("fsync = off\nmax_connections = 200\nshared_buffers = 64MB\n")
        # The superuser, the stations and the web server's own account on the socket without a
        # password; people with theirs, as a lab's store would have it.
        with open(os.path.join(self.data, "pg_hba.conf"), "w") as f:
            f.write("local all postgres trust\n"
                    "local all +drenavo_station trust\n"
                    "local all drenavo_web trust\n"
                    "local all all scram-sha-256\n")
        self.start()

    def start(self):
        subprocess.run(as_postgres([PG_BIN + "/pg_ctl", "-D", self.data, "-w", "-t", "60", "-l",
                                    os.path.join(self.dir, "server.log"), "-o",
                                    f"-p {self.port} -k {self.sock} -c listen_addresses=''", "start"]),
                       check=True, stdout=subprocess.DEVNULL)

    def pid(self):
        try:
            with open(os.path.join(self.data, "postmaster.pid")) as f:
                return int(f.readline())
        except (OSError, ValueError):
            return 0

    def kill(self):
        pid = self.pid()
        if not pid:
            return
        children = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
        for p in [pid] + [int(c) for c in children]:
            try:
                os.kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass
        def gone():
            return not os.path.exists(f"/proc/{pid}") or " Z " in open(f"/proc/{pid}/stat").read().split(")", 1)[1][:3]
        wait_for(gone, 10)
        for stale in (os.path.join(self.data, "postmaster.pid"), os.path.join(self.sock, f".s.PGSQL.{self.port}.lock")):
            if os.path.exists(stale):
                os.remove(stale)

    def stop(self):
        subprocess.run(as_postgres([PG_BIN + "/pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop"]),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def conninfo(self, user, db="lab"):
        return f"host={self.sock} port={self.port} dbname={db} user={user}"

    def psql(self, sql, db="lab", user="postgres"):
        r = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-F", "\t",
                            self.conninfo(user, db), "-c", sql], capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError(r.stderr)
        return [line.split("\t") for line in r.stdout.splitlines() if line]


class Broker:
    def __init__(self, root):
        self.dir = os.path.join(root, "mqtt")
        os.makedirs(self.dir)
        if os.geteuid() == 0:
            try:
                pw = pwd.getpwnam("mosquitto")
                os.chown(self.dir, pw.pw_uid, pw.pw_gid)
            except KeyError:
                pass
        self.port = free_port()
        self.conf = os.path.join(self.dir, "mosquitto.conf")
        with open(self.conf, "w") as f:
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\npersistence true\n"
                    f"persistence_location {self.dir}/\nautosave_interval 1\n"
                    f"max_queued_messages 1000000\nlog_dest stderr\nlog_type error\n")
        self.proc = None
        self.start()

    def start(self):
        self.proc = subprocess.Popen(["mosquitto", "-c", self.conf], stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.dir, "log"), "a"))
        def up():
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return True
            except OSError:
                return False
        wait_for(up, 10)

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    @property
    def url(self):
        return f"mqtt://127.0.0.1:{self.port}"

    def publish(self, topic, payload, retain=False):
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.port), "-q", "1", "-t", topic,
                        "-m", payload] + (["-r"] if retain else []), check=True)


class Station:
    """drenavo-loadsim on a pseudo-terminal and drenavo-cli running a station's run on it."""

    def __init__(self, rig, name, sim_args, run_args, labels=None):
        self.rig, self.name = rig, name
        self.dir = os.path.join(rig.root, "st-" + name)
        os.makedirs(self.dir)
        self.link = os.path.join(self.dir, "com")
        self.db = os.path.join(self.dir, "log.mdb")
        self.env = dict(os.environ, DRENAVO_DB_PASSWORD="lab-test", DRENAVO_SETTINGS=os.path.join(self.dir, "settings.conf"))
        self.sim_log = os.path.join(self.dir, "sim.log")
        self.sim = subprocess.Popen([rig.bin("drenavo-loadsim"), "--link", self.link, "--verbose"] + sim_args,
                                    stdout=subprocess.DEVNULL, stderr=open(self.sim_log, "w"))
        wait_for(lambda: os.path.exists(self.link), 10)
        subprocess.run([rig.bin("drenavo-mkdb"), "--if-missing", self.db], env=self.env, check=True)
        self.run_args = run_args
        self.labels = labels or {}
        self.cli = None
        self.start()

    def start(self):
        args = [self.rig.bin("drenavo-cli"), "run", "--port", self.link, "--db", self.db,
                "--central", self.rig.pg.conninfo(self.name), "--station", self.name,
                "--broker", self.rig.broker.url, "--remote-stop"] + self.run_args
        for k, v in self.labels.items():
            args += ["--label", f"{k}={v}"]
        self.cli_log = os.path.join(self.dir, "cli.log")
        self.cli = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL, stderr=open(self.cli_log, "a"))

    def kill(self):
        if self.cli and self.cli.poll() is None:
            self.cli.kill()
            self.cli.wait()

    def sim_lines(self):
        with open(self.sim_log) as f:
            return f.read().splitlines()

    def close(self):
        for p in (self.cli, self.sim):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()


class Web:
    def __init__(self, rig, extra=None, name="web", scheme="http", context=None):
        self.rig = rig
        self.port = free_port()
        self.context = context
        self.log = os.path.join(rig.root, name + ".log")
        self.proc = subprocess.Popen(
            [rig.bin("drenavo-web"), "--port", str(self.port), "--central", rig.pg.conninfo("drenavo_web"),
             "--broker", rig.broker.url] + (extra or []),
            stdout=subprocess.DEVNULL, stderr=open(self.log, "a"), env=dict(os.environ, TZ=os.environ.get("TZ", "UTC")))
        wait_for(lambda: "serving" in open(self.log).read(), 20)
        self.url = f"{scheme}://127.0.0.1:{self.port}/"

    def request(self, path, body=None, cookie=None, headers=None):
        h = dict(headers or {})
        if cookie:
            h["Cookie"] = cookie
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            h["Content-Type"] = "application/json"
        req = urllib.request.Request(self.url.rstrip("/") + path, data=data, headers=h)
        try:
            with urllib.request.urlopen(req, timeout=30, context=self.context) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class Rig:
    def __init__(self, bindir):
        self.bindir = bindir
        self.root = tempfile.mkdtemp(prefix="drenavo-web-")
        os.chmod(self.root, 0o755)
        self.pg = Postgres(self.root)
        self.pg.psql("CREATE DATABASE lab", db="postgres")
        self.broker = Broker(self.root)
        self.stations = {}
        self.web = None

    def bin(self, name):
        return os.path.join(self.bindir, name)

    def init_store(self, stations):
        args = [self.bin("drenavo-cli"), "central", "init", "--central", self.pg.conninfo("postgres")]
        for s in stations:
            args += ["--station", s]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, DRENAVO_SETTINGS=os.path.join(self.root, "admin.conf")))
        sql = ["CREATE ROLE drenavo_web LOGIN IN ROLE drenavo_supervisor"]
        for role, (password, group) in PEOPLE.items():
            sql.append(f"CREATE ROLE {role} LOGIN PASSWORD '{password}'" + (f" IN ROLE {group}" if group else ""))
        self.pg.psql("; ".join(sql))

    def add_station(self, name, sim_args, run_args, labels=None):
        self.stations[name] = Station(self, name, sim_args, run_args, labels)
        return self.stations[name]

    def start_web(self, extra=None):
        self.web = Web(self, extra)
        return self.web

    def close(self):
        if self.web:
            self.web.close()
        for s in self.stations.values():
            s.close()
        self.broker.kill()
        self.pg.stop()
        shutil.rmtree(self.root, ignore_errors=True)
