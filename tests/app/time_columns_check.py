"""The CSV of veltra-export --time-columns as another program reads it: Python's
csv module, the times as ISO 8601, the values beside the exporter's own default CSV.

usage: time_columns_check.py VELTRA_EXPORT WORK_FOLDER
"""

import csv
import datetime
import os
import struct
import subprocess
import sys

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
RTC_POSITION = 29  # "RTC Unix Time", counted from 1 with the KISS command byte first
FRAME_LENGTH = 252


def kiss(frame):
    escaped = bytearray([FEND])
    for byte in frame:
        if byte == FEND:
            escaped += bytes([FESC, TFEND])
        elif byte == FESC:
            escaped += bytes([FESC, TFESC])
        else:
            escaped.append(byte)
    escaped.append(FEND)
    return bytes(escaped)


def time_frame(text):
    return kiss(b"\t" + text.encode() + b" UTC")


def telemetry(rtc, marker):
    frame = bytearray(FRAME_LENGTH)
    frame[RTC_POSITION - 1:RTC_POSITION + 3] = struct.pack("<I", rtc)
    frame[RTC_POSITION + 3] = marker  # "NumResets", a byte: tells the records apart
    return kiss(bytes(frame))


def utc(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S.%f").replace(tzinfo=datetime.timezone.utc)


def parse_iso(text):
    # fromisoformat takes the "Z" from Python 3.11 on; older ones need the offset.
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


def main():
    exporter, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    # Each record: its reception time (None: none yet) and the time the estimate must give.
    expected = []
    log = bytearray()
    log += telemetry(1_777_000_000, 1)  # before any time frame: no time
    expected.append((None, None))
    first = "2026-05-01 10:02:31.250"
    log += time_frame(first)
    for step in range(3):  # the clock runs 10 s a record, under the 60 s to the next time frame
        log += telemetry(1_777_630_951 + 10 * step, 2 + step)
        expected.append((utc(first), utc(first) + datetime.timedelta(seconds=10 * step)))
    second = "2026-05-01 10:03:31.000"
    log += time_frame(second)
    for step, rtc in enumerate((1_777_631_100, 1_777_631_090)):  # the clock runs back: the shared time stands
        log += telemetry(rtc, 5 + step)
        expected.append((utc(second), utc(second)))
    third = "2026-05-01 10:04:00.999"
    log += time_frame(third)
    for step in range(2):  # the last group: no time after it, under ten minutes
        log += telemetry(1_777_631_200 + 5 * step, 7 + step)
        expected.append((utc(third), utc(third) + datetime.timedelta(seconds=5 * step)))
    path = os.path.join(folder, "pass.kss")
    with open(path, "wb") as out:
        out.write(log)

    plain = os.path.join(folder, "plain.csv")
    timed = os.path.join(folder, "timed.csv")
    environment = dict(os.environ, LC_ALL="C")
    for arguments in (["--csv", plain], ["--time-columns", "--csv", timed]):
        subprocess.run([exporter, "--quiet", *arguments, path], check=True, env=environment)

    with open(plain, newline="") as file:
        plain_rows = list(csv.reader(file, delimiter=";"))
    with open(timed, newline="") as file:
        timed_rows = list(csv.reader(file, delimiter=";"))

    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    check(timed_rows[0][:3] == ["Record", "Reception Time (UTC)", "Estimated Time (UTC)"],
          "header: " + repr(timed_rows[0][:3]))
    check(timed_rows[0][3:] == plain_rows[0], "the captions follow the time columns")
    check(len(timed_rows) == len(plain_rows) == len(expected) + 1,
          f"{len(timed_rows)} and {len(plain_rows)} rows for {len(expected)} records")
    for number, (row, plain_row, (reception, estimate)) in enumerate(
            zip(timed_rows[1:], plain_rows[1:], expected), start=1):
        check(row[0] == str(number), f"record {number} numbered {row[0]}")
        check(row[3:] == plain_row, f"record {number}: the values of the default CSV")
        for column, want in ((1, reception), (2, estimate)):
            if want is None:
                check(row[column] == "", f"record {number}, column {column}: {row[column]!r} for no time")
                continue
            try:
                got = parse_iso(row[column])
            except ValueError as error:
                failures.append(f"record {number}, column {column}: {row[column]!r}: {error}")
                continue
            check(got == want, f"record {number}, column {column}: {got} for {want}")
            check(row[column].endswith("Z") and len(row[column]) == 24,
                  f"record {number}: {row[column]!r} in milliseconds and UTC")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
