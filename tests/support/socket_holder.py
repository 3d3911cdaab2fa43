#!/usr/bin/env python3
"""Stands in for systemd's socket activation, without systemd: holds a socket and starts the
program with it as descriptor 3 (LISTEN_FDS=1, LISTEN_PID the program's own), and restarts the
program on SIGHUP while keeping the socket, so connections that come meanwhile wait in its
queue for the next program.

Usage: socket_holder.py [--port N] [--address A] [--backlog N] [--kind K] -- PROGRAM [ARGS...]
  --port N      the port to bind (default 0: one the system chooses)
  --address A   the IPv4 address to bind (default 127.0.0.1)
  --backlog N   the listening socket's queue (default 1024, as the socket unit has it)
  --kind K      what is handed over: listening (default), unlistened (a bound TCP socket that
                does not listen), udp (a bound UDP socket), file (/dev/null, no socket)

It says on standard output, a line each (flushed at once):
  socket_holder: holding 127.0.0.1:PORT
  socket_holder: started PID
  socket_holder: PID ended with status S    (S: the exit status, or "signal N")
SIGHUP restarts the program: SIGTERM, its end waited for, then it is started again (a SIGHUP
during a restart is taken as the same restart). SIGTERM or SIGINT ends the program with SIGTERM
and then the holder, with the program's exit status. A program that ends on its own ends the
holder with its status too (128 + N for signal N).
"""

import os
import signal
import socket
import sys

HANDED_FD = 3


def say(text):
    sys.stdout.write("socket_holder: " + text + "\n")
    sys.stdout.flush()


def make_socket(kind, address, port, backlog):
    if kind == "file":
        return os.open("/dev/null", os.O_RDONLY), None
    family_type = socket.SOCK_DGRAM if kind == "udp" else socket.SOCK_STREAM
    held = socket.socket(socket.AF_INET, family_type)
    held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    held.bind((address, port))
    if kind == "listening":
        held.listen(backlog)
    return held.fileno(), held


def start(argv, fd, blocked):
    pid = os.fork()
    if pid == 0:
        try:
            # The program's descriptor 3 is the held socket, left open across exec; nothing
            # else of the holder's is.
            if fd != HANDED_FD:
                os.dup2(fd, HANDED_FD, inheritable=True)
            else:
                os.set_inheritable(HANDED_FD, True)
            env = dict(os.environ)
            env["LISTEN_FDS"] = "1"
            env["LISTEN_PID"] = str(os.getpid())
            env.pop("LISTEN_FDNAMES", None)
            signal.pthread_sigmask(signal.SIG_UNBLOCK, blocked)
            os.execve(argv[0], argv, env)
        except OSError as error:
            sys.stderr.write("socket_holder: cannot start %s: %s\n" % (argv[0], error))
            os._exit(127)
    say("started %d" % pid)
    return pid


def status_text(status):
    if os.WIFSIGNALED(status):
        return "signal %d" % os.WTERMSIG(status), 128 + os.WTERMSIG(status)
    code = os.WEXITSTATUS(status)
    return str(code), code


def main(args):
    # Every signal is taken in turn from the loop below, never in the middle of a step; blocked
    # first, as a caller may signal once the holder has said where it holds the socket.
    blocked = {signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGCHLD}
    signal.pthread_sigmask(signal.SIG_BLOCK, blocked)
    port, address, backlog, kind = 0, "127.0.0.1", 1024, "listening"
    while args and args[0] != "--":
        option = args.pop(0)
        if not args:
            raise SystemExit("socket_holder: %s needs a value" % option)
        value = args.pop(0)
        if option == "--port":
            port = int(value)
        elif option == "--address":
            address = value
        elif option == "--backlog":
            backlog = int(value)
        elif option == "--kind" and value in ("listening", "unlistened", "udp", "file"):
            kind = value
        else:
            raise SystemExit("socket_holder: unknown option %s %s" % (option, value))
    if len(args) < 2:
        raise SystemExit(__doc__)
    argv = args[1:]

    fd, held = make_socket(kind, address, port, backlog)
    if held is not None:
        bound = held.getsockname()
        say("holding %s:%d" % (bound[0], bound[1]))
    else:
        say("holding /dev/null")

    pid = start(argv, fd, blocked)
    restarting = stopping = False
    while True:
        received = signal.sigwaitinfo(blocked)
        if received.si_signo == signal.SIGHUP and not restarting and not stopping:
            restarting = True
            os.kill(pid, signal.SIGTERM)
        elif received.si_signo in (signal.SIGTERM, signal.SIGINT) and not stopping:
            stopping = True
            if not restarting:
                os.kill(pid, signal.SIGTERM)
        elif received.si_signo == signal.SIGCHLD:
            ended, status = os.waitpid(pid, os.WNOHANG)
            if ended == 0:
                continue
            text, code = status_text(status)
            say("%d ended with status %s" % (pid, text))
            if restarting and not stopping:
                restarting = False
                pid = start(argv, fd, blocked)
                continue
            return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
