#!/usr/bin/env python3
"""A private IMAP server (Dovecot) for the tests, on 127.0.0.1 only.

  dovecot_fixture.py start DIR   makes a configuration, a self-signed certificate for 127.0.0.1
                                 and one user with a random password, starts Dovecot in the
                                 background and prints one line:
                                 HOST PORT TLSPORT USER PASS CAFILE PID
  dovecot_fixture.py stop DIR    stops the server started for DIR (SIGTERM, SIGKILL after 5 s)
                                 and removes the folders made outside DIR.

Run as root, the server runs as nobody:nogroup in a folder of its own under /tmp (the folders
above DIR may be closed to nobody). The sockets live in a short folder under /tmp, as their paths
must stay under 108 bytes.
"""
import json
import os
import pwd
import grp
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

STATE = "dovecot-fixture.json"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        sys.exit("%s failed:\n%s%s" % (command[0], result.stdout, result.stderr))
    return result


def make_certificate(work):
    run(["openssl", "req", "-x509", "-nodes", "-newkey", "rsa:2048", "-days", "2",
         "-keyout", os.path.join(work, "key.pem"), "-out", os.path.join(work, "cert.pem"),
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"])
    run(["openssl", "dhparam", "-dsaparam", "-out", os.path.join(work, "dh.pem"), "2048"])


def write_config(work, run_dir, user, group, uid, gid, password, ports):
    with open(os.path.join(work, "users"), "w") as f:
        f.write("%s:{PLAIN}%s:%d:%d::%s::\n" % (user, password, uid, gid, os.path.join(work, "home")))
    config = """
protocols = imap
listen = 127.0.0.1
base_dir = {run}
state_dir = {work}/state
log_path = {work}/dovecot.log
info_log_path = {work}/dovecot.log
default_internal_user = {user}
default_internal_group = {group}
default_login_user = {user}
first_valid_uid = {uid}
last_valid_uid = {uid}
first_valid_gid = {gid}
last_valid_gid = {gid}
ssl = yes
ssl_cert = <{work}/cert.pem
ssl_key = <{work}/key.pem
ssl_dh = <{work}/dh.pem
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {work}/users
}}
userdb {{
  driver = passwd-file
  args = username_format=%u {work}/users
}}
mail_location = maildir:{work}/mail/%u
namespace inbox {{
  inbox = yes
  separator = /
}}
service anvil {{
  chroot =
}}
service imap-login {{
  chroot =
  inet_listener imap {{
    port = {p1}
  }}
  inet_listener imaps {{
    port = {p2}
    ssl = yes
  }}
}}
service auth-worker {{
  user = {user}
}}
""".format(run=run_dir, work=work, user=user, group=group, uid=uid, gid=gid, p1=ports[0], p2=ports[1])
    path = os.path.join(work, "dovecot.conf")
    with open(path, "w") as f:
        f.write(config)
    return path


def wait_ready(port, work, pid):
    deadline = time.time() + 5
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                if s.recv(64).startswith(b"* OK"):
                    return
        except OSError:
            pass
        time.sleep(0.05)
    log = os.path.join(work, "dovecot.log")
    text = open(log).read() if os.path.exists(log) else "(no log)"
    os.kill(pid, signal.SIGKILL)
    sys.exit("Dovecot did not answer within 5 s:\n" + text)


def start(folder):
    os.makedirs(folder, exist_ok=True)
    as_root = os.getuid() == 0
    made = []
    if as_root:
        work = tempfile.mkdtemp(prefix="qh-imap.", dir="/tmp")
        made.append(work)
        user, group = "nobody", "nogroup"
        uid, gid = pwd.getpwnam(user).pw_uid, grp.getgrnam(group).gr_gid
    else:
        work = os.path.abspath(folder)
        uid, gid = os.getuid(), os.getgid()
        user, group = pwd.getpwuid(uid).pw_name, grp.getgrgid(gid).gr_name
    run_dir = tempfile.mkdtemp(prefix="qhd.", dir="/tmp")
    made.append(run_dir)
    os.makedirs(os.path.join(work, "state"), exist_ok=True)
    os.makedirs(os.path.join(work, "mail"), exist_ok=True)
    os.makedirs(os.path.join(work, "home"), exist_ok=True)
    state = {"made": made, "pid": 0}
    with open(os.path.join(folder, STATE), "w") as f:
        json.dump(state, f)
    make_certificate(work)
    password = secrets.token_hex(12)
    ports = [free_port(), free_port()]
    while ports[1] == ports[0]:
        ports[1] = free_port()
    config = write_config(work, run_dir, user, group, uid, gid, password, ports)
    prefix = []
    if as_root:
        for path in made:
            for root, dirs, files in os.walk(path):
                for name in dirs + files:
                    os.chown(os.path.join(root, name), uid, gid)
            os.chown(path, uid, gid)
        prefix = ["setpriv", "--reuid=" + user, "--regid=" + group, "--clear-groups"]
    checked = subprocess.run(prefix + ["doveconf", "-n", "-c", config], capture_output=True, text=True)
    if checked.returncode != 0:
        sys.exit("doveconf refused the configuration:\n" + checked.stdout + checked.stderr)
    with open(os.path.join(work, "dovecot.out"), "w") as out:
        server = subprocess.Popen(prefix + ["/usr/sbin/dovecot", "-F", "-c", config], stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
    state["pid"] = server.pid
    with open(os.path.join(folder, STATE), "w") as f:
        json.dump(state, f)
    wait_ready(ports[0], work, server.pid)
    print("127.0.0.1 %d %d %s %s %s %d" % (ports[0], ports[1], user, password, os.path.join(work, "cert.pem"),
                                          server.pid), flush=True)


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def stop(folder):
    try:
        with open(os.path.join(folder, STATE)) as f:
            state = json.load(f)
    except OSError:
        return
    pid = state.get("pid", 0)
    if pid > 0 and running(pid):
        os.kill(pid, signal.SIGTERM)
        deadline = time.time() + 5
        while running(pid) and time.time() < deadline:
            time.sleep(0.02)
        if running(pid):
            os.kill(pid, signal.SIGKILL)
    for path in state.get("made", []):
        if path.startswith("/tmp/q"):
            shutil.rmtree(path, ignore_errors=True)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit("usage: dovecot_fixture.py start|stop DIR")
    if not os.path.exists("/usr/sbin/dovecot"):
        sys.exit("Dovecot is not installed (/usr/sbin/dovecot is missing).")
    start(sys.argv[2]) if sys.argv[1] == "start" else stop(sys.argv[2])


if __name__ == "__main__":
    main()
