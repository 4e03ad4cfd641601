"""The installed commands: each hands the process's argument vector to its kuvo function and ends
with the command's status. Help, version and usage errors arrive as SystemExit with the status the
command chose; a failed command, running out of memory included, prints its message on standard
error and ends with status 1. Ctrl-C stops the command without writing its output and ends the
process as an interrupted program does, killed by SIGINT, with nothing further printed; once the
output has replaced the old file, the command finishes as usual instead."""
import os
import signal
import sys

import kuvo


def _fail(message: str) -> int:
    sys.stdout.flush()
    print(f"Error: {message}", file=sys.stderr, flush=True)
    return 1


def _end_as_interrupted() -> None:
    # Shells and job control tell an interrupted command by the signal that ended it, so the
    # process dies of SIGINT itself rather than exiting with a status.
    sys.stdout.flush()
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGINT)
    os._exit(128 + signal.SIGINT)


def _die_of_sigint_at_once() -> None:
    # SIGINT's default action kills the process the moment it arrives, wherever the command is;
    # kuvo ignores it once the output is about to take its name, so no instant lies between
    # replacing the old file and finishing. A SIGINT ignored from the start (a background job)
    # stays ignored.
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        signal.signal(signal.SIGINT, signal.SIG_DFL)


def _run(command) -> int:
    _die_of_sigint_at_once()
    try:
        command(sys.argv)
    except KeyboardInterrupt:
        _end_as_interrupted()
    except RuntimeError as error:
        return _fail(str(error))
    except MemoryError as error:
        detail = str(error)
        return _fail(f"Not enough memory ({detail})" if detail else "Not enough memory to finish the command")
    return 0


def analyze() -> int:
    return _run(kuvo.run_analyze_cli)


def build() -> int:
    return _run(kuvo.run_build_cli)
